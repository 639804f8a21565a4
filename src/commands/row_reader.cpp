#include "commands/row_reader.h"

#include <mutex>
#include <set>

#include "failure.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "run/run_log.h"

namespace {

constexpr int kEnd = -1;

int peek(RowReader& r) {
  if (r.pos >= r.buffer.size()) {
    if (!r.file) return kEnd;
    r.consumed += r.buffer.size();
    r.buffer.resize(65536);
    const std::size_t n = std::fread(r.buffer.data(), 1, r.buffer.size(), r.file.get());
    r.buffer.resize(n);
    r.pos = 0;
    if (n == 0) {
      if (std::ferror(r.file.get())) throw Failure("ошибка чтения файла «" + r.name + "»");
      return kEnd;
    }
  }
  return static_cast<unsigned char>(r.buffer[r.pos]);
}

int get(RowReader& r) {
  const int c = peek(r);
  if (c != kEnd) ++r.pos;
  return c;
}

// Consumes a line end whose first character `c` was already taken.
void finish_line_end(RowReader& r, int c) {
  if (c == '\r' && peek(r) == '\n') get(r);
  ++r.line;
}

// Checks the row's bytes as they stand in the file, not its fields: taking the quotes out could
// join the halves of a broken sequence into a valid one, and a file that is not UTF-8 must be
// refused whatever its quoting.
void check_text(const RowReader& r, std::size_t line, const std::string& raw) {
  if (!r.ansi && !utf8::is_valid(raw))
    throw Failure("файл «" + r.name + "», строка " + std::to_string(line) +
                  ": текст не в кодировке UTF-8 (файл нужно сохранить в UTF-8)");
  if (raw.find('\0') != std::string::npos)
    throw Failure("файл «" + r.name + "», строка " + std::to_string(line) +
                  ": недопустимый символ NUL");
}

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Whether the open file `f` is to be read in the ANSI code page: not valid UTF-8 as a whole and
// not marked as UTF-8. A file marked so keeps its fault, reported at its line. Leaves `f` at its
// start.
bool not_utf8(std::FILE* f, const std::string& name) {
  std::string chunk(65536, '\0');
  std::string carry;  // a sequence cut by the end of the chunk before
  bool first = true;
  bool valid = true;
  for (;;) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), f);
    if (n == 0) {
      if (std::ferror(f)) throw Failure("ошибка чтения файла «" + name + "»");
      valid = valid && carry.empty();
      break;
    }
    std::string text = carry + chunk.substr(0, n);
    if (first && text.compare(0, 3, kByteOrderMark) == 0) {
      std::rewind(f);
      return false;
    }
    first = false;
    std::size_t bad = 0;
    carry.clear();
    if (!utf8::is_valid(text, &bad)) {
      // Only the last three bytes may be the start of a sequence the next chunk ends.
      if (bad + 3 < text.size()) {
        valid = false;
        break;
      }
      carry = text.substr(bad);
    }
  }
  std::rewind(f);
  return !valid;
}

// The list and the command file are opened again for every check and, the command file, for
// every record: the log tells of each file once.
void tell_ansi(const std::string& name) {
  static std::mutex lock;
  static std::set<std::string> told;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!told.insert(name).second) return;
  }
  info("Файл «" + name + "» не в кодировке UTF-8: он читается в кодировке ANSI");
}

}  // namespace

RowReader open_rows(const std::string& path, bool quiet) {
  RowReader r;
  r.file = platform::open_for_reading(path);
  r.name = path;
  r.ansi = not_utf8(r.file.get(), path);
  if (r.ansi && !quiet) tell_ansi(path);
  return r;
}

RowReader rows_from_text(std::string text, const std::string& name) {
  RowReader r;
  r.buffer = std::move(text);
  r.name = name;
  return r;
}

void close_rows(RowReader& r) { r.file.reset(); }

bool is_blank_row(const Row& row) {
  for (const std::string& field : row.fields)
    if (!field.empty()) return false;
  return true;
}

bool next_row(RowReader& r, Row& row) {
  if (!r.started) {
    r.started = true;
    // Notepad writes a byte-order mark; left in, it would become part of the first field.
    if (peek(r) == 0xEF && r.pos + 2 < r.buffer.size() && r.buffer.compare(r.pos, 3, "\xEF\xBB\xBF") == 0)
      r.pos += 3;
  }
  row.fields.clear();
  row.line = r.line;
  row.offset = r.consumed + r.pos;
  if (peek(r) == kEnd) return false;

  enum { field_start, unquoted, quoted } state = field_start;
  std::string field;
  std::string raw;   // the row's bytes as read
  bool any = false;  // the row holds at least one field
  for (;;) {
    const int c = get(r);
    if (c == kEnd) {
      // A quote left open swallows every row after it; almost always a stray quote in a
      // comment or a text, so say so rather than silently dropping the rest of the file.
      if (state == quoted)
        throw Failure("файл «" + r.name + "», строка " + std::to_string(row.line) +
                      ": кавычка открыта и не закрыта до конца файла");
      break;
    }
    raw += static_cast<char>(c);
    if (state == quoted) {
      if (c == '"') {
        if (peek(r) == '"') {
          raw += static_cast<char>(get(r));
          field += '"';
        } else {
          state = unquoted;  // text after the closing quote is added to the field
        }
      } else {
        if (c == '\r' || c == '\n') {
          field += static_cast<char>(c);
          if (c == '\r' && peek(r) == '\n') {
            field += static_cast<char>(get(r));
            raw += '\n';
          }
          ++r.line;
        } else {
          field += static_cast<char>(c);
        }
      }
      continue;
    }
    if (c == '\r' || c == '\n') {
      finish_line_end(r, c);
      break;
    }
    any = true;
    if (c == ';') {
      row.fields.push_back(std::move(field));
      field.clear();
      state = field_start;
    } else if (c == '"' && state == field_start) {
      state = quoted;
    } else {
      field += static_cast<char>(c);
      state = unquoted;
    }
  }
  if (any) row.fields.push_back(std::move(field));
  check_text(r, row.line, raw);
  // ";", quotes and line ends are the same bytes in the code page: the fields are split first.
  if (r.ansi)
    for (std::string& f : row.fields) f = platform::ansi_to_utf8(f);
  return true;
}
