#pragma once
// A command row with a record's own values put into its fields (see placeholders.h).

#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/row_reader.h"
#include "run/run_state.h"

// Whether a field after the keyword of `row` holds a placeholder.
bool row_has_placeholders(const Row& row);

// "строка 14 списка ID: нет столбца 3, а его требует строка 5 файла команд": `fault` told of
// the record at `list_line`, with `needed_by` the part after "требует ".
std::string missing_column_text(std::size_t list_line, const std::string& fault,
                                const std::string& needed_by);

// The fault of `row` of the command file `file` that holds for every record alike, or empty: a
// placeholder in a field `keyword_row` takes whose column number is below 1, or whose name the
// header lacks or, with `header` null, cannot be a header name.
std::string column_name_fault(const std::string& file, const Row& row,
                              const CommandSpec& keyword_row,
                              const std::vector<std::string>* header);

// `row` of the command file `file` with the values of `fields` (the record's row at `list_line`
// of the ID list, the ID first) in the fields that `keyword_row` takes, or the fault that keeps it
// from running: a column the record lacks or a name the header lacks, a value that cannot stand
// where an XPath puts it, a number field whose value is no number.
struct FilledRow {
  Row row;
  std::string fault;
};
FilledRow fill_row(const std::string& file, const Row& row, const CommandSpec& keyword_row,
                   const std::vector<std::string>& fields, const std::vector<std::string>* header,
                   std::size_t list_line);

// fill_row for the record `state` works; a fault stops the record (critical_stop).
Row filled_row(RunState& state, const std::string& file, const Row& row,
               const CommandSpec& keyword_row);
