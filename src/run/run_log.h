#pragma once
// The run log: one file per process, named after the start time, every entry on disk at once.

#include <string>

#include "platform/clock.h"
#include "platform/files.h"

// "%Y_%m_%d_%H_%M_%S" of `t`.
std::string time_name(const platform::LocalTime& t);

// Creates "<dir>/<stem><suffix>", or, when that name is taken, "<stem>_1<suffix>", "_2", … so
// that an earlier run's file is never emptied. Returns the open file and sets `path`.
platform::File create_unique_file(const std::string& dir, const std::string& stem,
                                  const std::string& suffix, std::string& path);

// "2024-07-15 09:05:41,207|INFO|message", without the line end.
std::string log_line(const platform::LocalTime& t, const char* level, const std::string& message);

// Opens the run log in `dir`, named after the present time. Throws Failure.
std::string open_run_log(const std::string& dir);

// Every later entry of the calling thread begins with "[number] "; 0 writes none, as with a
// single session.
void set_log_session(int number);

// A stop at once writes the run's record while the sessions may still be at work: from here on
// only the calling thread writes entries, so that none of theirs comes after the summary.
void keep_log_to_this_thread();

// The process is about to end at once: no entry is begun after this, so the last one written
// stays the last, whole. Never undone.
void hold_log();

void info(const std::string& message);
void error(const std::string& message);
