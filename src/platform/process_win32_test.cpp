#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <cstdio>
#include <cstdlib>
#include <iphlpapi.h>
#include <string>
#include <vector>

#include "failure.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/scratch_folder_win32.h"

namespace {

using platform::win32::ScratchFolder;

std::string this_program() {
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH + 1);
  return platform::win32::from_wide(std::wstring(buf, n));
}

void wait_until_ended(platform::ChildProcess& child) {
  while (platform::process_running(child)) Sleep(20);
}

// Starts this program as the child case `child_case` of ProcessWin32Child, which writes to
// `file` in `dir` (named in TARVIK_CHILD_OUT); returns once the file is there or the child ended.
platform::ChildProcess start_child_writing(ScratchFolder& dir, const std::string& file,
                                           const std::string& child_case) {
  const std::wstring out = platform::win32::to_wide(dir.path + "\\" + file);
  SetEnvironmentVariableW(L"TARVIK_CHILD_OUT", out.c_str());
  platform::ChildProcess child = platform::start_process(
      this_program(),
      {"--gtest_also_run_disabled_tests", "--gtest_filter=ProcessWin32Child." + child_case});
  SetEnvironmentVariableW(L"TARVIK_CHILD_OUT", nullptr);
  while (child.started && GetFileAttributesW(out.c_str()) == INVALID_FILE_ATTRIBUTES &&
         platform::process_running(child))
    Sleep(20);
  return child;
}

// Run only as the child of the cases below: writes the arguments it received, one per line, to
// the file named in TARVIK_CHILD_OUT.
TEST(ProcessWin32Child, DISABLED_WritesItsArguments) {
  const wchar_t* out = _wgetenv(L"TARVIK_CHILD_OUT");
  ASSERT_NE(out, nullptr);
  FILE* f = _wfopen(out, L"wb");
  ASSERT_NE(f, nullptr);
  for (int i = 1; i < __argc; ++i)
    std::fprintf(f, "%s\n", platform::system_to_utf8(__argv[i]).c_str());
  std::fclose(f);
}

// Run only as the child of the cases below: writes the processes attached to its console, one
// per line (none without a console), to the file named in TARVIK_CHILD_OUT.
TEST(ProcessWin32Child, DISABLED_WritesTheProcessesOfItsConsole) {
  const wchar_t* out = _wgetenv(L"TARVIK_CHILD_OUT");
  ASSERT_NE(out, nullptr);
  FILE* f = _wfopen(out, L"wb");
  ASSERT_NE(f, nullptr);
  DWORD ids[64];
  const DWORD n = GetConsoleProcessList(ids, 64);
  for (DWORD i = 0; i < n && i < 64; ++i) std::fprintf(f, "%lu\n", ids[i]);
  std::fclose(f);
}

// Run only as the child of the cases below: waits until it is ended from outside.
TEST(ProcessWin32Child, DISABLED_WaitsForever) { Sleep(INFINITE); }

TEST(ProcessWin32, PassesEveryArgumentThroughAsItWas) {
  ScratchFolder dir;
  const std::string out = dir.path + "\\arguments.txt";
  SetEnvironmentVariableW(L"TARVIK_CHILD_OUT", platform::win32::to_wide(out).c_str());
  const std::vector<std::string> args{
      "--gtest_also_run_disabled_tests",
      "--gtest_filter=ProcessWin32Child.DISABLED_WritesItsArguments",
      "--port=4444",
      "два слова",
      "кавычка\"внутри",
      "C:\\путь с пробелом\\",
      "\\\\server\\share\\\"x\"",
      ""};
  platform::ChildProcess child = platform::start_process(this_program(), args);
  ASSERT_TRUE(child.started);
  wait_until_ended(child);
  SetEnvironmentVariableW(L"TARVIK_CHILD_OUT", nullptr);
  std::string expected;
  for (const auto& a : args) expected += a + "\n";
  // The two gtest flags are passed on too: the C runtime's argv is what a child program sees.
  EXPECT_EQ(dir.bytes_of("arguments.txt"), expected);
}

