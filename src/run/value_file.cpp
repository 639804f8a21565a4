/*
 * Writes the fields of a run's records to one file that several sessions may share through a
 * common sink. A field is quoted where needed, converted to the system encoding, then either
 * written at once or gathered in the session's own view until its record ends. Writes, cuts and
 * closing take the sink's lock, and its byte count tells where an unfinished line can be cut off.
 */
#include "run/value_file.h"

#include "failure.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "run/run_log.h"

namespace {

// Without a sink, or once the file is closed, this returns quietly and leaves `written` as it was.
void write(ValueFile& vf, const std::string& bytes, bool* written = nullptr) {
  if (!vf.sink) return;
  ValueSink& sink = *vf.sink;
  std::lock_guard<std::mutex> lock(sink.lock);
  if (!sink.file) return;
  // The flush makes a full disk show up here, before the bytes are counted and `written` is set.
  if (std::fwrite(bytes.data(), 1, bytes.size(), sink.file.get()) != bytes.size() ||
      std::fflush(sink.file.get()) != 0) {
    sink.failed = true;
    throw Failure("не удалось записать в файл значений «" + sink.path + "»");
  }
  sink.size += bytes.size();
  if (written) *written = true;
}

}  // namespace

bool lines_written_whole(int sessions, bool continue_on_error, bool replace_browser) {
  return sessions > 1 || continue_on_error || replace_browser;
}

std::string value_field(const std::string& text) {
  // A byte-order mark opening the file would be taken by a reader for the file's own and dropped.
  const bool quote = text.find_first_of(";\r\n") != std::string::npos ||
                     (!text.empty() && text.front() == '"') || text.rfind("\xEF\xBB\xBF", 0) == 0;
  if (!quote) return text + ";";
  std::string out = "\"";
  for (char c : text) {
    // With the outer quotes, "x"y becomes """x""y"; in the file.
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\";";
}

ValueFile create_value_file(const std::string& dir) {
  ValueFile vf;
  vf.sink = std::make_shared<ValueSink>();
  vf.sink->file =
      create_unique_file(dir, time_name(platform::local_now()), "_getvalue.csv", vf.sink->path);
  return vf;
}

ValueFile share_value_file(const ValueFile& vf) {
  ValueFile shared;
  shared.sink = vf.sink;
  shared.whole_lines = true;
  return shared;
}

void append_field(ValueFile& vf, const std::string& text) {
  const std::string field = platform::utf8_to_system(value_field(text));
  if (vf.whole_lines)
    vf.line += field;
  else
    write(vf, field);
}

void end_record(ValueFile& vf, bool& written) {
  if (!vf.whole_lines) {
    write(vf, platform::line_end(), &written);
    if (vf.sink) vf.line_start = vf.sink->size;
    return;
  }
  // Emptied before the write, so a write that throws leaves no old fields to open the next record.
  std::string line = std::move(vf.line);
  vf.line.clear();
  write(vf, line + platform::line_end(), &written);
}

void drop_record(ValueFile& vf) {
  vf.line.clear();
}

void take_back_record(ValueFile& vf) {
  drop_record(vf);
  if (vf.whole_lines || !vf.sink) return;
  ValueSink& sink = *vf.sink;
  std::lock_guard<std::mutex> lock(sink.lock);
  // Equal sizes mean no field of this record has reached the file.
  if (!sink.file || sink.size == vf.line_start) return;
  try {
    platform::cut_file(sink.file.get(), vf.line_start, sink.path);
  } catch (const Failure&) {
    sink.failed = true;
    throw Failure("не удалось записать в файл значений «" + sink.path + "»");
  }
  // If done lines take 5 bytes and "2;" follows, the size goes from 7 back to 5, where the next
  // field starts.
  sink.size = vf.line_start;
}

void hold_value_file(ValueFile& vf) {
  // The lock stays held on return, so a later write, close or failure check on this file blocks.
  if (vf.sink) vf.sink->lock.lock();
}

bool value_file_failed(const ValueFile& vf) {
  if (!vf.sink) return false;
  std::lock_guard<std::mutex> lock(vf.sink->lock);
  return vf.sink->failed;
}

void close_value_file(ValueFile& vf) {
  if (!vf.sink) return;
  std::lock_guard<std::mutex> lock(vf.sink->lock);
  vf.sink->file.reset();
}
