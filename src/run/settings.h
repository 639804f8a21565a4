#pragma once
// The settings file "config.ini": ten required values, read once at start.

#include <string>

struct RunSettings {
  std::string fireFox_location;
  std::string firefox_profile;
  std::string main_url;
  std::string main_url_tail;
  bool getvaluetofile = false;
  std::string idlist;
  std::string commandfile;
  bool wait_for_login = false;
  std::string loginURL;
  std::string XPATHsuccesslogin;
};

// Reads the file at `path` in the system's default text encoding. Throws Failure with a message
// that names the file, the line or key, and what is wrong.
RunSettings read_settings(const std::string& path);

// Parses settings text already converted to UTF-8; `file_name` is used in messages.
RunSettings parse_settings(const std::string& text, const std::string& file_name);
