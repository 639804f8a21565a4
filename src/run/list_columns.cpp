#include "run/list_columns.h"

#include "commands/placeholders.h"

std::optional<ListHeader> read_list_header(RowReader& r) {
  Row row;
  while (next_row(r, row)) {
    if (row.fields.empty()) continue;
    ListHeader header;
    header.names = header_names(row.fields);
    header.end = r.consumed + r.pos;
    header.line = row.line;
    return header;
  }
  return std::nullopt;
}

const std::vector<std::string>* header_of(const RunProgress& p) {
  return p.idlistheader ? &p.column_names : nullptr;
}
