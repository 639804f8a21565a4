#pragma once
// OS seam: files named by UTF-8 paths.

#include <cstdint>
#include <cstdio>
#include <filesystem>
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

// Cuts the file open for writing back to its first `size` bytes and writes on from there.
// Throws Failure naming `path` and the OS's reason.
void cut_file(FILE* f, std::uint64_t size, const std::string& path);

bool file_exists(const std::string& path);
bool file_is_executable(const std::string& path);

std::string current_directory();

// The platform's line end for the text files the operator opens.
const char* line_end();

// A UTF-8 path as the standard library's paths take it, and back.
std::filesystem::path native_path(const std::string& utf8);
std::string utf8_path(const std::filesystem::path& path);

// The system's folder for temporary files.
std::string temp_directory();

// Creates "<parent>/<name>", or "<name>_1", "_2", … when that name is taken, and returns its
// path. Throws Failure.
std::string create_new_folder(const std::string& parent, const std::string& name);

// Copies everything in the folder `from` into the folder `to`, except the lock files a browser
// leaves in its profile (a copy that keeps them would be taken for a profile in use). Throws
// Failure naming the folder.
void copy_profile_folder(const std::string& from, const std::string& to);

}  // namespace platform
