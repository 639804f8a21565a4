#pragma once
// The ID list's columns as the command file uses them: the header row that names them, the checks
// made before the browser starts, and the page address built with a record's values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/row_reader.h"
#include "run/run_state.h"
#include "run/settings.h"

struct ListHeader {
  std::vector<std::string> names;  // trimmed
  std::uint64_t end = 0;           // where the row ends in the list, its line end included
  std::size_t line = 0;
};

// Reads the header row of `r`, the first row that is not blank; nothing when the list holds
// none. Throws Failure as next_row does.
std::optional<ListHeader> read_list_header(RowReader& r);

// The fault of a row of the ID list read by `r` that is not blank but has an empty ID, or empty:
// its page would be opened with no ID at all.
std::string empty_id_fault(const RowReader& r, const Row& row);

// The fault of a record of the ID list read by `r` whose ID is a number Excel wrote in its
// exponent form ("9,91214E+15"): the ID's own digits are lost.
std::string excel_number_fault(const RowReader& r, const Row& row);

// The header names placeholders resolve against: null when idlistheader is off.
const std::vector<std::string>* header_of(const RunProgress& p);

// The page address of the record `p` works: `url` + ID + `urltail`, the placeholders of both
// filled with the record's values. Throws Failure naming the key and the column.
std::string page_address(const RunSettings& settings, const RunProgress& p, const std::string& id);

// Checks the ID list against the placeholders of `commands` (the command file's rows at
// `command_file`) and of `url` / `urltail`: duplicate header names, names the header lacks,
// every record's row holding every column asked for, and number fields holding numbers in every
// row, and a list whose fields are split by "," or a tab instead of ";". Reads nothing when no
// placeholder is used and idlistheader is off. Throws Failure.
void check_columns(const RunSettings& settings, const std::string& settings_file,
                   const std::vector<Row>& commands);
