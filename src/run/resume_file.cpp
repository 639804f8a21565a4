#include "run/resume_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "failure.h"
#include "platform/files.h"
#include "run/run_log.h"

void copy_ranges(FILE* from, const std::string& from_name, const std::vector<ResumeRows>& rows,
                 FILE* to, const std::string& to_name) {
  // Read through rather than seek: a long offset is not 64 bits wide on every platform.
  std::vector<char> buffer(65536);
  std::uint64_t at = 0;  // the offset of buffer[0]
  std::size_t next = 0;  // the first range not yet wholly written
  while (next < rows.size()) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), from);
    if (n == 0) {
      if (std::ferror(from)) throw Failure("ошибка чтения файла «" + from_name + "»");
      break;
    }
    const std::uint64_t past = at + n;
    for (std::size_t r = next; r < rows.size() && rows[r].offset < past; ++r) {
      const std::uint64_t begin = std::max(rows[r].offset, at);
      const std::uint64_t end = std::min(rows[r].end, past);
      if (end > begin) {
        const std::size_t count = static_cast<std::size_t>(end - begin);
        if (std::fwrite(buffer.data() + (begin - at), 1, count, to) != count)
          throw Failure("не удалось записать файл «" + to_name + "» (диск заполнен?)");
      }
      if (rows[r].end <= past) next = r + 1;
    }
    at = past;
  }
  if (std::fflush(to) != 0)
    throw Failure("не удалось записать файл «" + to_name + "» (диск заполнен?)");
}

void copy_tail(FILE* from, const std::string& from_name, std::uint64_t skip, FILE* to,
               const std::string& to_name) {
  ResumeRows tail;
  tail.offset = skip;
  copy_ranges(from, from_name, {tail}, to, to_name);
}

std::size_t count_ids(RowReader& r) {
  std::size_t n = 0;
  Row row;
  for (;;) {
    const std::uint64_t before = r.consumed + r.pos;
    try {
      if (!next_row(r, row)) return n;
      if (!is_blank_row(row)) ++n;
    } catch (const Failure&) {
      ++n;
      // A read error leaves the reader where it was; it would fail there again.
      if (r.consumed + r.pos == before) return n;
    }
  }
}

void save_resume_file(const RunProgress& p) {
  ResumeRows rows;
  rows.offset = p.row_offset;
  rows.line = p.row_line;
  rows.id = p.row_id;
  rows.unreadable = !p.row_id;
  std::vector<ResumeRows> all{rows};
  if (p.header_end > 0) all.push_back(header_rows(p));
  save_resume_file(p.dir, p.stem, p.idlist, all);
}

ResumeRows header_rows(const RunProgress& p) {
  ResumeRows header;
  // From the list's first byte: a byte-order mark before the header stays with it.
  header.offset = 0;
  header.end = p.header_end;
  header.line = 1;
  header.header = true;
  return header;
}

namespace {

// Sorts `rows` into list order and copies them into a new file "<stem><suffix>"; returns its
// path. Throws Failure.
std::string write_rows(const std::string& dir, const std::string& stem, const std::string& idlist,
                       std::vector<ResumeRows>& rows, const std::string& suffix) {
  std::sort(rows.begin(), rows.end(),
            [](const ResumeRows& a, const ResumeRows& b) { return a.offset < b.offset; });
  std::string path;
  platform::File in = platform::open_for_reading(idlist);
  platform::File out = create_unique_file(dir, stem, suffix, path);
  copy_ranges(in.get(), idlist, rows, out.get(), path);
  if (std::fclose(out.release()) != 0)
    throw Failure("не удалось записать файл «" + path + "» (диск заполнен?)");
  return path;
}

// The IDs the file at `path` holds, read back as a run would read it: its header row, when
// `rows` begin with one, is none. Throws Failure.
std::size_t ids_in(const std::string& path, const std::vector<ResumeRows>& rows) {
  RowReader r = open_rows(path, true);
  std::size_t ids = count_ids(r);
  close_rows(r);
  if (!rows.empty() && rows.front().header && ids > 0) --ids;
  return ids;
}

}  // namespace

std::string resume_start(const std::string& path, const std::vector<ResumeRows>& rows) {
  const bool header = rows.front().header && rows.size() > 1;
  const ResumeRows& first = header ? rows[1] : rows.front();
  const auto by_id = [](const std::string& id, std::size_t line) {
    return "с ID " + id + " (строка " + std::to_string(line) + " списка ID)";
  };
  const auto unreadable = [](std::size_t line) {
    return "с нечитаемой строки " + std::to_string(line) + " списка ID";
  };
  if (first.id) return by_id(*first.id, first.line);
  if (first.unreadable) return unreadable(first.line);
  // The rest of the list, not read yet: its first row may be blank, and the operator looks for
  // the ID itself, so the file is read back for the first one and its line in the list.
  std::string found = "со строки " + std::to_string(first.line) + " списка ID";
  RowReader r;
  try {
    r = open_rows(path, true);
  } catch (const Failure&) {
    return found;
  }
  Row row;
  bool read = true;
  if (header) {
    try {
      next_row(r, row);
    } catch (const Failure&) {
      read = false;
    }
  }
  std::size_t start = 0;  // the file's line on which `first` begins
  while (read) {
    try {
      if (!next_row(r, row)) break;
    } catch (const Failure&) {
      if (start == 0) start = row.line;
      found = unreadable(first.line + row.line - start);
      break;
    }
    if (start == 0) start = row.line;
    const bool blank = std::all_of(row.fields.begin(), row.fields.end(),
                                   [](const std::string& f) { return f.empty(); });
    if (blank) continue;
    found = by_id(row.fields[0], first.line + row.line - start);
    break;
  }
  close_rows(r);
  return found;
}

std::pair<std::string, std::size_t> write_rows_file(const std::string& dir, const std::string& stem,
                                                    const std::string& idlist,
                                                    std::vector<ResumeRows> rows,
                                                    const std::string& suffix) {
  const std::string path = write_rows(dir, stem, idlist, rows, suffix);
  try {
    return {path.substr(dir.size() + 1), ids_in(path, rows)};
  } catch (const Failure& e) {
    throw Failure("не удалось прочитать файл «" + path + "»: " + e.what());
  }
}

std::pair<std::string, std::size_t> save_resume_file(const std::string& dir,
                                                     const std::string& stem,
                                                     const std::string& idlist,
                                                     std::vector<ResumeRows> rows) {
  if (rows.empty()) return {};
  std::string path;
  try {
    path = write_rows(dir, stem, idlist, rows, "_remaining.txt");
  } catch (const Failure& e) {
    error(std::string("Не удалось сохранить список оставшихся ID: ") + e.what());
    return {};
  }
  std::size_t ids = 0;
  try {
    ids = ids_in(path, rows);
  } catch (const Failure& e) {
    error(std::string("Не удалось прочитать список оставшихся ID: ") + e.what());
    return {};
  }
  // A stop after the last row leaves nothing to resume: no file that would start a run of none.
  if (ids == 0) {
    std::error_code ignored;
    std::filesystem::remove(platform::native_path(path), ignored);
    return {};
  }
  const std::string name = path.substr(dir.size() + 1);
  const std::string from = resume_start(path, rows);
  info("Оставшиеся ID сохранены в файл " + name + ": " + from +
       ", всего ID: " + std::to_string(ids) + "; чтобы продолжить, укажите этот файл в idlistfile");
  return {name, ids};
}
