#pragma once
// The settings file "config.ini": ten required values and a few optional ones, read once at start.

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
  // Optional keys: a file without them runs one session through the driver in the folder.
  int sessions = 1;        // browser sessions working through the list at once, 1 to 16
  std::string remoteurl;   // a WebDriver server to use instead of the driver program, or ""
  // A record that fails by itself is set aside and the run goes on with the next one.
  bool continueonerror = false;
  int stopafterfailures = 3;  // records failed one after another that stop the run all the same
  bool retryfailed = false;   // each failed record gets one more try after the end of the list
  bool report = false;        // "<stem>_report.html" at the end of the run
  // The ID list's first row names its columns for the command file's "{{Name}}" and is no record.
  bool idlistheader = false;
  // A command file to record from the operator's work on the first ID's page, instead of the
  // batch; empty for the batch.
  std::string recordcommands;
  // A browser, driver or Grid session that is lost mid-run is replaced and the record in hand
  // done again, up to maxbrowserreplacements times in one run.
  bool replacebrowser = false;
  int maxbrowserreplacements = 5;
};

inline constexpr int kMaxSessions = 16;
inline constexpr int kMaxFailuresInARow = 1000;
inline constexpr int kMaxBrowserReplacements = 1000;

// Reads the file at `path` in the system's default text encoding. Throws Failure with a message
// that names the file, the line or key, and what is wrong.
RunSettings read_settings(const std::string& path);

// Parses settings text already converted to UTF-8; `file_name` is used in messages.
RunSettings parse_settings(const std::string& text, const std::string& file_name);
