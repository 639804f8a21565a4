#pragma once
// The recorded command file: UTF-8, the platform's line ends, every row on disk as soon as it is
// recorded, and never an existing file overwritten.

#include <string>
#include <vector>

#include "platform/files.h"

struct RecordFile {
  platform::File file;
  std::string path;
  long long commands = 0;  // command rows written, comment rows left out
};

// Creates the file `name` (a bare name lies in `dir`), or "<stem>_1<ext>", "_2", … when that name
// is taken. Throws Failure naming the file.
RecordFile create_record_file(const std::string& dir, const std::string& name);

// One row of fields as the command file's reader reads it back: ";" between fields, and a field
// that holds ";", a line end or begins with a quote in quotes, its quotes doubled.
std::string command_file_row(const std::vector<std::string>& fields);

// Writes a comment row and its command row and flushes them. Throws Failure.
void write_recorded(RecordFile& f, const std::string& comment,
                    const std::vector<std::string>& fields);
