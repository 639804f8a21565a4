// The sockets' headers before the table's, which uses their types.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <memory>
#include <vector>

#include "failure.h"
#include "platform/process.h"
#include "platform/text_win32.h"

namespace platform {
namespace {

// One argument as CommandLineToArgvW, and so the C runtime of the child, reads it back.
void append_argument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
  }
};

HANDLE as_handle(long long id) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(id)); }

long long as_id(HANDLE h) { return static_cast<long long>(reinterpret_cast<intptr_t>(h)); }

// A job of its own for a suspended child, before it can start anything: a driver may be a
// launcher that runs the real driver as its child (the shims of package managers are), and the
// browser is a child of the driver, so ending the process alone would leave those running. A
// child that asks to leave the job (CREATE_BREAKAWAY_FROM_JOB) may: a browser that does would
// otherwise fail to start. Returns 0 where the system gives no job; the child is then ended alone.
long long job_for(HANDLE process) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return 0;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !AssignProcessToJobObject(job, process)) {
    CloseHandle(job);
    return 0;
  }
  return as_id(job);
}

// True once no process of the job runs any more.
bool job_empty(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                 sizeof accounting, nullptr))
    return true;
  return accounting.ActiveProcesses == 0;
}

// One of the system's tables of listening TCP sockets with their owners' process ids; empty
// where it gives none.
std::vector<char> listener_table(ULONG family) {
  std::vector<char> table;
  DWORD size = 0;
  // The table may grow between the call that sizes it and the one that fills it.
  for (int tries = 0; tries < 5; ++tries) {
    table.resize(size);
    const DWORD rc = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE,
                                         family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (rc == NO_ERROR) return table;
    if (rc != ERROR_INSUFFICIENT_BUFFER) break;
  }
  return {};
}

// The process ids that listen on `port`, from both tables.
std::vector<DWORD> listeners_of(unsigned short port) {
  std::vector<DWORD> owners;
  const auto port_of = [](DWORD local_port) { return ntohs(static_cast<u_short>(local_port)); };
  const std::vector<char> v4 = listener_table(AF_INET);
  if (!v4.empty()) {
    const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
    for (DWORD i = 0; i < t->dwNumEntries; ++i)
      if (port_of(t->table[i].dwLocalPort) == port) owners.push_back(t->table[i].dwOwningPid);
  }
  const std::vector<char> v6 = listener_table(AF_INET6);
  if (!v6.empty()) {
    const auto* t = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
    for (DWORD i = 0; i < t->dwNumEntries; ++i)
      if (port_of(t->table[i].dwLocalPort) == port) owners.push_back(t->table[i].dwOwningPid);
  }
  return owners;
}

void close_handles(ChildProcess& child) {
  CloseHandle(as_handle(child.id));
  if (child.group != 0) CloseHandle(as_handle(child.group));
  child.group = 0;
  child.started = false;
}

}  // namespace

