/*
 * Creates the output file and appends rows to it. The RecordFile from create_record_file carries
 * the open handle, the final path and the count through every later write.
 */
#include "recorder/record_file.h"

#include <cerrno>
#include <cstring>

#include "failure.h"
#include "run/run_log.h"

namespace {

bool is_absolute(const std::string& p) {
  return (!p.empty() && (p[0] == '/' || p[0] == '\\')) || (p.size() > 1 && p[1] == ':');
}

// A short write or a failed flush throws, so a normal return means the whole line was handed over.
void put(RecordFile& f, const std::string& line) {
  const std::string text = line + platform::line_end();
  if (std::fwrite(text.data(), 1, text.size(), f.file.get()) != text.size() ||
      std::fflush(f.file.get()) != 0)
    throw Failure("не удалось записать в файл «" + f.path + "»: " + std::strerror(errno));
}

}  // namespace

RecordFile create_record_file(const std::string& dir, const std::string& name) {
  const std::string full = is_absolute(name) ? name : dir + "/" + name;
  const std::size_t slash = full.find_last_of("/\\");
  const std::string folder = full.substr(0, slash);
  const std::string base = full.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  // A leading dot starts no extension: ".txt" is all stem, while "a.b.txt" splits into "a.b" and
  // ".txt".
  if (dot == 0 || dot == std::string::npos) dot = base.size();
  RecordFile f;
  f.file = create_unique_file(folder, base.substr(0, dot), base.substr(dot), f.path);
  return f;
}

std::string command_file_row(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& field = fields[i];
    if (i) out += ';';
    // A quote further inside needs no quoting: a"b stays bare, but "a" is written as """a""".
    if (field.find_first_of(";\r\n") == std::string::npos && (field.empty() || field[0] != '"')) {
      out += field;
      continue;
    }
    out += '"';
    for (const char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    out += '"';
  }
  return out;
}

void write_recorded(RecordFile& f, const std::string& comment,
                    const std::vector<std::string>& fields) {
  put(f, comment);
  put(f, command_file_row(fields));
  // Counted only once both rows are written.
  ++f.commands;
}
