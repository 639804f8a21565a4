#pragma once
// Reader of ";"-separated rows with double-quote quoting, used for the command file and the ID
// list. Reads the file piece by piece: a row is all that is held at once.

#include <string>
#include <vector>

#include "platform/files.h"

struct Row {
  std::vector<std::string> fields;
  std::size_t line = 0;  // the line the row starts on, from 1
};

struct RowReader {
  platform::File file;  // null when reading from `buffer` alone
  std::string name;      // for messages
  std::string buffer;
  std::size_t pos = 0;
  std::size_t line = 1;
  bool started = false;
};

// Opens `path`; throws Failure naming the file.
RowReader open_rows(const std::string& path);
RowReader rows_from_text(std::string text, const std::string& name);
void close_rows(RowReader& r);

// Reads the next row into `row`; false at the end of the file. A UTF-8 byte-order mark at the
// very start is skipped. Throws Failure naming the file and line for text that is not UTF-8
// or holds a NUL character, and for a quoted field still open at the end of the file.
bool next_row(RowReader& r, Row& row);
