#pragma once
// OS seam: files named by UTF-8 paths.

#include <cstdio>
#include <string>

namespace platform {

// Opens an existing file for binary reading. Throws Failure naming the path and the OS's reason.
FILE* open_for_reading(const std::string& path);

// Creates a file that did not exist, for binary writing. Returns nullptr when the name is taken;
// throws Failure for any other reason.
FILE* create_new_file(const std::string& path);

bool file_exists(const std::string& path);
bool file_is_executable(const std::string& path);

std::string current_directory();

// The platform's line end for the text files the operator opens.
const char* line_end();

}  // namespace platform
