/*
 * Reads a command file, checks it and carries out its rows for one record. A single table ties
 * each keyword to its field kinds, its handler or condition, its log entry and its part in a
 * block; both the checks and the run look keywords up there. Reading refuses the file at the first
 * fault, so the run starts with rows already checked. The run then walks the rows in order,
 * follows the blocks, puts in the record's values, calls the handler, writes the entry and calls
 * `after`.
 */
#include "commands/dispatcher.h"

#include "commands/block_commands.h"
#include "commands/blocks.h"
#include "commands/condition_commands.h"
#include "commands/dialog_frame_commands.h"
#include "commands/element_commands.h"
#include "commands/element_wait.h"
#include "commands/keys.h"
#include "commands/nearest.h"
#include "commands/placeholders.h"
#include "commands/row_values.h"
#include "commands/tab_commands.h"
#include "commands/value_commands.h"
#include "commands/whole_number.h"
#include "failure.h"
#include "run/run_log.h"
#include "run/value_file.h"

namespace {

using K = FieldKind;

// Fields were checked against the row's kinds before a handler runs.
long long number(const Row& row, std::size_t i) { return *parse_whole_number(row.fields[i]); }

}  // namespace

// In a handler `r.fields[0]` is the keyword itself, so the first kind listed belongs to
// `r.fields[1]` and to {1} in the entry. The table is static and built once, so pointers to its
// rows stay valid while the program runs. Block rows have no handler: opening rows carry a
// condition instead, and "иначе" and "конецесли" have neither.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table{
      {"выборизсписка", {K::xpath, K::timeout, K::index},
       [](RunState& s, const Row& r) {
         dropdownselect(s, r.fields[1], r.fields[2], r.fields[3]);
         return std::string();
       },
       "выборизсписка: выбран из выпадающего списка пункт с индексом {3} из {1}",
       BlockRole::none, nullptr, kMayNavigate},
      {"чекбоксклик", {K::xpath, K::timeout},
       [](RunState& s, const Row& r) {
         checkboxclick(s, r.fields[1], r.fields[2]);
         return std::string();
       },
       "чекбоксклик: клик по чекбоксу {1}",
       BlockRole::none, nullptr, kMayNavigate},
      {"получитьзначение", {K::xpath, K::timeout},
       [](RunState& s, const Row& r) { return gettextvalue(s, r.fields[1], r.fields[2]); },
       "получитьзначение: получено значение: {r} из {1}"},
      {"получитьзначениеатрибута", {K::xpath, K::timeout},
       [](RunState& s, const Row& r) { return getvalue(s, r.fields[1], r.fields[2]); },
       "получитьзначениеатрибута: получено значение: {r} из {1}"},
      {"заполнитьзначение", {K::xpath, K::timeout, K::text},
       [](RunState& s, const Row& r) {
         changeedit(s, r.fields[1], r.fields[2], r.fields[3]);
         return std::string();
       },
       "заполнитьзначение: заполнен {1} значением {3}"},
      {"жмемкнопку", {K::xpath, K::timeout},
       [](RunState& s, const Row& r) {
         buttonclick(s, r.fields[1], r.fields[2]);
         return std::string();
       },
       "жмемкнопку: клик по {1}",
       BlockRole::none, nullptr, kMayNavigate},
      {"датувкалендарь", {K::xpath, K::timeout, K::text},
       [](RunState& s, const Row& r) {
         datepickerselectdate(s, r.fields[1], r.fields[2], r.fields[3]);
         return std::string();
       },
       "датувкалендарь: устанавливаем в {1} значение даты {3}"},
      {"значениястолбцовтаблицы", {K::xpath, K::xpath, K::timeout, K::whole},
       [](RunState& s, const Row& r) {
         // The entry of this row is empty, so do_commands writes none for it.
         getallcolumnvaluefromtable(s, r.fields[1], r.fields[2], r.fields[3], r.fields[4]);
         return std::string();
       },
       ""},
      {"прокрутимдоэлемента", {K::xpath, K::timeout},
       [](RunState& s, const Row& r) {
         scrolltoelement(s, r.fields[1], r.fields[2]);
         return std::string();
       },
       "прокрутимдоэлемента: прокрутили до элемента {1}"},
      {"перейдемнавкладку", {K::pause, K::whole},
       [](RunState& s, const Row& r) {
         gotoTab(s, number(r, 1), number(r, 2));
         return std::string();
       },
       "перейдемнавкладку: перешли на вкладку {2}",
       BlockRole::none, nullptr, kMayNavigate},
      {"закроемвкладку", {K::pause, K::whole},
       [](RunState& s, const Row& r) {
         closeTab(s, number(r, 1), number(r, 2));
         return std::string();
       },
       "закроемвкладку: закрыли на вкладку {2}",
       BlockRole::none, nullptr, kMayNavigate},
      {"спим", {K::pause},
       [](RunState& s, const Row& r) {
         sleep(s, number(r, 1));
         return std::string();
       },
       "спим: поспали {1}"},
      {"задатьзначение", {K::xpath, K::timeout, K::text},
       [](RunState& s, const Row& r) {
         sendtoedit(s, r.fields[1], r.fields[2], r.fields[3]);
         return std::string();
       },
       "задатьзначение: заполнен {1} значением {3}"},
      // The "c" before "параметрами" is a Latin c in this entry and the next: operators' log
      // filters look for it.
      {"блокциклсписокидата", {K::timeout, K::xpath, K::xpath, K::xpath, K::text},
       [](RunState& s, const Row& r) {
         // The time-out comes first in this row, which is why the entry starts at {2}. Five fields
         // are the most a row has, and {5} is the highest number info_entry replaces; a longer row
         // would need that limit raised.
         blockcycledropdownandedit(s, r.fields[1], r.fields[2], r.fields[3], r.fields[4],
                                   r.fields[5]);
         return std::string();
       },
       "блокциклсписокидата: c параметрами {2}, {3}, {4}, {5}",
       BlockRole::none, nullptr, kMayNavigate},
      {"двойнойклик", {K::xpath, K::timeout},
       [](RunState& s, const Row& r) {
         buttonDoubleclick(s, r.fields[1], r.fields[2]);
         return std::string();
       },
       "двойнойклик: c параметрами {1}",
       BlockRole::none, nullptr, kMayNavigate},
      {"подтвердимдиалог", {K::timeout},
       [](RunState& s, const Row& r) { return acceptdialog(s, r.fields[1]); },
       "подтвердимдиалог: подтвердили диалог с текстом {r}",
       BlockRole::none, nullptr, kMayNavigate},
      {"отклонимдиалог", {K::timeout},
       [](RunState& s, const Row& r) { return dismissdialog(s, r.fields[1]); },
       "отклонимдиалог: отклонили диалог с текстом {r}"},
      {"перейдемвофрейм", {K::xpath, K::timeout},
       [](RunState& s, const Row& r) {
         gotoFrame(s, r.fields[1], r.fields[2]);
         return std::string();
       },
       "перейдемвофрейм: перешли во фрейм {1}"},
      {"вернемсяизфрейма", {},
       [](RunState& s, const Row&) {
         leaveFrame(s);
         return std::string();
       },
       "вернемсяизфрейма: вернулись из фрейма в документ страницы"},
      {"еслиесть", {K::xpath, K::timeout}, nullptr, "", BlockRole::opens,
       [](RunState& s, const Row& r) { return ifexists(s, r.fields[1], r.fields[2]); }},
      {"еслинет", {K::xpath, K::timeout}, nullptr, "", BlockRole::opens,
       [](RunState& s, const Row& r) { return ifnotexists(s, r.fields[1], r.fields[2]); }},
      {"еслиравно", {K::text, K::text}, nullptr, "", BlockRole::opens,
       [](RunState& s, const Row& r) { return ifequal(s, r.fields[1], r.fields[2]); }},
      {kOtherwise, {}, nullptr, "", BlockRole::otherwise},
      {kEndIf, {}, nullptr, "", BlockRole::closes},
      {kRecordFault, {K::text},
       [](RunState& s, const Row& r) -> std::string { recordfault(s, r.fields[1]); },
       ""},
      // Rows added later stand after the others: a mistyped keyword that is as near to one of
      // them as to an older one is still offered the older one.
      {"еслисодержит", {K::text, K::text}, nullptr, "", BlockRole::opens,
       [](RunState& s, const Row& r) { return ifcontains(s, r.fields[1], r.fields[2]); }},
      {"ждатьисчезновения", {K::xpath, K::timeout},
       [](RunState& s, const Row& r) {
         waitforgone(s, r.fields[1], r.fields[2]);
         return std::string();
       },
       "ждатьисчезновения: дождались исчезновения {1}"},
      {"нажатьклавишу", {K::xpath, K::timeout, K::key},
       [](RunState& s, const Row& r) {
         presskey(s, r.fields[1], r.fields[2], r.fields[3]);
         return std::string();
       },
       "нажатьклавишу: нажата клавиша {3} в {1}", BlockRole::none, nullptr, kMayNavigate},
      {"выборизспискапотексту", {K::xpath, K::timeout, K::text},
       [](RunState& s, const Row& r) {
         // Returns the handler's own result, which the entry shows as {r}, instead of the text the
         // row asked for.
         return dropdownselectbytext(s, r.fields[1], r.fields[2], r.fields[3]);
       },
       "выборизспискапотексту: выбран из выпадающего списка пункт «{r}» из {1}", BlockRole::none,
       nullptr, kMayNavigate},
  };
  return table;
}

