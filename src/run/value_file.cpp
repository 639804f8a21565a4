#include "run/value_file.h"

#include "failure.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "run/run_log.h"

namespace {

void write(ValueFile& vf, const std::string& bytes) {
  if (!vf.file) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), vf.file.get()) != bytes.size() ||
      std::fflush(vf.file.get()) != 0)
    throw Failure("не удалось записать в файл значений «" + vf.path + "»");
}

}  // namespace

std::string value_field(const std::string& text) {
  // A byte-order mark opening the file would be taken by a reader for the file's own and dropped.
  const bool quote = text.find_first_of(";\r\n") != std::string::npos ||
                     (!text.empty() && text.front() == '"') || text.rfind("\xEF\xBB\xBF", 0) == 0;
  if (!quote) return text + ";";
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\";";
}

ValueFile create_value_file(const std::string& dir) {
  ValueFile vf;
  vf.file = create_unique_file(dir, time_name(platform::local_now()), "_getvalue.csv", vf.path);
  return vf;
}

void append_field(ValueFile& vf, const std::string& text) {
  write(vf, platform::utf8_to_system(value_field(text)));
}

void end_record(ValueFile& vf) { write(vf, platform::line_end()); }

void close_value_file(ValueFile& vf) { vf.file.reset(); }
