#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "failure.h"
#include "platform/process.h"
#include "platform/text_posix.h"

extern char** environ;

namespace platform {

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
  int status = 0;
  const pid_t r = waitpid(static_cast<pid_t>(child.id), &status, WNOHANG);
  if (r == 0) return true;
  child.started = false;  // exited (and reaped) or no longer ours
  return false;
}

void terminate_process(ChildProcess& child) {
  if (!child.started) return;
  // The whole group it leads (see start_process): a driver may be a script that runs the real
  // driver as its child, and the browser the driver starts is in it too.
  kill(-static_cast<pid_t>(child.id), SIGKILL);
  waitpid(static_cast<pid_t>(child.id), nullptr, 0);
  child.started = false;
}

const char* driver_file_name() { return "geckodriver"; }

}  // namespace platform