// Ctrl+C, Ctrl+Break and the close of the window reach every process on the console; the driver
// and its browser must live on after the operator stops the program by hand.
TEST(ProcessWin32, AStartedProgramSharesNoConsoleWithUs) {
  ScratchFolder dir;
  const std::string out = dir.path + "\\console.txt";
  SetEnvironmentVariableW(L"TARVIK_CHILD_OUT", platform::win32::to_wide(out).c_str());
  platform::ChildProcess child = platform::start_process(
      this_program(), {"--gtest_also_run_disabled_tests",
                       "--gtest_filter=ProcessWin32Child.DISABLED_WritesTheProcessesOfItsConsole"});
  ASSERT_TRUE(child.started);
  wait_until_ended(child);
  SetEnvironmentVariableW(L"TARVIK_CHILD_OUT", nullptr);
  const std::string ids = dir.bytes_of("console.txt");
  ASSERT_EQ(ids.rfind("<cannot open", 0), std::string::npos) << ids;
  EXPECT_EQ(("\n" + ids).find("\n" + std::to_string(GetCurrentProcessId()) + "\n"),
            std::string::npos)
      << ids;
}

// As a launcher does, starts this program again as a child of its own (DISABLED_WaitsForever) and
// writes that child's process id to the file named in TARVIK_CHILD_OUT; returns its handle.
HANDLE start_grandchild() {
  const wchar_t* out = _wgetenv(L"TARVIK_CHILD_OUT");
  if (out == nullptr) return nullptr;
  std::wstring line = platform::win32::to_wide(
      "\"" + this_program() +
      "\" --gtest_also_run_disabled_tests --gtest_filter=ProcessWin32Child.DISABLED_WaitsForever");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info))
    return nullptr;
  CloseHandle(info.hThread);
  // Written whole under another name first: the case reads it as soon as it is there.
  const std::wstring part = std::wstring(out) + L".part";
  FILE* f = _wfopen(part.c_str(), L"wb");
  if (f != nullptr) {
    std::fprintf(f, "%lu", info.dwProcessId);
    std::fclose(f);
    MoveFileW(part.c_str(), out);
  }
  return info.hProcess;
}

// Run only as the child of the cases below: starts a grandchild and waits for it.
TEST(ProcessWin32Child, DISABLED_StartsAChildAndWaitsForIt) {
  HANDLE grandchild = start_grandchild();
  ASSERT_NE(grandchild, nullptr);
  WaitForSingleObject(grandchild, INFINITE);
}

// Run only as the child of the cases below: starts a grandchild and exits, as a driver that dies
// leaves its browser running.
TEST(ProcessWin32Child, DISABLED_StartsAChildAndExits) {
  HANDLE grandchild = start_grandchild();
  ASSERT_NE(grandchild, nullptr);
  CloseHandle(grandchild);
}

TEST(ProcessWin32, EndsAChildThatWouldRunOn) {
  platform::ChildProcess child = platform::start_process(
      this_program(), {"--gtest_also_run_disabled_tests",
                       "--gtest_filter=ProcessWin32Child.DISABLED_WaitsForever"});
  ASSERT_TRUE(child.started);
  EXPECT_TRUE(platform::process_running(child));
  platform::terminate_process(child);
  EXPECT_FALSE(child.started);
  EXPECT_FALSE(platform::process_running(child));
}

// A driver may be a launcher of the real one, and the browser is the driver's child: ending the
// driver ends them all, also once the driver itself has exited (the browser a dead driver drove
// lives on in its job).
TEST(ProcessWin32, EndsWhatTheChildStartedWithIt) {
  const struct {
    const char* child_case;
    bool child_exits;
  } cases[] = {
      {"DISABLED_StartsAChildAndWaitsForIt", false},
      {"DISABLED_StartsAChildAndExits", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.child_case);
    ScratchFolder dir;
    platform::ChildProcess child = start_child_writing(dir, "grandchild.txt", c.child_case);
    ASSERT_TRUE(child.started);
    const std::string id = dir.bytes_of("grandchild.txt");
    HANDLE grandchild = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE,
                                    static_cast<DWORD>(std::strtoul(id.c_str(), nullptr, 10)));
    ASSERT_NE(grandchild, nullptr) << id;
    if (c.child_exits) {
      wait_until_ended(child);
      // Exited, and still the child's to end.
      EXPECT_TRUE(child.started);
    }
    platform::terminate_process(child);
    EXPECT_FALSE(child.started);
    // Ended by the time terminate_process returns.
    const DWORD ended = WaitForSingleObject(grandchild, 0);
    if (ended != WAIT_OBJECT_0) TerminateProcess(grandchild, 1);
    CloseHandle(grandchild);
    EXPECT_EQ(ended, WAIT_OBJECT_0);
  }
}

