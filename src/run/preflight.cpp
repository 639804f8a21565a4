#include "run/preflight.h"

#include "commands/dispatcher.h"
#include "commands/row_reader.h"
#include "failure.h"
#include "run/list_columns.h"

std::string url_comment_fault(const RunSettings& settings, const std::string& file_name) {
  const struct {
    const char* key;
    const std::string& value;
  } keys[] = {{"url", settings.main_url},
              {"urltail", settings.main_url_tail},
              {"loginurl", settings.loginURL}};
  for (const auto& k : keys) {
    for (std::size_t i = 0; i + 1 < k.value.size(); ++i) {
      const char c = k.value[i], next = k.value[i + 1];
      if ((c == ' ' || c == '\t') && (next == '#' || next == ';'))
        return "Ошибка в файле настроек " + file_name + ": значение ключа " + k.key +
               " в секции [Settings] «" + k.value + "» содержит «" + std::string(1, next) +
               "» после пробела. Комментарий после значения стал бы частью адреса: напишите его "
               "на отдельной строке, начиная с # или ;";
    }
  }
  return "";
}

long long count_ids(const std::string& path, bool header) {
  RowReader ids;
  try {
    ids = open_rows(path);
  } catch (const Failure& e) {
    throw Failure(std::string("Не удалось открыть список ID: ") + e.what());
  }
  long long count = 0;
  Row row;
  try {
    if (header) read_list_header(ids);
    while (next_row(ids, row)) {
      if (is_blank_row(row)) continue;
      std::string fault = empty_id_fault(ids, row);
      if (fault.empty()) fault = excel_number_fault(ids, row);
      if (!fault.empty()) throw Failure(fault);
      ++count;
    }
  } catch (const Failure& e) {
    close_rows(ids);
    throw Failure(std::string("Список ID: ") + e.what());
  }
  close_rows(ids);
  return count;
}

long long check_before_start(const RunSettings& settings, const std::string& settings_file) {
  const std::string fault = url_comment_fault(settings, settings_file);
  if (!fault.empty()) throw Failure(fault);
  const long long ids = count_ids(settings.idlist, settings.idlistheader);
  // With no ID the command file is never read, so it cannot stop the run either.
  if (ids > 0) check_columns(settings, settings_file, read_command_file(settings.commandfile));
  return ids;
}
