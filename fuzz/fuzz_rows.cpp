// The ";" reader: any text gives rows or a Failure naming the file and line; the file path and
// the in-memory path agree; a text is refused when it is not UTF-8 or holds a NUL, and
// otherwise only for a quote left open.

#include <cstdio>
#include <string>
#include <vector>

#include "commands/row_reader.h"
#include "failure.h"
#include "fuzz_support.h"

namespace {

struct Outcome {
  std::vector<Row> rows;
  bool failed = false;
  std::string message;
};

Outcome read_all(RowReader r, std::size_t line_breaks) {
  Outcome out;
  Row row;
  std::size_t last_line = 0;
  try {
    while (next_row(r, row)) {
      fuzz::require(row.line > last_line, "rows start on increasing lines");
      fuzz::require(row.line <= line_breaks + 1, "a row starts on a line the text has");
      last_line = row.line;
      out.rows.push_back(row);
    }
  } catch (const Failure& e) {
    out.failed = true;
    out.message = e.what();
  }
  close_rows(r);
  return out;
}

bool same(const Outcome& a, const Outcome& b) {
  if (a.failed != b.failed || a.message != b.message || a.rows.size() != b.rows.size()) return false;
  for (std::size_t i = 0; i < a.rows.size(); ++i)
    if (a.rows[i].fields != b.rows[i].fields || a.rows[i].line != b.rows[i].line) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string text = fuzz::bytes(data, size);
  std::size_t line_breaks = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      ++line_breaks;

  const Outcome memory = read_all(rows_from_text(text, "ids.txt"), line_breaks);

  const std::string body = text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text;
  const bool acceptable = utf8::is_valid(body) && body.find('\0') == std::string::npos;
  if (!acceptable) fuzz::require(memory.failed, "a text that is not UTF-8 or holds NUL is refused", text);
  if (memory.failed && acceptable)
    fuzz::require(memory.message.find("кавычка") != std::string::npos,
                  "UTF-8 without NUL is refused only for a quote left open", text);
  if (memory.failed) {
    fuzz::require(memory.message.find("ids.txt") != std::string::npos &&
                      memory.message.find("строка") != std::string::npos,
                  "the message names the file and line", memory.message);
    fuzz::require_utf8_message(memory.message, "the message is UTF-8");
  }

  // The same bytes read as a file, through the reader's buffered path.
  if (size > 0) {
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    if (!f) return 0;
    RowReader r;
    r.file.reset(f);
    r.name = "ids.txt";
    fuzz::require(same(memory, read_all(std::move(r), line_breaks)),
                  "a file and a text with the same bytes read the same", text);
  }
  return 0;
}
