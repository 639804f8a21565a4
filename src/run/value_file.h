#pragma once
// The value file: one ";"-terminated field per value, one line per page, on disk as written.

#include <string>

#include "platform/files.h"

struct ValueFile {
  platform::File file;
  std::string path;
};

// The field as written: the text, quoted (inner quotes doubled) when it holds ";", CR or LF or
// begins with a double quote or a byte-order mark, so that it cannot shift the columns after it
// nor lose a character; then ";".
std::string value_field(const std::string& text);

// Creates "<dir>/<time>_getvalue.csv" without emptying an existing file. Throws Failure.
ValueFile create_value_file(const std::string& dir);

// Throw Failure when the write does not reach the file.
void append_field(ValueFile& vf, const std::string& text);
void end_record(ValueFile& vf);
void close_value_file(ValueFile& vf);
