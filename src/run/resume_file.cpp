#include "run/resume_file.h"

#include <vector>

#include "failure.h"
#include "platform/files.h"
#include "run/run_log.h"

void copy_tail(FILE* from, const std::string& from_name, std::uint64_t skip, FILE* to,
               const std::string& to_name) {
  // Read through rather than seek: a long offset is not 64 bits wide on every platform.
  std::vector<char> buffer(65536);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), from);
    if (n == 0) {
      if (std::ferror(from)) throw Failure("ошибка чтения файла «" + from_name + "»");
      break;
    }
    std::size_t start = 0;
    if (skip > 0) {
      start = skip < n ? static_cast<std::size_t>(skip) : n;
      skip -= start;
    }
    if (std::fwrite(buffer.data() + start, 1, n - start, to) != n - start)
      throw Failure("не удалось записать файл «" + to_name + "» (диск заполнен?)");
  }
  if (std::fflush(to) != 0)
    throw Failure("не удалось записать файл «" + to_name + "» (диск заполнен?)");
}

std::size_t count_ids(RowReader& r) {
  std::size_t n = 0;
  Row row;
  for (;;) {
    const std::uint64_t before = r.consumed + r.pos;
    try {
      if (!next_row(r, row)) return n;
      if (!row.fields.empty()) ++n;
    } catch (const Failure&) {
      ++n;
      // A read error leaves the reader where it was; it would fail there again.
      if (r.consumed + r.pos == before) return n;
    }
  }
}

void save_resume_file(const RunProgress& p) {
  std::string path;
  try {
    platform::File in = platform::open_for_reading(p.idlist);
    platform::File out = create_unique_file(p.dir, p.stem, "_remaining.txt", path);
    copy_tail(in.get(), p.idlist, p.row_offset, out.get(), path);
    if (std::fclose(out.release()) != 0)
      throw Failure("не удалось записать файл «" + path + "» (диск заполнен?)");
  } catch (const Failure& e) {
    error(std::string("Не удалось сохранить список оставшихся ID: ") + e.what());
    return;
  }
  std::size_t ids = 0;
  try {
    RowReader r = open_rows(path);
    ids = count_ids(r);
    close_rows(r);
  } catch (const Failure& e) {
    error(std::string("Не удалось прочитать список оставшихся ID: ") + e.what());
    return;
  }
  const std::string name = path.substr(p.dir.size() + 1);
  const std::string from =
      p.row_id ? "с ID " + *p.row_id + " (строка " + std::to_string(p.row_line) + " списка ID)"
               : "с нечитаемой строки " + std::to_string(p.row_line) + " списка ID";
  info("Оставшиеся ID сохранены в файл " + name + ": " + from +
       ", всего ID: " + std::to_string(ids) + "; чтобы продолжить, укажите этот файл в idlistfile");
}