// The comparison is exact, case included: "Иначе" is not found and ends up as an unknown command
// with "иначе" offered.
const CommandSpec* find_command(const std::string& keyword) {
  for (const auto& keyword_row : command_table())
    if (keyword == keyword_row.keyword) return &keyword_row;
  return nullptr;
}

// Fills the entry's template: "жмемкнопку: клик по {1}" with the row "жмемкнопку;//a;1" gives
// "жмемкнопку: клик по //a". The scan runs over the template alone, so braces inside a field's
// value are copied as they are and not replaced again.
std::string info_entry(const CommandSpec& keyword_row, const Row& row, const std::string& result) {
  std::string out;
  for (const char* p = keyword_row.info; *p; ++p) {
    // `p[1]` is tested before `p[2]` is read, so a "{" at the very end of the template does not
    // lead past its terminator.
    if (p[0] == '{' && p[1] && p[2] == '}') {
      if (p[1] == 'r') {
        out += result;
        // Two steps here and one by the loop pass over the three characters of "{r}".
        p += 2;
        continue;
      }
      if (p[1] >= '1' && p[1] <= '5') {
        const std::size_t i = static_cast<std::size_t>(p[1] - '0');
        // A number beyond the row's fields puts in nothing, but its braces are still left out of
        // the entry.
        if (i < row.fields.size()) out += row.fields[i];
        p += 2;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

namespace {

std::string where(const std::string& file, const Row& row) {
  return "Файл команд «" + file + "», строка " + std::to_string(row.line);
}

// Callers rule out an empty keyword first; an empty one would simply give false.
bool is_comment(const std::string& keyword) { return keyword[0] == '#' || keyword[0] == '/'; }

// "жмемкнопку;//button[@id='save'];5 (строка 4 файла команд)": the row as the file has it, which
// a stop at once names when the row's request was sent already.
std::string step_name(const Row& row) {
  std::string fields;
  for (const std::string& field : row.fields) fields += value_field(field);
  // Each field brings its separator along, so the last one is taken off. The test is needed
  // because pop_back on an empty string is undefined.
  if (!fields.empty()) fields.pop_back();
  return fields + " (строка " + std::to_string(row.line) + " файла команд)";
}

// A first field that is no keyword: most often a keyword mistyped, or a comment whose "#" is
// not the row's first character. Skipping it would end the run "without critical errors" with
// the command never carried out.
std::string unknown_keyword_fault(const std::string& file, const Row& row) {
  std::vector<std::string> keywords;
  for (const auto& keyword_row : command_table()) keywords.push_back(keyword_row.keyword);
  // An empty answer means no keyword is near enough, and the message then leaves the suggestion
  // out.
  const std::string near = nearest_word(row.fields[0], keywords);
  return where(file, row) + ": неизвестная команда «" + row.fields[0] + "»" +
         (near.empty() ? "" : "; может быть, имелась в виду «" + near + "»?") +
         " Строка-комментарий начинается с «#» или «/» в самом начале строки";
}

// Returns the first fault from left to right, or an empty string. `written` is the row before the
// record's values were put in; when it is given, `row` holds the values, and the two must have the
// same fields in the same places.
std::string field_fault(const std::string& file, const Row& row, const CommandSpec& keyword_row,
                        const Row* written, const std::vector<std::string>* header) {
  // The keyword is not counted, so "еслиесть;//a" gives 1 where 2 are needed. The row must not be
  // empty, or the unsigned subtraction would wrap; command_row_fault returns before calling here
  // in that case.
  const std::size_t given = row.fields.size() - 1;
  // Only a shortage is a fault here. Extra fields on block rows and on "ошибказаписи" are reported
  // by block_fault.
  if (given < keyword_row.fields.size())
    return where(file, row) + ": команде «" + keyword_row.keyword + "» нужно полей: " +
           std::to_string(keyword_row.fields.size()) + ", указано: " + std::to_string(given);
  for (std::size_t i = 0; i < keyword_row.fields.size(); ++i) {
    const std::string& field = row.fields[i + 1];
    // A value from the list: the operator mends the column, so the fault names it.
    const std::string& as_written = written ? written->fields[i + 1] : field;
    // With no value put in, this is just the field in quotes. Otherwise it shows the field as
    // written, then its value, then the columns it came from.
    const std::string shown = as_written == field ? "«" + field + "»"
                                                  : "«" + as_written + "» = «" + field + "», " +
                                                        columns_used(as_written, header);
    const std::string named = where(file, row) + ": в команде «" + keyword_row.keyword + "» поле " +
                              std::to_string(i + 1) + " (" + shown + ")";
    // Text, XPath and index fields are passed without a check. There is no default branch, so a
    // new kind needs a case of its own or it goes unchecked.
    switch (keyword_row.fields[i]) {
      case K::text:
      case K::xpath:
      case K::index:
        break;
      case K::timeout:
        // A record's own value is checked once it is put in (check_columns, row_with_values).
        if (has_placeholders(field)) break;
        // Left to the element wait, "5с" would fail as a time-out on every page.
        if (!parse_timeout(field))
          return named + " должно быть числом секунд (дробная часть через точку: 0.5)";
        break;
      case K::key:
        if (has_placeholders(field)) break;
        // Found only on the page, a misspelt key would fail every record the same way.
        if (!key_codes(field)) return named + ": " + unknown_key_fault(field);
        break;
      case K::pause:
      case K::whole: {
        if (has_placeholders(field)) break;
        const auto value = parse_whole_number(field);
        if (!value) return named + " должно быть целым числом";
        // Only a pause refuses a negative number; a `whole` field of -1 passes this check.
        if (keyword_row.fields[i] == K::pause && *value < 0)
          return as_written == field ? where(file, row) + ": в команде «" + keyword_row.keyword +
                                           "» пауза " + field + " отрицательна"
                                     : named + " — пауза отрицательна";
        break;
      }
    }
  }
  return "";
}

// Closes the reader however the reading ends.
struct ClosingReader {
  RowReader reader;
  ~ClosingReader() { close_rows(reader); }
};

}  // namespace

std::string command_row_fault(const std::string& file, const Row& row, const Row* written,
                              const std::vector<std::string>* header) {
  // Rows without a keyword and comments have no fault. The order matters: the first two tests make
  // sure there is a first character for is_comment to look at.
  if (row.fields.empty() || row.fields[0].empty() || is_comment(row.fields[0])) return "";
  const CommandSpec* keyword_row = find_command(row.fields[0]);
  if (!keyword_row) return unknown_keyword_fault(file, row);
  return field_fault(file, row, *keyword_row, written, header);
}

std::vector<Row> read_command_file(const std::string& path) {
  // Declared outside the try, so the destructor also runs when open_rows throws; close_rows then
  // gets a reader that was never opened and has to accept it.
  ClosingReader file;
  try {
    file.reader = open_rows(path);
  } catch (const Failure& e) {
    throw Failure(std::string("Не удалось открыть файл команд: ") + e.what());
  }
  std::vector<Row> rows;
  Row row;
  for (;;) {
    try {
      // Reading errors get a prefix of their own, while the row faults below are thrown as worded,
      // since they already name the file and line.
      if (!next_row(file.reader, row)) break;
    } catch (const Failure& e) {
      throw Failure(std::string("Файл команд: ") + e.what());
    }
    const std::string fault = command_row_fault(path, row);
    if (!fault.empty()) throw Failure(fault);
    // Comments are dropped here, after the check. Rows with an empty first field are kept, so that
    // do_commands can log them as skipped.
    if (!row.fields.empty() && !row.fields[0].empty() && is_comment(row.fields[0])) continue;
    rows.push_back(std::move(row));
  }
  const BlockFault blocks = block_fault(rows);
  if (!blocks.text.empty()) throw Failure(where(path, rows[blocks.row]) + ": " + blocks.text);
  return rows;
}

// The file is read and checked again on each call, so an edit made between two calls takes effect,
// and a fault in it stops the run.
void do_commands(RunState& state, const std::string& commandlistfile, const AfterCommand& after) {
  std::vector<Row> rows;
  try {
    rows = read_command_file(commandlistfile);
  } catch (const Failure& e) {
    // A file that no longer passes its check is the run's fault, not the record's: every record
    // after it would fail the same way.
    run_stop(kCriticalAlert, e.what());
  }
  // So is a column name the header lacks: it is the same for every record.
  const RunProgress& p = state.position;
  // All rows are checked before the first one runs, those in blocks that may be skipped included,
  // so a wrong column name is met before any command has touched the page.
  for (const Row& row : rows) {
    if (row.fields.empty() || !row_has_placeholders(row)) continue;
    const CommandSpec* keyword_row = find_command(row.fields[0]);
    if (!keyword_row) continue;
    // A null header tells the check that the list has no column names to look in.
    const std::string fault = column_name_fault(commandlistfile, row, *keyword_row,
                                                p.idlistheader ? &p.column_names : nullptr);
    if (!fault.empty()) run_stop(kCriticalAlert, fault);
  }
  // A new walk for each call: no open or skipped block carries over from one record to the next.
  BlockWalk blocks;
  for (const Row& row : rows) {
    const CommandSpec* keyword_row =
        row.fields.empty() || row.fields[0].empty() ? nullptr : find_command(row.fields[0]);
    // The record's own values, put in before the row runs (a condition's too): its entries tell
    // what it did.
    Row filled;
    // Points at the row as written unless `fill` makes a filled copy. `rows` itself is not
    // changed, and `filled` lives as long as this pass of the loop, so the pointer stays good for
    // the handler and for `after`.
    const Row* to_run = &row;
    const auto fill = [&] {
      if (!row_has_placeholders(row)) return;
      filled = filled_row(state, commandlistfile, row, *keyword_row);
      to_run = &filled;
    };
    // Block rows come before the carried_out test because they count even inside a skipped block:
    // otherwise an inner "конецесли" would be taken for the outer block's end.
    if (keyword_row && keyword_row->block != BlockRole::none) {
      // The values are put in and the condition evaluated inside the callback, so a condition
      // nested in a skipped block neither needs its values nor touches the browser. "иначе" and
      // "конецесли" have a null condition, so this relies on `step` calling back for opening rows
      // alone.
      step(blocks, keyword_row->block, [&] {
        const webdriver::StepInHand in_hand(state.browser, step_name(row));
        fill();
        return keyword_row->condition(state, *to_run);
      });
      continue;
    }
    // Tested before filling and logging, so a skipped row leaves no entry and its values are not
    // looked up.
    if (!carried_out(blocks)) continue;
    if (!keyword_row) {
      info(where(commandlistfile, row) + (row.fields.empty() ? ": пустая строка пропущена"
                                                             : ": пустое первое поле, строка пропущена"));
      continue;
    }
    // Lives to the end of this pass, so it covers the filling, the handler, the entry and `after`.
    // It names the row as written, not with the record's values.
    const webdriver::StepInHand in_hand(state.browser, step_name(row));
    fill();
    std::string result;
    try {
      result = keyword_row->handler(state, *to_run);
    } catch (const webdriver::DriverError& e) {
      // The commands that catch nothing (tabs, pauses): the driver's text does not say which
      // command met it.
      throw Failure(std::string(keyword_row->keyword) + ": " + e.what());
    }
    // Written once the handler has returned, so the entry stands for a command that was carried
    // out; one that throws leaves none. The filled row is used, so the log shows the record's
    // values.
    if (*keyword_row->info) info(info_entry(*keyword_row, *to_run, result));
    // Reached by ordinary commands alone, after their entry: block rows and rows with an empty
    // first field have left this pass earlier. An empty `after` is allowed.
    if (after) after(*to_run, *keyword_row);
  }
}
