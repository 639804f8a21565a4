#include "commands/blocks.h"

#include "commands/condition_commands.h"
#include "commands/dispatcher.h"

namespace {

std::string line_of(const Row& row) { return std::to_string(row.line); }

const char* const kNoOpenBlock =
    "» без открытого блока: выше нет незакрытой строки «еслиесть», «еслинет» или «еслиравно»";

// Fields after the ones the keyword takes that hold something.
std::size_t extra_fields(const Row& row, std::size_t takes) {
  std::size_t last = row.fields.size();
  while (last > takes + 1 && row.fields[last - 1].empty()) --last;
  return last > takes + 1 ? last - takes - 1 : 0;
}

}  // namespace

BlockFault block_fault(const std::vector<Row>& rows) {
  struct Open {
    std::size_t row;
    std::size_t otherwise;  // the index of its "иначе", or rows.size() while there is none
  };
  std::vector<Open> open;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    if (row.fields.empty()) continue;
    const CommandSpec* keyword_row = find_command(row.fields[0]);
    if (!keyword_row) continue;
    const std::string keyword = keyword_row->keyword;
    if (keyword_row->block == BlockRole::none && keyword != kRecordFault) continue;
    // An extra field is most often a command written on the condition's row, which would
    // otherwise never run, or a text with a ";" that was meant to be quoted.
    if (const std::size_t extra = extra_fields(row, keyword_row->fields.size()))
      return {i, "в строке «" + keyword +
                     "» лишние поля: нужно полей: " + std::to_string(keyword_row->fields.size()) +
                     ", указано: " + std::to_string(keyword_row->fields.size() + extra) +
                     ". Каждая команда блока пишется на своей строке; текст с «;» берётся в "
                     "двойные кавычки"};
    switch (keyword_row->block) {
      case BlockRole::none:
        break;
      case BlockRole::opens:
        open.push_back({i, rows.size()});
        break;
      case BlockRole::otherwise:
        if (open.empty()) return {i, std::string("«") + kOtherwise + kNoOpenBlock};
        if (open.back().otherwise != rows.size())
          return {i, std::string("второе «") + kOtherwise + "» в блоке строки " +
                         line_of(rows[open.back().row]) + " (первое — в строке " +
                         line_of(rows[open.back().otherwise]) + ")"};
        open.back().otherwise = i;
        break;
      case BlockRole::closes:
        if (open.empty()) return {i, std::string("«") + kEndIf + kNoOpenBlock};
        open.pop_back();
        break;
    }
  }
  if (!open.empty()) {
    // The innermost block that is open names the line nearest to where its end was forgotten.
    const Row& row = rows[open.back().row];
    return {open.back().row,
            "блок «" + row.fields[0] + "» не закрыт: нет строки «" + kEndIf + "» до конца файла"};
  }
  return {};
}

bool carried_out(const BlockWalk& walk) {
  if (walk.open.empty()) return true;
  const BlockWalk::Open& o = walk.open.back();
  return o.outer_runs && o.holds != o.otherwise;
}

void step(BlockWalk& walk, BlockRole role, const std::function<bool()>& decide) {
  switch (role) {
    case BlockRole::none:
      break;
    case BlockRole::opens: {
      const bool runs = carried_out(walk);
      walk.open.push_back({runs, runs && decide(), false});
      break;
    }
    case BlockRole::otherwise:
      if (!walk.open.empty()) walk.open.back().otherwise = true;
      break;
    case BlockRole::closes:
      if (!walk.open.empty()) walk.open.pop_back();
      break;
  }
}
