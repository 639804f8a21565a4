#include <fcntl.h>
#include <io.h>

#include "failure.h"
#include "platform/files.h"
#include "platform/text_win32.h"

namespace platform {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, const std::string& why) {
  throw Failure(what + " «" + path + "»: " + why);
}

// The C runtime's FILE* over a handle from CreateFileW, which alone gives CREATE_NEW semantics and
// the system's own error codes.
File as_stream(HANDLE h, int flags, const char* mode, const std::string& what,
                const std::string& path) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    fail(what, path, "не удалось связать файл с потоком");
  }
  File f(_fdopen(fd, mode));
  if (!f) {
    _close(fd);  // closes the handle too
    fail(what, path, "не удалось связать файл с потоком");
  }
  return f;
}

DWORD attributes(const std::string& path) {
  return GetFileAttributesW(win32::to_wide(path).c_str());
}

}  // namespace

File open_for_reading(const std::string& path) {
  const char* what = "не удалось открыть файл";
  const DWORD attr = attributes(path);
  if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY))
    fail(what, path, "это папка, а не файл");
  // Shared for writing too: the operator may have the file open in an editor.
  const HANDLE h = CreateFileW(win32::to_wide(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail(what, path, win32::error_text(GetLastError()));
  return as_stream(h, _O_RDONLY, "rb", what, path);
}

File create_new_file(const std::string& path) {
  const char* what = "не удалось создать файл";
  // Readers are let in so that the log can be looked at in Notepad while the run goes on.
  const HANDLE h = CreateFileW(win32::to_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return nullptr;
    // A folder of that name gives "access denied", but the name is just as taken.
    if (err == ERROR_ACCESS_DENIED && attributes(path) != INVALID_FILE_ATTRIBUTES) return nullptr;
    fail(what, path, win32::error_text(err));
  }
  return as_stream(h, _O_WRONLY, "wb", what, path);
}

void cut_file(FILE* f, std::uint64_t size, const std::string& path) {
  const char* what = "не удалось записать в файл";
  if (std::fflush(f) != 0) fail(what, path, "не удалось сбросить данные на диск");
  if (_chsize_s(_fileno(f), static_cast<__int64>(size)) != 0)
    fail(what, path, "не удалось укоротить файл");
  if (_fseeki64(f, static_cast<__int64>(size), SEEK_SET) != 0)
    fail(what, path, "не удалось перейти к концу файла");
}

bool file_exists(const std::string& path) { return attributes(path) != INVALID_FILE_ATTRIBUTES; }

// Windows runs a file by its name's extension, which the driver's name already fixes; all that can
// be told beforehand is that it is a file and not a folder.
bool file_is_executable(const std::string& path) {
  const DWORD attr = attributes(path);
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::string current_directory() {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return ".";
  std::wstring dir(n, L'\0');
  const DWORD len = GetCurrentDirectoryW(n, dir.data());
  if (len == 0 || len >= n) return ".";
  dir.resize(len);
  // Callers append "/" and a name; a drive's root ("C:\") would give "C:\/name".
  if (dir.size() > 2 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  return win32::from_wide(dir);
}

const char* line_end() { return "\r\n"; }

std::filesystem::path native_path(const std::string& utf8) { return win32::to_wide(utf8); }

std::string utf8_path(const std::filesystem::path& path) { return win32::from_wide(path.wstring()); }

}  // namespace platform
