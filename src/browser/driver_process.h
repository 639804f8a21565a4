#pragma once
// The driver program (geckodriver, or any driver that takes --port=N) in the working directory.

#include <string>

#include "platform/process.h"

namespace webdriver {

struct DriverProcess {
  platform::ChildProcess process;
  unsigned short port = 0;
};

// A loopback port that nothing listens on at the moment of asking and that this process has not
// handed out before, from whichever thread. Throws Failure when the system gives none.
unsigned short free_loopback_port();

// Starts `program` with --port=N and waits, about 30 s at most, until it answers GET /status on a
// port it listens on itself. A program that exits at once, or whose port is found held by another
// program (taken after all), is ended and started again on another port, up to three times in
// all. Throws Failure (after ending the program) when it cannot start, exits, or never answers.
// Safe to call from several threads at once.
DriverProcess start_driver(const std::string& program);

}  // namespace webdriver
