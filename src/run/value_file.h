#pragma once
// The value file: one ";"-terminated field per value, one line per page, on disk as written.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"

// The open file, shared by every session of a run.
struct ValueSink {
  platform::File file;
  std::string path;
  std::mutex lock;
  bool failed = false;  // a write did not reach the file: the disk, not a record, is at fault
  std::uint64_t size = 0;  // bytes written so far
};

// A session's view of the value file. With one session every field reaches the disk as it is
// read; with several, a page's fields are gathered and its line written whole when the page is
// done, so that the lines of two pages never mix.
struct ValueFile {
  std::shared_ptr<ValueSink> sink;
  bool whole_lines = false;
  std::string line;  // the fields of the page being worked, in the file's encoding
  // Where the page being worked began its line in the file, when its fields reach it as read.
  std::uint64_t line_start = 0;
  std::string path() const { return sink ? sink->path : std::string(); }
};

// Whether a record's fields are gathered and its line written whole once it is done, rather than
// each as it is read: several sessions must not mix their lines, and a record set aside, or done
// again in a replaced browser, must leave none.
bool lines_written_whole(int sessions, bool continue_on_error, bool replace_browser);

// The field as written: the text, quoted (inner quotes doubled) when it holds ";", CR or LF or
// begins with a double quote or a byte-order mark, so that it cannot shift the columns after it
// nor lose a character; then ";".
std::string value_field(const std::string& text);

// Creates "<dir>/<time>_getvalue.csv" without emptying an existing file. Throws Failure.
ValueFile create_value_file(const std::string& dir);

// A view of the same file for another session, gathering whole lines.
ValueFile share_value_file(const ValueFile& vf);

// Throw Failure when the write does not reach the file.
void append_field(ValueFile& vf, const std::string& text);
// Ends the page's line; `written` is set under the file's lock once the line is in the file.
void end_record(ValueFile& vf, bool& written);
// The page stopped: the fields gathered for it are dropped, so that the file holds whole lines of
// the pages that were done and nothing of the stopped one, whose ID the resume file holds.
void drop_record(ValueFile& vf);
// The page is worked again from its beginning: its fields so far are taken back, from the file
// too when they reached it as read, so that its line is written once. Throws Failure as
// append_field does.
void take_back_record(ValueFile& vf);
void close_value_file(ValueFile& vf);
// The process is about to end at once: no field is written after this, so the file ends with
// whole fields. Never undone.
void hold_value_file(ValueFile& vf);
// True once a write to the file failed.
bool value_file_failed(const ValueFile& vf);
