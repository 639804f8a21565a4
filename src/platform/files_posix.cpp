/*
 * Carries out the file operations through POSIX calls. Paths are turned from UTF-8 into the
 * locale's encoding before a call and back when the system returns one, while a failure's text
 * keeps the UTF-8 path beside the reason taken from errno.
 */
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "failure.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/text_posix.h"

namespace platform {
namespace {
// File names are bytes in the locale's encoding; inside the program they are UTF-8.
std::string native(const std::string& path) { return utf8_to_system(path); }

[[noreturn]] void fail(const std::string& what, const std::string& path, int err) {
  throw Failure(what + " «" + path + "»: " + posix::error_text(err));
}
}  // namespace

File open_for_reading(const std::string& path) {
  // "e": close-on-exec, so that a driver program started while the file is open does not keep it.
  File f(std::fopen(native(path).c_str(), "rbe"));
  if (!f) fail("не удалось открыть файл", path, errno);
  // fopen opens a folder for reading without an error and only a later read would fail, so a
  // folder is refused here.
  struct stat st;
  if (fstat(fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode))
    fail("не удалось открыть файл", path, EISDIR);
  return f;
}

File create_new_file(const std::string& path) {
  // O_EXCL makes the check and the creation one step, so two runs cannot both get the same name.
  const int fd = ::open(native(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return nullptr;
    fail("не удалось создать файл", path, errno);
  }
  File f(fdopen(fd, "wb"));
  if (!f) {
    // close may overwrite errno, so the reason is saved first.
    const int err = errno;
    ::close(fd);
    fail("не удалось создать файл", path, err);
  }
  return f;
}

void cut_file(FILE* f, std::uint64_t size, const std::string& path) {
  const char* what = "не удалось записать в файл";
  // Bytes still buffered would otherwise land after the cut, so they go out first.
  if (std::fflush(f) != 0) fail(what, path, errno);
  if (::ftruncate(fileno(f), static_cast<off_t>(size)) != 0) fail(what, path, errno);
  // ftruncate leaves the file position alone: cut from 100 bytes to 60, the next write would start
  // at 100 and leave 40 zero bytes before it.
  if (::fseeko(f, static_cast<off_t>(size), SEEK_SET) != 0) fail(what, path, errno);
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(native(path).c_str(), &st) == 0;
}

bool file_is_executable(const std::string& path) {
  struct stat st;
  // Folders usually carry the execute bit too, so the regular-file test is needed.
  return ::stat(native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(native(path).c_str(), X_OK) == 0;
}

std::string current_directory() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return ".";
  return system_to_utf8(buf);
}

const char* line_end() { return "\n"; }

std::filesystem::path native_path(const std::string& utf8) { return native(utf8); }

std::string utf8_path(const std::filesystem::path& path) { return system_to_utf8(path.string()); }

}  // namespace platform
