#pragma once
// Reader of ";"-separated rows with double-quote quoting, used for the command file and the ID
// list. Reads the file piece by piece: a row is all that is held at once.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

struct Row {
  std::vector<std::string> fields;
  std::size_t line = 0;  // the line the row starts on, from 1
  std::uint64_t offset = 0;  // the byte of the file the row starts at, from 0
};

struct RowReader {
  platform::File file;  // null when reading from `buffer` alone
  std::string name;      // for messages
  std::string buffer;
  std::uint64_t consumed = 0;  // bytes of the file before `buffer`
  std::size_t pos = 0;
  std::size_t line = 1;
  bool started = false;
  // The file is not UTF-8: its fields are read in the ANSI code page. Its offsets stay the
  // file's own bytes, so that the rows copied out of it read the same way again.
  bool ansi = false;
};

// Whether `row` is blank: no field at all (an empty line), or fields that are all empty (the
// ";;" rows a spreadsheet leaves below a table).
bool is_blank_row(const Row& row);

// Opens `path`; throws Failure naming the file. A file that is not valid UTF-8 as a whole and does
// not begin with a UTF-8 byte-order mark is read in the ANSI code page, and the run log says so
// once per file; with `quiet` it does not (the program's own files read back).
RowReader open_rows(const std::string& path, bool quiet = false);
RowReader rows_from_text(std::string text, const std::string& name);
void close_rows(RowReader& r);

// Reads the next row into `row`; false at the end of the file. The row's line and offset are
// set even when it cannot be read. A UTF-8 byte-order mark at the
// very start is skipped. Throws Failure naming the file and line for text that is not UTF-8
// (in a file read as UTF-8) or holds a NUL character, and for a quoted field still open at the end of the file.
bool next_row(RowReader& r, Row& row);
