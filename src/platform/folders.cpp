/*
 * Finds the temporary folder, creates folders under unused names and copies browser profiles.
 * Filesystem errors arrive as error codes and are turned into Failure with the system's reason,
 * except while lock files are removed, where they are ignored.
 */
#include <array>
#include <string_view>
#include <system_error>

#include "failure.h"
#include "platform/files.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Firefox's and Chromium's marks of a profile in use.
constexpr std::array<std::string_view, 6> kLockNames{
    "parent.lock", ".parentlock", "lock", "SingletonLock", "SingletonSocket", "SingletonCookie"};

std::string reason(const std::error_code& ec) { return ec.message(); }

}  // namespace

std::string temp_directory() {
  std::error_code ec;
  const fs::path dir = fs::temp_directory_path(ec);
  if (ec) throw Failure("не найдена папка временных файлов: " + reason(ec));
  return utf8_path(dir);
}

std::string create_new_folder(const std::string& parent, const std::string& name) {
  for (int n = 0;; ++n) {
    const std::string path = parent + "/" + name + (n == 0 ? "" : "_" + std::to_string(n));
    std::error_code ec;
    // False without an error means the folder already exists, so the next suffix is tried: "run",
    // "run_1", "run_2". Creating instead of checking first keeps two processes from getting the
    // same folder.
    if (fs::create_directory(native_path(path), ec)) return path;
    if (ec) throw Failure("не удалось создать папку «" + path + "»: " + reason(ec));
  }
}

void copy_profile_folder(const std::string& from, const std::string& to) {
  const fs::path source = native_path(from);
  std::error_code ec;
  if (!fs::is_directory(source, ec))
    throw Failure("папка профиля «" + from + "» не найдена");
  // Links are copied as links, because a lock such as SingletonLock can point to a target that
  // does not exist.
  fs::copy(source, native_path(to), fs::copy_options::recursive | fs::copy_options::copy_symlinks,
           ec);
  if (ec) throw Failure("не удалось скопировать папку профиля «" + from + "»: " + reason(ec));
  for (const std::string_view lock : kLockNames) {
    std::error_code ignored;
    fs::remove(native_path(to) / fs::path(std::string(lock)), ignored);
  }
}

}  // namespace platform