// Run only as the child of the cases below: listens on a port the system gives, writes it to the
// file named in TARVIK_CHILD_OUT, and waits until it is ended from outside.
TEST(ProcessWin32Child, DISABLED_ListensForever) {
  const wchar_t* out = _wgetenv(L"TARVIK_CHILD_OUT");
  ASSERT_NE(out, nullptr);
  namespace ip = boost::asio::ip;
  boost::asio::io_context ioc;
  ip::tcp::acceptor listening(ioc, ip::tcp::endpoint(ip::address_v4::loopback(), 0));
  const std::wstring part = std::wstring(out) + L".part";
  FILE* f = _wfopen(part.c_str(), L"wb");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "%u", static_cast<unsigned>(listening.local_endpoint().port()));
  std::fclose(f);
  ASSERT_TRUE(MoveFileW(part.c_str(), out));
  Sleep(INFINITE);
}

// Whether the system's table of listeners names this process as the owner of `port`: Wine 8
// names no owner (process id 0) for any socket, its own processes' included.
bool table_names_us_on(unsigned short port) {
  DWORD size = 0;
  std::vector<char> table;
  DWORD rc = ERROR_INSUFFICIENT_BUFFER;
  for (int tries = 0; tries < 5 && rc == ERROR_INSUFFICIENT_BUFFER; ++tries) {
    table.resize(size);
    rc = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, AF_INET,
                             TCP_TABLE_OWNER_PID_LISTENER, 0);
  }
  if (rc != NO_ERROR) return false;
  const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
  for (DWORD i = 0; i < t->dwNumEntries; ++i)
    if (ntohs(static_cast<u_short>(t->table[i].dwLocalPort)) == port)
      return t->table[i].dwOwningPid == GetCurrentProcessId();
  return false;
}

// The driver's answer counts only from a port it listens on itself: another program may have
// taken the port first.
TEST(ProcessWin32, TellsWhetherThePortIsTheChildsOrAnotherPrograms) {
  ScratchFolder dir;
  platform::ChildProcess child = start_child_writing(dir, "port.txt", "DISABLED_ListensForever");
  ASSERT_TRUE(child.started);
  const auto childs_port =
      static_cast<unsigned short>(std::strtoul(dir.bytes_of("port.txt").c_str(), nullptr, 10));
  namespace ip = boost::asio::ip;
  boost::asio::io_context ioc;
  ip::tcp::acceptor listening(ioc, ip::tcp::endpoint(ip::address_v4::loopback(), 0));
  ip::tcp::acceptor bound_only(ioc);
  bound_only.open(ip::tcp::v4());
  bound_only.bind(ip::tcp::endpoint(ip::address_v4::loopback(), 0));
  const platform::PortListener childs = platform::port_listened_by(child, childs_port);
  const platform::PortListener other =
      platform::port_listened_by(child, listening.local_endpoint().port());
  const platform::PortListener nobody =
      platform::port_listened_by(child, bound_only.local_endpoint().port());
  platform::terminate_process(child);
  EXPECT_NE(childs_port, 0);
  EXPECT_EQ(nobody, platform::PortListener::cannot_tell);
  if (!table_names_us_on(listening.local_endpoint().port())) {
    // Then nothing tells whose a port is, and an answer while the driver runs counts as before.
    EXPECT_EQ(childs, platform::PortListener::cannot_tell);
    EXPECT_EQ(other, platform::PortListener::cannot_tell);
    GTEST_SKIP() << "the system names no owner of a listening socket";
  }
  EXPECT_EQ(childs, platform::PortListener::child);
  EXPECT_EQ(other, platform::PortListener::someone_else);
}

TEST(ProcessWin32, AProgramThatCannotStartIsNamedInTheFailure) {
  ScratchFolder dir;
  const std::string program = dir.path + "/geckodriver.exe";
  try {
    platform::start_process(program, {"--port=1"});
    FAIL() << "no failure";
  } catch (const Failure& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("не удалось запустить " + program + ": ", 0), 0u) << text;
  }
}

TEST(ProcessWin32, TheDriverIsTheExeBesideTheProgram) {
  EXPECT_STREQ(platform::driver_file_name(), "geckodriver.exe");
}

}  // namespace