ChildProcess start_process(const std::string& program, const std::vector<std::string>& args) {
  const auto fail = [&](DWORD err) -> ChildProcess {
    throw Failure("не удалось запустить " + program + ": " + win32::error_text(err));
  };

  std::wstring command_line;
  append_argument(command_line, win32::to_wide(program));
  for (const auto& a : args) append_argument(command_line, win32::to_wide(a));

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle nul;
  nul.h = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inheritable, OPEN_EXISTING, 0, nullptr);
  if (nul.h == INVALID_HANDLE_VALUE) return fail(GetLastError());

  // Only the NUL handle is passed on. Were the program's own output inherited, a pipe that reads
  // it would stay open as long as the driver lives, which is past the end of the run.
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  auto storage = std::make_unique<char[]>(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return fail(GetLastError());
  HANDLE inherited[] = {nul.h};
  if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                 sizeof inherited, nullptr, nullptr)) {
    const DWORD err = GetLastError();
    DeleteProcThreadAttributeList(list);
    return fail(err);
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.h;
  startup.StartupInfo.hStdOutput = nul.h;
  startup.StartupInfo.hStdError = nul.h;
  startup.lpAttributeList = list;
  PROCESS_INFORMATION info{};
  // Console events (Ctrl+C, Ctrl+Break, the close of the window, logoff, shutdown) go to every
  // process attached to the console. CREATE_NO_WINDOW gives a console driver a console of its
  // own that has no window, so it is attached to none of ours; the browser it starts is a GUI
  // program, and a console helper it starts shares the driver's hidden console. DETACHED_PROCESS
  // would leave it with no console at all, free to attach to ours (AttachConsole of its parent),
  // and each console program it started would open a console window of its own.
  // CREATE_NEW_PROCESS_GROUP as well: the driver, and what it starts, ignore Ctrl+C from then on,
  // should any of them ever come to share a console with us. So the driver outlives the program
  // however it ends, and with it the browser window that the operator is left to read.
  // Suspended until it is in its job (see job_for).
  const DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT |
                      CREATE_SUSPENDED;
  const BOOL ok = CreateProcessW(win32::to_wide(program).c_str(), command_line.data(), nullptr,
                                 nullptr, TRUE, flags, nullptr, nullptr, &startup.StartupInfo,
                                 &info);
  const DWORD err = GetLastError();
  DeleteProcThreadAttributeList(list);
  if (!ok) return fail(err);
  ChildProcess child;
  child.id = as_id(info.hProcess);
  child.started = true;
  // Wine starts a Linux program without handles (see process_running), and already running.
  if (info.hProcess != nullptr) child.group = job_for(info.hProcess);
  if (info.hThread != nullptr) {
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
  }
  return child;
}

bool process_running(ChildProcess& child) {
  if (!child.started) return false;
  // Wine starts a Linux program handed to it (the test setup's driver) without a process handle;
  // it cannot be watched then, and whether the driver answers is all that tells it is alive.
  if (child.id == 0) return true;
  // The handles are kept: the job still holds what the child started (a dead driver's browser),
  // and terminate_process ends it through them.
  return WaitForSingleObject(as_handle(child.id), 0) == WAIT_TIMEOUT;
}

void terminate_process(ChildProcess& child) {
  if (!child.started) return;
  if (child.id == 0) {
    // Nothing to end it by: for a Linux program Wine gives no handle and a made-up process id.
    child.started = false;
    return;
  }
  if (child.group != 0) {
    const HANDLE job = as_handle(child.group);
    TerminateJobObject(job, 1);
    // TerminateJobObject does not wait for its processes to go, and the caller takes them gone.
    for (int waited = 0; waited < 5000 && !job_empty(job); waited += 20) Sleep(20);
  }
  TerminateProcess(as_handle(child.id), 1);
  WaitForSingleObject(as_handle(child.id), 5000);
  close_handles(child);
}

PortListener port_listened_by(ChildProcess& child, unsigned short port) {
  // Wine gives a Linux program no handle, and its sockets no Windows owner (process id 0).
  if (!child.started || child.id == 0) return PortListener::cannot_tell;
  const DWORD child_pid = GetProcessId(as_handle(child.id));
  bool childs = false;
  for (const DWORD pid : listeners_of(port)) {
    if (pid == child_pid) {
      childs = true;
      continue;
    }
    // Without a job, no process but the child itself is known to be the child's or not.
    if (pid == 0 || child.group == 0) continue;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) continue;
    BOOL in_job = FALSE;
    const BOOL asked = IsProcessInJob(process, as_handle(child.group), &in_job);
    CloseHandle(process);
    if (!asked) continue;
    if (!in_job) return PortListener::someone_else;
    childs = true;
  }
  return childs ? PortListener::child : PortListener::cannot_tell;
}

const char* driver_file_name() { return "geckodriver.exe"; }

}  // namespace platform
