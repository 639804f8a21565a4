#include "run/id_queue.h"

#include "failure.h"
#include "run/list_columns.h"
#include "run/run_log.h"

namespace {

// Once the list is done, each failed record gets its one more try, in list order, from a fresh
// load of its page. A record that fails late, in another session, joins those still to come.
std::optional<std::string> retry(RunState& state) {
  FailedRecords& failed = state.shared->failed;
  if (!failed.retry_failed) return std::nullopt;
  FailedRow row;
  {
    std::lock_guard<std::mutex> lock(failed.lock);
    auto next = failed.rows.end();
    for (auto it = failed.rows.begin(); it != failed.rows.end(); ++it)
      if (!it->final && (next == failed.rows.end() || it->line < next->line)) next = it;
    if (next == failed.rows.end()) return std::nullopt;
    row = *next;
    failed.rows.erase(next);
    // The retry pass begins afresh: the first tries' failures in a row are behind it.
    failed.in_a_row = 0;
  }
  RunProgress& p = state.position;
  p.row_offset = row.offset;
  p.row_end = row.end;
  p.row_line = row.line;
  p.row_id = row.id;
  p.row_open = true;
  p.retry = true;
  p.line_written = false;
  p.row_fields = std::move(row.fields);
  info("Повторная попытка: ID " + row.id + " (строка " + std::to_string(row.line) +
       " списка ID)");
  return row.id;
}

}  // namespace

void open_id_queue(IdQueue& q, const std::string& path, const std::vector<RunState*>& sessions) {
  std::lock_guard<std::mutex> lock(q.lock);
  q.ids = open_rows(path);
  q.open = true;
  q.walked = true;
  std::optional<ListHeader> header;
  // The header is no record: the queue starts after it, and every file of the list's rows
  // begins with it.
  if (sessions[0]->position.idlistheader) {
    try {
      header = read_list_header(q.ids);
    } catch (const Failure&) {
      close_rows(q.ids);
      q.open = false;
      throw;
    }
    if (header) q.last_line = header->line;
  }
  for (RunState* s : sessions) {
    s->position.idlist = path;
    if (!header) continue;
    s->position.column_names = header->names;
    s->position.header_end = header->end;
  }
}

std::optional<std::string> take_id(RunState& state, IdQueue& q) {
  RunProgress& p = state.position;
  std::unique_lock<std::mutex> lock(q.lock);
  Row row;
  for (;;) {
    if (state.shared->stops.stopping) return std::nullopt;
    try {
      if (!next_row(q.ids, row)) return retry(state);
      // Checked before the start; a list changed since is stopped at the row like one unread.
      const std::string fault = empty_id_fault(q.ids, row);
      if (!fault.empty()) throw Failure(fault);
    } catch (const Failure& e) {
      ResumeRows from;
      from.offset = row.offset;
      from.line = row.line;
      from.unreadable = true;
      q.unreadable = from;
      // The reader stays where it failed; no other session may read there again.
      state.shared->stops.stopping = true;
      p.row_offset = row.offset;
      p.row_line = row.line;
      p.row_id.reset();
      p.row_open = false;
      lock.unlock();
      run_stop(kCriticalAlert, std::string("Список ID: ") + e.what());
    }
    q.last_line = row.line;
    if (is_blank_row(row)) {
      info("Список ID: пустая строка " + std::to_string(row.line) + " пропущена");
      continue;
    }
    p.row_offset = row.offset;
    p.row_end = q.ids.consumed + q.ids.pos;
    p.row_line = row.line;
    p.row_id = row.fields[0];
    p.row_open = true;
    p.retry = false;
    p.line_written = false;
    std::string id = row.fields[0];
    p.row_fields = std::move(row.fields);
    return id;
  }
}

void close_id_queue(IdQueue& q) {
  std::lock_guard<std::mutex> lock(q.lock);
  if (!q.open) return;
  close_rows(q.ids);
  q.open = false;
}

std::vector<ResumeRows> rows_not_done(const std::vector<RunState*>& sessions, IdQueue& q) {
  std::lock_guard<std::mutex> lock(q.lock);
  std::lock_guard<std::mutex> failed_lock(sessions[0]->shared->failed.lock);
  return rows_not_done_locked(sessions, q, false);
}

std::vector<ResumeRows> rows_not_done_locked(const std::vector<RunState*>& sessions, IdQueue& q,
                                             bool leave_out_written) {
  std::vector<ResumeRows> rows;
  if (!q.open) return rows;
  for (const RunState* s : sessions) {
    const RunProgress& p = s->position;
    if (!p.row_open) continue;
    if (leave_out_written && s->getvaluetofile && p.line_written) continue;
    ResumeRows r;
    r.offset = p.row_offset;
    r.end = p.row_end;
    r.line = p.row_line;
    r.id = p.row_id;
    rows.push_back(r);
  }
  if (sessions[0]->position.header_end > 0) rows.push_back(header_rows(sessions[0]->position));
  if (q.unreadable) {
    rows.push_back(*q.unreadable);
  } else {
    ResumeRows rest;
    rest.offset = q.ids.consumed + q.ids.pos;
    rest.line = q.last_line + 1;
    rows.push_back(rest);
  }
  return rows;
}
