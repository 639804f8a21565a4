/*
 * Ties the placeholders of the command file and of the two address settings to the columns of the
 * ID list, and refuses a run whose list cannot fill them. check_columns goes from faults of the
 * whole list to faults of single rows: separator, header names, then each record filled once with
 * the result thrown away. The header comes from the same reader that then yields the records, so
 * it has to be read first. page_address fills the address for one record from the fields kept in
 * its RunProgress. The checks of a single ID return their fault as text, empty for none, and leave
 * the throwing to the caller.
 */
#include "run/list_columns.h"

#include "commands/dispatcher.h"
#include "commands/placeholders.h"
#include "commands/row_values.h"
#include "failure.h"

namespace {

// Closes the list on every way out, a return or a thrown Failure alike. When open_rows throws,
// close_rows gets the reader as it was default-built.
struct ClosingReader {
  RowReader reader;
  ~ClosingReader() { close_rows(reader); }
};

// A command row with placeholders, and its keyword's row.
struct UsedRow {
  // Points into the caller's command rows, which must outlive the check.
  const Row* row;
  const CommandSpec* keyword_row;
};

struct UrlKey {
  const char* key;
  const std::string& value;
};

// Two columns of one name would leave "{{Name}}" to chance.
void check_duplicate_names(const ListHeader& header, const std::string& list) {
  // An empty name is no name, so several unnamed columns may stand side by side. The reported
  // numbers count from 1: equal names at i = 1 and j = 2 are columns 2 and 3.
  for (std::size_t i = 0; i < header.names.size(); ++i)
    for (std::size_t j = i + 1; j < header.names.size(); ++j)
      if (!header.names[i].empty() && header.names[i] == header.names[j])
        throw Failure("Список ID «" + list + "», строка " + std::to_string(header.line) +
                      " (строка заголовков): два столбца названы «" + header.names[i] +
                      "» (столбцы " + std::to_string(i + 1) + " и " + std::to_string(j + 1) +
                      "); имена столбцов не должны повторяться");
}

// The faults that hold for every record alike: a column number below 1, a name without a header
// row or one the header lacks.
void check_names(const std::string& field, bool xpath, const std::vector<std::string>* header,
                 const std::string& where) {
  for (const FieldPiece& piece : parse_field(field, xpath)) {
    if (!piece.placeholder) continue;
    const ColumnRef ref = column_of(piece.text, header);
    if (!ref.column) throw Failure(where + ": " + ref.fault);
  }
}

// A list saved with another separator reads as one column: every column after the ID would be
// missing, with no word of why.
void check_separator(const std::string& list) {
  ClosingReader r;
  bool comma = false, tab = false;
  try {
    r.reader = open_rows(list);
    Row row;
    while (next_row(r.reader, row)) {
      if (is_blank_row(row)) continue;
      // One row split by ";" settles the matter, and so does a quoted field that holds one. Commas
      // are then plain text, as in "1;Закрыт,Новый".
      if (row.fields.size() > 1 || row.fields[0].find(';') != std::string::npos) return;
      comma = comma || row.fields[0].find(',') != std::string::npos;
      tab = tab || row.fields[0].find('\t') != std::string::npos;
    }
  } catch (const Failure& e) {
    throw Failure(std::string("Список ID: ") + e.what());
  }
  // A list of bare IDs rightly has one column. It passes here, and a column it lacks is reported
  // by the row check.
  if (!comma && !tab) return;
  throw Failure("Список ID «" + list + "»: ни в одной строке нет «;», но есть " +
                (tab ? "знаки табуляции" : "запятые") + " — похоже, список сохранён с " +
                (tab ? "табуляцией" : "запятыми") +
                " между полями, а поля должны разделяться «;». Сохраните таблицу в Excel как "
                "«CSV (разделители — запятые)» или «CSV UTF-8 (разделитель — запятая)» при "
                "разделителе элементов списка «;» (так на русской Windows: «Панель управления» → "
                "«Региональные стандарты» → «Дополнительные параметры» → «Разделитель элементов "
                "списка»), в LibreOffice Calc — «Текст CSV» с разделителем полей «;»");
}

bool is_digits(const std::string& s, std::size_t from, std::size_t to) {
  // An empty run is no number, so ",5E+3", with nothing before the comma, is not taken for an
  // exponent form.
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Excel's exponent form of a number: digits, a decimal comma or point with digits, "E", a sign
// and digits. The sign is always written, so that codes like "12E45" stay IDs.
bool is_exponent_form(const std::string& id) {
  const std::size_t e = id.find_first_of("Ee");
  // In "9,91214E+15" the "E" is at 7, the sign at 8 and the digits start at 9. "1,2E+" ends right
  // after its sign and stays an ID.
  if (e == std::string::npos || e + 2 >= id.size() || (id[e + 1] != '+' && id[e + 1] != '-'))
    return false;
  if (!is_digits(id, e + 2, id.size())) return false;
  const std::size_t mark = id.find_first_of(",.");
  if (mark == std::string::npos || mark > e) return is_digits(id, 0, e);
  return is_digits(id, 0, mark) && is_digits(id, mark + 1, e);
}

}  // namespace

std::string excel_number_fault(const RowReader& r, const Row& row) {
  if (row.fields.empty() || !is_exponent_form(row.fields[0])) return "";
  return "файл «" + r.name + "», строка " + std::to_string(row.line) + ": ID «" + row.fields[0] +
         "» — число, которое Excel сократил до экспоненциальной записи, и цифры ID потеряны. "
         "В Excel выделите столбец ID, задайте ему формат «Текстовый» («Формат ячеек» → "
         "«Текстовый»), вставьте ID заново из исходных данных и сохраните список снова";
}

std::optional<ListHeader> read_list_header(RowReader& r) {
  Row row;
  while (next_row(r, row)) {
    if (is_blank_row(row)) continue;
    ListHeader header;
    header.names = header_names(row.fields);
    // The reader now stands just past the header, so this offset is also where the rest of the
    // list begins, and the next next_row call goes on from there.
    header.end = r.consumed + r.pos;
    header.line = row.line;
    return header;
  }
  return std::nullopt;
}

std::string empty_id_fault(const RowReader& r, const Row& row) {
  // Blank rows are skipped, not faulted: ";;" gives no fault, ";b" does.
  if (row.fields.empty() || !row.fields[0].empty() || is_blank_row(row)) return "";
  return "файл «" + r.name + "», строка " + std::to_string(row.line) +
         ": ID пуст, а другие поля строки заполнены; первое поле каждой записи — её ID "
         "(строки, где все поля пусты, пропускаются)";
}

// The pointer leads into `p` itself, so it is good only while `p` lives.
const std::vector<std::string>* header_of(const RunProgress& p) {
  return p.idlistheader ? &p.column_names : nullptr;
}

std::string page_address(const RunSettings& settings, const RunProgress& p, const std::string& id) {
  // With no placeholder the parts are joined as they are, and the record's fields are not looked
  // at.
  if (!has_placeholders(settings.main_url) && !has_placeholders(settings.main_url_tail))
    return settings.main_url + id + settings.main_url_tail;
  const auto fill = [&](const std::string& value, const char* key) {
    try {
      return substitute(value, false, p.row_fields, header_of(p));
    } catch (const Failure& e) {
      throw Failure(missing_column_text(p.row_line, e.what(),
                                        std::string("ключ ") + key + " файла настроек"));
    }
  };
  // The ID goes in between the two filled parts untouched, so braces inside an ID are not read as
  // a placeholder.
  return fill(settings.main_url, "url") + id + fill(settings.main_url_tail, "urltail");
}

void check_columns(const RunSettings& settings, const std::string& settings_file,
                   const std::vector<Row>& commands) {
  const UrlKey urls[] = {{"url", settings.main_url}, {"urltail", settings.main_url_tail}};
  bool any = false;
  for (const UrlKey& u : urls) any = any || has_placeholders(u.value);
  std::vector<UsedRow> used;
  for (const Row& row : commands) {
    if (row.fields.empty() || !row_has_placeholders(row)) continue;
    const CommandSpec* keyword_row = find_command(row.fields[0]);
    // Without a keyword row there are no field rules to check against, so such a row is left out
    // here.
    if (keyword_row) used.push_back({&row, keyword_row});
  }
  if (!any && used.empty() && !settings.idlistheader) return;
  // Commas or tabs matter only when some column is asked for. This runs before the names and
  // records are checked, so that a wrongly saved list is reported as such and not as a missing
  // column.
  if (any || !used.empty()) check_separator(settings.idlist);

  ClosingReader list;
  std::optional<ListHeader> header;
  try {
    list.reader = open_rows(settings.idlist);
    if (settings.idlistheader) header = read_list_header(list.reader);
  } catch (const Failure& e) {
    throw Failure(std::string("Список ID: ") + e.what());
  }
  if (header) check_duplicate_names(*header, settings.idlist);
  const std::vector<std::string> none;
  // Null says the list has no header row; an empty vector says one was expected but the list holds
  // no row. The two lead to different faults for a named placeholder.
  const std::vector<std::string>* names =
      settings.idlistheader ? (header ? &header->names : &none) : nullptr;
  for (const UrlKey& u : urls)
    check_names(u.value, false, names,
                "Ошибка в файле настроек " + settings_file + ": значение ключа " + u.key +
                    " в секции [Settings]");
  // Faults that do not depend on a record come first, so they are reported against the command
  // file and not against the first row of the list.
  for (const UsedRow& u : used) {
    const std::string fault =
        column_name_fault(settings.commandfile, *u.row, *u.keyword_row, names);
    if (!fault.empty()) throw Failure(fault);
  }
  // With idlistheader on but no placeholder used, only the header had to be checked.
  if (!any && used.empty()) return;

  Row record;
  // The reader goes on from behind the header if one was read, else from the first row.
  while (next_row(list.reader, record)) {
    if (is_blank_row(record)) continue;
    for (const UrlKey& u : urls) {
      try {
        // Called only for what it throws; the filled text is dropped.
        substitute(u.value, false, record.fields, names);
      } catch (const Failure& e) {
        throw Failure(
            missing_column_text(record.line, e.what(),
                                std::string("ключ ") + u.key + " файла настроек " + settings_file));
      }
    }
    for (const UsedRow& u : used) {
      const FilledRow filled =
          fill_row(settings.commandfile, *u.row, *u.keyword_row, record.fields, names, record.line);
      if (!filled.fault.empty()) throw Failure(filled.fault);
    }
  }
}
