#pragma once
// OS seam: starting and watching a child program.

#include <string>
#include <vector>

namespace platform {

struct ChildProcess {
  long long id = 0;      // pid on POSIX, process HANDLE on Windows
  long long group = 0;   // the job object HANDLE on Windows, 0 without one; unused on POSIX
  bool started = false;
};

// Starts `program` directly (no shell) with `args`, its standard streams discarded and no window
// of its own. Throws Failure naming the program and the OS's reason.
ChildProcess start_process(const std::string& program, const std::vector<std::string>& args);

// True while the child has not exited. A child that has exited stays started: what it started
// may live on (a driver's browser does), and is ended only with it, by terminate_process.
bool process_running(ChildProcess& child);

// Ends the child at once, with the programs it started that still run (on Windows all of them,
// however far down; on POSIX those in its process group), also when the child itself has exited
// already; then lets the child go (started is false).
void terminate_process(ChildProcess& child);

// Who listens for connections on a TCP port, as far as the system tells.
enum class PortListener {
  child,         // the child, or a program it started
  someone_else,  // a program that is neither
  cannot_tell,   // the system shows no listener on the port, or not whose it is
};

// Whether `port` is listened on by the child (with the programs it started) or by another
// program; someone_else as soon as any listener on the port is not the child's.
PortListener port_listened_by(ChildProcess& child, unsigned short port);

// The driver program's file name in the working directory.
const char* driver_file_name();

}  // namespace platform
