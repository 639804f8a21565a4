#pragma once
// For the Win32 tests: a fresh folder with a Cyrillic name under the user's temporary folder, and
// the bytes of files in it, read without any conversion.

#include <windows.h>

#include <string>
#include <vector>

#include "platform/text_win32.h"

namespace platform::win32 {

struct ScratchFolder {
  std::string path;  // UTF-8, without a final separator

  ScratchFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    std::wstring base(temp, n);
    if (!base.empty() && base.back() == L'\\') base.pop_back();
    for (unsigned i = GetTickCount();; ++i) {
      const std::wstring dir = base + L"\\Тарвик проба " + std::to_wstring(i);
      if (CreateDirectoryW(dir.c_str(), nullptr)) {
        path = from_wide(dir);
        return;
      }
    }
  }
  ~ScratchFolder() {
    // Best effort: a file the code under test still holds open stays behind in the temp folder.
    for (const auto& name : names()) DeleteFileW(to_wide(path + "\\" + name).c_str());
    RemoveDirectoryW(to_wide(path).c_str());
  }

  // Names (UTF-8) of the entries matching `pattern`, as the file system stores them.
  std::vector<std::string> names(const std::string& pattern = "*") const {
    std::vector<std::string> out;
    WIN32_FIND_DATAW data;
    const HANDLE h = FindFirstFileW(to_wide(path + "\\" + pattern).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
      const std::wstring name = data.cFileName;
      if (name != L"." && name != L"..") out.push_back(from_wide(name));
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return out;
  }

  std::string bytes_of(const std::string& name) const {
    const HANDLE h = CreateFileW(to_wide(path + "\\" + name).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<cannot open " + name + ">";
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    CloseHandle(h);
    return out;
  }
};

}  // namespace platform::win32
