// The value file's quoting: a line of fields written with value_field reads back with the ";"
// reader as the same fields, whatever the texts hold.

#include <string>
#include <vector>

#include "commands/row_reader.h"
#include "failure.h"
#include "fuzz_support.h"
#include "run/value_file.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string input = fuzz::bytes(data, size);
  // The reader refuses what is not UTF-8 or holds NUL, and the program never writes that.
  if (!utf8::is_valid(input) || input.find('\0') != std::string::npos) return 0;

  // The input is split into fields at the unit separator, which no field uses.
  std::vector<std::string> fields(1);
  for (char c : input) {
    if (c == '\x1f')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  std::string line;
  for (const auto& f : fields) line += value_field(f);
  // Each field ends with ";", so the reader sees one more, empty, field at the end.
  std::vector<std::string> expected = fields;
  expected.emplace_back();

  using Rows = std::vector<std::vector<std::string>>;
  const auto read_back = [&](const std::string& text) {
    Rows rows;
    RowReader r = rows_from_text(text, "values.csv");
    Row row;
    try {
      while (next_row(r, row)) rows.push_back(row.fields);
    } catch (const Failure&) {
      fuzz::broken("a written line is refused", text);
    }
    return rows;
  };
  for (const char* end : {"\n", "\r\n", "\r"}) {
    const std::string text = line + end + line + end;
    fuzz::require(read_back(text) == Rows{expected, expected},
                  "each line reads back as the fields written", text);
  }
  // Fields written one after another without a line end are one longer row.
  std::vector<std::string> twice = fields;
  twice.insert(twice.end(), expected.begin(), expected.end());
  fuzz::require(read_back(line + line) == Rows{twice},
                "fields written in a row read back in a row", line);
  return 0;
}
