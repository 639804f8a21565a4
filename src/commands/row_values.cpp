/*
 * Turns a command row with placeholders into one that can run for a single record of the ID list,
 * and words whatever prevents that as fault text. fill_row substitutes field by field in a copy,
 * returns at the first fault and finally has the whole result checked by command_row_fault.
 * filled_row feeds it the current record from state.position and hands a fault to critical_stop.
 * column_name_fault needs no record values, only the header, and fill_row also uses it to word
 * faults in column names.
 */
#include "commands/row_values.h"

#include "commands/placeholders.h"
#include "failure.h"

namespace {

// The option indexes the list can write: "0", "1", … ("01" matches no option).
bool is_option_index(const std::string& value) {
  return !value.empty() && value.find_first_not_of("0123456789") == std::string::npos &&
         (value == "0" || value[0] != '0');
}

}  // namespace

bool row_has_placeholders(const Row& row) {
  // Field 0 is the keyword, which fill_row never fills, so a placeholder there does not count.
  for (std::size_t i = 1; i < row.fields.size(); ++i)
    if (has_placeholders(row.fields[i])) return true;
  return false;
}

std::string missing_column_text(std::size_t list_line, const std::string& fault,
                                const std::string& needed_by) {
  return "строка " + std::to_string(list_line) + " списка ID: " + fault + ", а его требует " +
         needed_by;
}

std::string column_name_fault(const std::string& file, const Row& row,
                              const CommandSpec& keyword_row,
                              const std::vector<std::string>* header) {
  // keyword_row.fields has no entry for the keyword, so entry i describes row field i + 1. The
  // shorter side ends the loop: with two entries and a row of four fields, row fields 1 and 2 are
  // looked at and field 3 is not. Writing i + 1 < size() also keeps an empty row from wrapping an
  // unsigned subtraction.
  for (std::size_t i = 0; i < keyword_row.fields.size() && i + 1 < row.fields.size(); ++i)
    for (const FieldPiece& piece : parse_field(row.fields[i + 1], false)) {
      if (!piece.placeholder) continue;
      const ColumnRef ref = column_of(piece.text, header);
      if (!ref.column)
        return "Файл команд «" + file + "», строка " + std::to_string(row.line) + ": " + ref.fault;
    }
  return "";
}

FilledRow fill_row(const std::string& file, const Row& row, const CommandSpec& keyword_row,
                   const std::vector<std::string>& fields, const std::vector<std::string>* header,
                   std::size_t list_line) {
  // The values go into a copy; `row` keeps its placeholders for the messages and for
  // command_row_fault below.
  FilledRow out{row, ""};
  const std::string in_list = "строка " + std::to_string(list_line) + " списка ID: ";
  for (std::size_t i = 0; i < keyword_row.fields.size() && i + 1 < row.fields.size(); ++i) {
    const std::string& field = row.fields[i + 1];
    if (!has_placeholders(field)) continue;
    const FilledField filled =
        fill_pieces(parse_field(field, keyword_row.fields[i] == FieldKind::xpath), fields, header);
    const std::string needed_by = "строка " + std::to_string(row.line) + " файла команд «" + file +
                                  "» (поле " + std::to_string(i + 1) + ")";
    switch (filled.fault) {
      case FillFault::none:
        break;
      case FillFault::name:
        // The same for every record: the command file's fault, not this line's.
        out.fault = column_name_fault(file, row, keyword_row, header);
        return out;
      case FillFault::missing:
        out.fault = missing_column_text(list_line, filled.reason, needed_by);
        return out;
      case FillFault::bare:
      case FillFault::unclosed:
        out.fault = in_list + fill_fault_text(filled, "строка " + std::to_string(row.line) +
                                                          " файла команд «" + file + "», поле " +
                                                          std::to_string(i + 1));
        return out;
    }
    out.row.fields[i + 1] = filled.text;
    // This can be checked only once the value is in: "2" passes, while "02", "-1" and an empty
    // value are faults. Fields without placeholders were skipped above and do not get here.
    if (keyword_row.fields[i] == FieldKind::index && !is_option_index(out.row.fields[i + 1])) {
      out.fault = in_list + "Файл команд «" + file + "», строка " + std::to_string(row.line) +
                  ": в команде «" + keyword_row.keyword + "» поле " + std::to_string(i + 1) +
                  " («" + field + "» = «" + out.row.fields[i + 1] +
                  "») должно быть номером пункта списка: 0, 1, 2…";
      return out;
    }
  }
  // Runs even when nothing was substituted, and sees the filled row beside the one it came from.
  const std::string fault = command_row_fault(file, out.row, &row, header);
  if (!fault.empty()) out.fault = in_list + fault;
  return out;
}

Row filled_row(RunState& state, const std::string& file, const Row& row,
               const CommandSpec& keyword_row) {
  const RunProgress& p = state.position;
  // A list without a header is passed as null, not as an empty set of names.
  FilledRow filled = fill_row(file, row, keyword_row, p.row_fields,
                              p.idlistheader ? &p.column_names : nullptr, p.row_line);
  if (!filled.fault.empty()) critical_stop(state, kCriticalAlert, filled.fault);
  return std::move(filled.row);
}
