#include "run/progress.h"

#include <algorithm>
#include <cmath>

#include "platform/console.h"
#include "run/replace_browser.h"
#include "run/run_log.h"
#include "run/run_state.h"

namespace {

// The count, unless the list has grown since it was counted: "ID 12 из 10" would mislead.
std::optional<long long> count_for(long long page, std::optional<long long> id_count) {
  if (id_count && page > *id_count) return std::nullopt;
  return id_count;
}

std::string of_count(long long page, std::optional<long long> id_count) {
  const std::optional<long long> n = count_for(page, id_count);
  return "ID " + std::to_string(page) + (n ? " из " + std::to_string(*n) : "");
}

// Tenths with a decimal comma, as Russian writes them.
std::string tenths(double value) {
  const long long t = std::llround(value * 10);
  return std::to_string(t / 10) + "," + std::to_string(t % 10);
}

std::string two_digits(long long v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string clock_text(double seconds) {
  const long long s = std::llround(seconds);
  return std::to_string(s / 3600) + ":" + two_digits(s / 60 % 60) + ":" + two_digits(s % 60);
}

double seconds_between(Progress::Clock::time_point from, Progress::Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

std::mutex g_title_lock;
std::string g_title;

void set_title(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(g_title_lock);
    g_title = text;
  }
  platform::set_title(text);
}

// With the progress's lock held. A window waiting for the operator outranks the pages of the
// others.
void show(RunShared& shared, RunPhase phase, std::optional<double> left) {
  const Progress& p = shared.progress.figures;
  std::vector<int> waiting;
  {
    std::lock_guard<std::mutex> lock(shared.logins.lock);
    waiting = shared.logins.waiting;
  }
  if (!waiting.empty() && (phase == RunPhase::working || phase == RunPhase::logging_in))
    set_title(login_wait_title(waiting));
  else
    set_title(title_text(phase, p.page, p.id_count, left));
}

}  // namespace

std::optional<double> seconds_left(const std::vector<double>& recent, long long page,
                                   std::optional<long long> id_count) {
  if (!id_count || page > *id_count || recent.size() < kPagesBeforeEstimate) return std::nullopt;
  double sum = 0;
  for (double s : recent) sum += s;
  // The page just begun is still to be done.
  return sum / static_cast<double>(recent.size()) * static_cast<double>(*id_count - page + 1);
}

std::string time_left_text(double seconds) {
  // Rounded up: "около 0 с" would promise an end the run has not reached.
  const long long s = std::max(1LL, static_cast<long long>(std::ceil(seconds - 1e-9)));
  if (s < 60) return "около " + std::to_string(s) + " с";
  const long long minutes = (s + 59) / 60;
  if (minutes < 60) return "около " + std::to_string(minutes) + " мин";
  return "около " + std::to_string(minutes / 60) + " ч" +
         (minutes % 60 ? " " + std::to_string(minutes % 60) + " мин" : "");
}

std::string title_text(RunPhase phase, long long page, std::optional<long long> id_count,
                       std::optional<double> seconds_left) {
  const std::string name = "Tarvik: ";
  switch (phase) {
    case RunPhase::starting:
      return name + "запуск";
    case RunPhase::logging_in:
      return name + "ожидание входа в систему";
    case RunPhase::working:
      return name + of_count(page, id_count) +
             (seconds_left ? ", осталось " + time_left_text(*seconds_left) : "");
    case RunPhase::done:
      return name + "готово, " + of_count(page, id_count);
    case RunPhase::stopped:
      return name + "остановлено" + (page > 0 ? " на " + of_count(page, id_count) : "");
  }
  return name;
}

std::string summary_text(const RunFigures& f) {
  std::string text = "Итог: открыто страниц: " + std::to_string(f.pages_opened) +
                     "; не найдено значений: " + std::to_string(f.reads_not_found);
  if (f.reads_not_found > 0)
    text += " (на страницах: " + std::to_string(f.pages_with_reads_not_found) + ")";
  if (f.logins_renewed > 0) text += "; повторных входов: " + std::to_string(f.logins_renewed);
  if (f.records_failed > 0) text += "; не обработано записей: " + std::to_string(f.records_failed);
  if (f.browsers_replaced > 0)
    text += "; заменено браузеров: " + std::to_string(f.browsers_replaced);
  text += "; время работы: " + clock_text(f.run_seconds);
  if (f.pages_opened > 0)
    text +=
        "; в среднем на страницу: " + tenths(f.page_seconds / static_cast<double>(f.pages_opened)) +
        " с";
  return text;
}

std::string login_wait_title(const std::vector<int>& waiting) {
  std::string title = title_text(RunPhase::logging_in, 0, std::nullopt, std::nullopt);
  std::string which;
  for (const int n : waiting)
    if (n > 0) which += (which.empty() ? "" : ", ") + std::to_string(n);
  if (which.empty()) return title;
  return title + (which.find(',') == std::string::npos ? " (сессия " : " (сессии ") + which + ")";
}

void show_phase(RunState& state, RunPhase phase) {
  std::lock_guard<std::mutex> lock(state.shared->progress.lock);
  show(*state.shared, phase, std::nullopt);
}

void login_wait_begins(RunState& state) {
  std::lock_guard<std::mutex> lock(state.shared->progress.lock);
  std::size_t waiting_now = 0;
  {
    std::lock_guard<std::mutex> logins(state.shared->logins.lock);
    std::vector<int>& waiting = state.shared->logins.waiting;
    if (std::find(waiting.begin(), waiting.end(), state.session_number) == waiting.end()) {
      waiting.push_back(state.session_number);
      std::sort(waiting.begin(), waiting.end());
    }
    waiting_now = waiting.size();
  }
  Progress& p = state.shared->progress.figures;
  if (p.first_page_start && !p.all_waiting_since &&
      waiting_now >= static_cast<std::size_t>(state.shared->sessions))
    p.all_waiting_since = Progress::Clock::now();
  show(*state.shared, RunPhase::logging_in, std::nullopt);
}

void login_wait_ends(RunState& state) {
  std::lock_guard<std::mutex> lock(state.shared->progress.lock);
  {
    std::lock_guard<std::mutex> logins(state.shared->logins.lock);
    std::vector<int>& waiting = state.shared->logins.waiting;
    waiting.erase(std::remove(waiting.begin(), waiting.end(), state.session_number),
                  waiting.end());
  }
  Progress& p = state.shared->progress.figures;
  if (p.all_waiting_since) {
    p.login_wait_seconds += seconds_between(*p.all_waiting_since, Progress::Clock::now());
    p.all_waiting_since.reset();
  }
}

double pages_seconds(const Progress& p, Progress::Clock::time_point now) {
  if (!p.first_page_start) return 0;
  double waited = p.login_wait_seconds;
  if (p.all_waiting_since) waited += seconds_between(*p.all_waiting_since, now);
  return std::max(0.0, seconds_between(*p.first_page_start, now) - waited);
}

void page_begins(RunState& state) {
  state.read_not_found_on_page = false;
  state.reads_not_found_on_page = 0;
  state.reads_counted_on_page = 0;
  std::lock_guard<std::mutex> lock(state.shared->progress.lock);
  Progress& p = state.shared->progress.figures;
  const auto now = Progress::Clock::now();
  ++p.page;
  if (!p.first_page_start) p.first_page_start = now;
  p.page_starts.push_back(now);
  while (p.page_starts.size() > kPagesInPace + 1) p.page_starts.pop_front();
  std::vector<double> recent;
  for (std::size_t i = 1; i < p.page_starts.size(); ++i)
    recent.push_back(seconds_between(p.page_starts[i - 1], p.page_starts[i]));
  show(*state.shared, RunPhase::working, seconds_left(recent, p.page, p.id_count));
}

void page_again(RunState& state) {
  std::lock_guard<std::mutex> lock(state.shared->progress.lock);
  Progress& p = state.shared->progress.figures;
  if (p.page > 0) --p.page;
}

void page_opened(RunState& state) {
  std::lock_guard<std::mutex> lock(state.shared->progress.lock);
  ++state.shared->progress.figures.pages_opened;
}

void read_not_found(RunState& state) {
  ++state.reads_not_found_on_page;
  // Where each field is written as it is read, and a stopped page's fields stay in the file,
  // such a read is there at once. Where lines are written whole it waits for its page's line: a
  // page set aside, stopped, or dropped to be done again in a replaced browser writes none.
  if (!state.shared->whole_lines) reads_kept(state);
}

void reads_kept(RunState& state) {
  const long long reads = state.reads_not_found_on_page;
  if (reads == 0) return;
  state.reads_not_found_on_page = 0;
  state.reads_counted_on_page += reads;
  const bool first_on_page = !state.read_not_found_on_page;
  state.read_not_found_on_page = true;
  std::lock_guard<std::mutex> lock(state.shared->progress.lock);
  Progress& p = state.shared->progress.figures;
  p.reads_not_found += reads;
  if (first_on_page) ++p.pages_with_reads_not_found;
}

void reads_taken_back(RunState& state) {
  const long long counted = state.reads_counted_on_page;
  const bool page_counted = state.read_not_found_on_page;
  state.reads_not_found_on_page = 0;
  state.reads_counted_on_page = 0;
  state.read_not_found_on_page = false;
  if (counted == 0 && !page_counted) return;
  std::lock_guard<std::mutex> lock(state.shared->progress.lock);
  Progress& p = state.shared->progress.figures;
  p.reads_not_found -= counted;
  if (page_counted) --p.pages_with_reads_not_found;
}

std::string title_shown() {
  std::lock_guard<std::mutex> lock(g_title_lock);
  return g_title;
}

void start_up_failed() {
  set_title(title_text(RunPhase::stopped, 0, std::nullopt, std::nullopt));
  if (platform::console_closes_with_program(platform::console_seat()))
    platform::wait_for_enter("Нажмите Enter, чтобы закрыть это окно.");
}

void run_finished(RunState& state, RunPhase how) {
  RunShared& shared = *state.shared;
  std::lock_guard<std::mutex> lock(shared.progress.lock);
  Progress& p = shared.progress.figures;
  if (p.finished) return;
  p.finished = true;
  const auto now = Progress::Clock::now();
  RunFigures f;
  f.pages_opened = p.pages_opened;
  f.reads_not_found = p.reads_not_found;
  f.pages_with_reads_not_found = p.pages_with_reads_not_found;
  {
    std::lock_guard<std::mutex> logins(shared.logins.lock);
    f.logins_renewed = shared.logins.renewed;
  }
  {
    std::lock_guard<std::mutex> failed(shared.failed.lock);
    f.records_failed = static_cast<long long>(shared.failed.rows.size());
  }
  f.browsers_replaced = browsers_replaced(shared);
  f.run_seconds = seconds_between(p.started, now);
  f.page_seconds = pages_seconds(p, now);
  info(summary_text(f));
  show(*state.shared, how, std::nullopt);
}
