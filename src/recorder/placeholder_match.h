#pragma once
// A text the operator typed while recording, written so that it fits every record: a text equal
// to one of the first record's columns becomes that column's placeholder, the ID standing as a
// word inside a text becomes {{1}}, and the rest reads back as typed.

#include <string>
#include <vector>

#include "commands/row_reader.h"

// The first row of the ID list, and its header row when the list has one.
struct FirstRecord {
  std::vector<std::string> columns;  // columns[0] is the ID
  std::vector<std::string> header;   // empty when the list names no columns
  std::size_t line = 0;              // the record's line in the list
};

// The first record of the list `rows` reads, and before it the header row when `header` is set;
// rows without fields are passed over as the page loop passes them. `columns` is empty when there
// is no record. Throws Failure as next_row does.
FirstRecord read_first_record(RowReader& rows, bool header);

// `{{N}}` (N counted from 1) or `{{Name}}` for the first column that `value` equals; otherwise
// `value` with every whole-word occurrence of the ID replaced by `{{1}}` and its own "{{" kept
// as typed. An empty value, and an empty column, never match.
std::string with_placeholders(const std::string& value, const FirstRecord& first);

// `text` as a command file field that the placeholder reader reads back as `text`: every "{{"
// written as "{{{{".
std::string literal_braces(const std::string& text);
