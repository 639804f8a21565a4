#pragma once
// The command runner and its table of keywords.

#include <string>
#include <vector>

#include "commands/row_reader.h"
#include "run/run_state.h"

// How the dispatcher checks a field before the command runs.
enum class FieldKind {
  text,   // handed on as written
  pause,  // whole seconds, not negative
  whole,  // whole number, optionally signed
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
};

const std::vector<CommandSpec>& command_table();

// The keyword's row, or null.
const CommandSpec* find_command(const std::string& keyword);

// The INFO entry of `keyword_row` for `row` and `result`.
std::string info_entry(const CommandSpec& keyword_row, const Row& row, const std::string& result);

// Carries out the command file at `commandlistfile` on the page that is open.
void do_commands(RunState& state, const std::string& commandlistfile);
