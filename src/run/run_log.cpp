#include "run/run_log.h"

#include <cstdio>
#include <mutex>
#include <thread>

#include "failure.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/files.h"

namespace {

FILE* g_log = nullptr;
// Sessions write from threads of their own: one lock around taking the time and writing keeps
// every entry whole and the entries in the order of their times.
std::mutex g_log_lock;  // guards g_log's writes and g_only_writer
thread_local int t_session = 0;
std::thread::id g_only_writer;  // the thread that alone writes entries, when set

std::string two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// A message's own line breaks (a driver's multi-line error) end their lines like the entries do,
// so that a file for Windows holds no bare LF.
std::string with_line_ends(const std::string& text) {
  const std::string end = platform::line_end();
  if (end == "\n") return text;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
      out += end;
    else
      out += text[i];
  }
  return out;
}

void write_entry(const char* level, const std::string& message) {
  const std::string text =
      t_session > 0 ? "[" + std::to_string(t_session) + "] " + message : message;
  std::lock_guard<std::mutex> lock(g_log_lock);
  if (!g_log) return;
  if (g_only_writer != std::thread::id() && g_only_writer != std::this_thread::get_id()) return;
  const std::string line =
      platform::utf8_to_system(with_line_ends(log_line(platform::local_now(), level, text))) +
      platform::line_end();
  // Flushed per entry: a run that stops, or is killed, leaves its log complete to the last step.
  if (std::fwrite(line.data(), 1, line.size(), g_log) != line.size() || std::fflush(g_log) != 0) {
    // The log is where every other failure is reported; its own goes to the console, once.
    static bool told = false;
    if (!told) platform::print_line("Не удалось записать в файл журнала (диск заполнен?)");
    told = true;
  }
}

}  // namespace

std::string time_name(const platform::LocalTime& t) {
  return std::to_string(t.year) + "_" + two(t.month) + "_" + two(t.day) + "_" + two(t.hour) + "_" +
         two(t.minute) + "_" + two(t.second);
}

platform::File create_unique_file(const std::string& dir, const std::string& stem,
                                  const std::string& suffix, std::string& path) {
  for (int n = 0;; ++n) {
    path = dir + "/" + stem + (n == 0 ? "" : "_" + std::to_string(n)) + suffix;
    if (platform::File f = platform::create_new_file(path)) return f;
  }
}

std::string log_line(const platform::LocalTime& t, const char* level, const std::string& message) {
  char ms[8];
  std::snprintf(ms, sizeof ms, "%03d", t.millisecond);
  return std::to_string(t.year) + "-" + two(t.month) + "-" + two(t.day) + " " + two(t.hour) + ":" +
         two(t.minute) + ":" + two(t.second) + "," + ms + "|" + level + "|" + message;
}

std::string open_run_log(const std::string& dir) {
  std::string path;
  // Open for the whole process: the last entry may be written on the way out of any path.
  g_log = create_unique_file(dir, time_name(platform::local_now()), ".log", path).release();
  return path;
}

void set_log_session(int number) { t_session = number; }

void keep_log_to_this_thread() {
  std::lock_guard<std::mutex> lock(g_log_lock);
  g_only_writer = std::this_thread::get_id();
}

void hold_log() { g_log_lock.lock(); }

void info(const std::string& message) { write_entry("INFO", message); }
void error(const std::string& message) { write_entry("ERROR", message); }
