#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "failure.h"
#include "platform/process.h"
#include "platform/text_posix.h"

extern char** environ;

namespace platform {
namespace {

// The socket inodes of the listening rows for `port` in a /proc/net table (tcp or tcp6); false
// where the table cannot be read.
bool listening_sockets(const char* table, unsigned short port, std::set<std::string>& inodes) {
  std::ifstream in(table);
  if (!in) return false;
  std::string line;
  std::getline(in, line);  // the heading
  constexpr const char* kListen = "0A";
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(row >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode))
      continue;
    const std::size_t colon = local.rfind(':');
    if (state != kListen || colon == std::string::npos) continue;
    if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) inodes.insert(inode);
  }
  return true;
}

struct ProcessLinks {
  pid_t parent = 0;
  pid_t group = 0;
};

// Every process the system shows, with its parent and its process group.
std::map<pid_t, ProcessLinks> all_processes() {
  std::map<pid_t, ProcessLinks> all;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return all;
  while (const dirent* entry = readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + name + "/stat");
    std::string text;
    std::getline(stat, text);
    // The command name, in parentheses, may hold spaces and parentheses of its own.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    ProcessLinks links;
    if (rest >> state >> links.parent >> links.group) all[std::stoi(name)] = links;
  }
  closedir(proc);
  return all;
}

// A program the child started is in its process group, unless it made a group of its own; then
// it is still the child's while the chain of parents leads to it.
bool of_the_child(pid_t pid, pid_t child, const std::map<pid_t, ProcessLinks>& all) {
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    const auto found = all.find(pid);
    if (found == all.end()) return false;
    if (pid == child || found->second.group == child) return true;
    pid = found->second.parent;
  }
  return false;
}

// The socket inodes a process holds; false where its descriptors cannot be read (it is not gone).
bool sockets_of(pid_t pid, std::set<std::string>& inodes) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(dir.c_str());
  if (fds == nullptr) return errno == ENOENT;
  const std::string prefix = "socket:[";
  while (const dirent* entry = readdir(fds)) {
    char target[64];
    const ssize_t n = readlink((dir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string link(target, static_cast<std::size_t>(n));
    if (link.rfind(prefix, 0) == 0 && link.back() == ']')
      inodes.insert(link.substr(prefix.size(), link.size() - prefix.size() - 1));
  }
  closedir(fds);
  return true;
}

}  // namespace

ChildProcess start_process(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Nothing else of ours goes with it: not the run log, the value file or the ID list, and not
  // the sockets to another driver, which a driver that outlives the run would hold open.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The console seam ignores SIGPIPE for itself; an ignored signal would pass through exec to
  // the driver, which is entitled to the default.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A process group of its own: a terminal sends Ctrl+C's SIGINT, and its hang-up's SIGHUP, to
  // its foreground group, which is ours. The driver, and the browser it starts in its group, must
  // live on after a stop by hand, so that the browser window stays open for the operator.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw Failure("не удалось запустить " + program + ": " + posix::error_text(rc));
  ChildProcess child;
  child.id = pid;
  child.started = true;
  return child;
}

bool process_running(ChildProcess& child) {
  if (!child.started) return false;
  // Not reaped: an exited child's zombie holds its process id, and so its group's, which no
  // other program can be given while it is there. The browser a dead driver started lives on in
  // that group, and terminate_process ends it by that id without hitting a stranger.
  siginfo_t info{};
  int rc = 0;
  do {
    rc = waitid(P_PID, static_cast<id_t>(child.id), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return info.si_pid == 0;
  child.started = false;  // no longer ours: its id, and its group's, may be another's by now
  return false;
}

void terminate_process(ChildProcess& child) {
  if (!child.started) return;
  // The whole group it leads (see start_process): a driver may be a script that runs the real
  // driver as its child, and the browser the driver starts is in it too, and outlives it.
  kill(-static_cast<pid_t>(child.id), SIGKILL);
  while (waitpid(static_cast<pid_t>(child.id), nullptr, 0) < 0 && errno == EINTR) {
  }
  child.started = false;
}

PortListener port_listened_by(ChildProcess& child, unsigned short port) {
  if (child.id <= 0) return PortListener::cannot_tell;
  // The system's tables of sockets, where it keeps them as files (Linux); elsewhere it cannot tell.
  std::set<std::string> listening;
  const bool v4 = listening_sockets("/proc/net/tcp", port, listening);
  const bool v6 = listening_sockets("/proc/net/tcp6", port, listening);
  if ((!v4 && !v6) || listening.empty()) return PortListener::cannot_tell;
  std::set<std::string> childs;
  bool all_read = true;
  const auto all = all_processes();
  for (const auto& process : all)
    if (of_the_child(process.first, static_cast<pid_t>(child.id), all) &&
        !sockets_of(process.first, childs))
      all_read = false;
  for (const auto& inode : listening)
    if (childs.count(inode) == 0)
      return all_read ? PortListener::someone_else : PortListener::cannot_tell;
  return PortListener::child;
}

const char* driver_file_name() { return "geckodriver"; }

}  // namespace platform
