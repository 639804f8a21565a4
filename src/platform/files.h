#pragma once
// OS seam: files named by UTF-8 paths.

#include <cstdio>
#include <memory>
#include <string>

namespace platform {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
// An open file that closes itself on every path out of its owner. Neither kind is inherited by
// a program started later.
using File = std::unique_ptr<FILE, FileCloser>;

// Opens an existing file for binary reading. Throws Failure naming the path and the OS's reason.
File open_for_reading(const std::string& path);

// Creates a file that did not exist, for binary writing. Returns null when the name is taken;
// throws Failure for any other reason.
File create_new_file(const std::string& path);

bool file_exists(const std::string& path);
bool file_is_executable(const std::string& path);

std::string current_directory();

// The platform's line end for the text files the operator opens.
const char* line_end();

}  // namespace platform
