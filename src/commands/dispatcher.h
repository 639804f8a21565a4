#pragma once
// The command runner and its table of keywords.

#include <functional>
#include <string>
#include <vector>

#include "commands/blocks.h"
#include "commands/row_reader.h"
#include "run/run_state.h"

// How the dispatcher checks a field before the command runs.
enum class FieldKind {
  text,     // handed on as written
  xpath,    // handed on as written; a record's value alone between quotes becomes a literal
  index,    // a list's option index, handed on as written
  timeout,  // seconds, fractions with "."; handed on as written, read by the element wait
  pause,    // whole seconds, not negative
  whole,    // whole number, optionally signed
  key,      // a key's name ("Enter", "Ctrl+A"), handed on as written
};

// One keyword of the command language.
struct CommandSpec {
  const char* keyword;
  std::vector<FieldKind> fields;  // fields 1..N that the command takes
  // Carries the command out; returns the value named by "{r}" in the INFO entry.
  std::string (*handler)(RunState& state, const Row& row);
  // The INFO entry written after success: "{1}".."{5}" stand for the fields as read, "{r}" for
  // the result. Empty for a command that writes its own entry.
  const char* info;
  // A row of a block (blocks.h) is carried out by the block walk, not by `handler`.
  BlockRole block = BlockRole::none;
  // An opening row's condition: writes its one INFO entry, returns whether the block runs.
  bool (*condition)(RunState& state, const Row& row) = nullptr;
  // The command may take the browser to another page (a click, a confirmed dialog, another tab).
  bool may_navigate = false;
};

inline constexpr bool kMayNavigate = true;

// Called after each row whose command was carried out, with the row as it ran and its keyword's
// row; what it throws leaves do_commands.
using AfterCommand = std::function<void(const Row& row, const CommandSpec& keyword_row)>;

const std::vector<CommandSpec>& command_table();

// The keyword's row, or null.
const CommandSpec* find_command(const std::string& keyword);

// The INFO entry of `keyword_row` for `row` and `result`.
std::string info_entry(const CommandSpec& keyword_row, const Row& row, const std::string& result);

// The fault that keeps `row` of the command file `file` from running as written, or empty: a
// first field that is neither a keyword nor a comment, too few fields, a field of the wrong kind.
// Blank rows and rows with an empty first field are not faults; they are skipped with an entry.
// With `written`, `row` holds a record's values and `written` is the row as the file writes it:
// a field that took a value is named with its placeholders and the columns they use (`header`).
std::string command_row_fault(const std::string& file, const Row& row, const Row* written = nullptr,
                              const std::vector<std::string>* header = nullptr);

// Reads the whole command file at `path` and checks every row by command_row_fault. Returns the
// rows to carry out, blank ones included (comments are left out). Throws Failure with the first
// fault, naming the file and the line; the blocks' faults (block_fault) come after the rows'.
std::vector<Row> read_command_file(const std::string& path);

// Carries out the command file at `commandlistfile` on the page that is open. Every row is
// checked before the first one runs, so a file edited into a bad state stops the run before the
// page is touched.
void do_commands(RunState& state, const std::string& commandlistfile,
                 const AfterCommand& after = nullptr);
