#pragma once
// Rows that run only when a condition holds: the shape of a command file's blocks (checked
// before a row runs) and the walk through them while the rows are carried out.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "commands/row_reader.h"

// What a keyword does to the blocks of a command file.
enum class BlockRole {
  none,   // an ordinary command
  opens,  // a condition: the rows up to its "конецесли" run only when it holds
  otherwise,  // "иначе": the rows after it, up to "конецесли", run when the condition did not
  closes,  // "конецесли"
};

inline const char* const kOtherwise = "иначе";
inline const char* const kEndIf = "конецесли";

// A fault of a command file's blocks: the index of the row it names, and what is wrong there.
struct BlockFault {
  std::size_t row = 0;
  std::string text;
};

// The first fault of the blocks of `rows` in file order, or none (an empty text): a block with
// no "конецесли", a "конецесли" or "иначе" with no open block, a second "иначе" in one block,
// a block row or "ошибказаписи" with more fields than its keyword takes (empty ones at the end
// pass: a spreadsheet saves every row with as many fields as its longest). The rows' keywords
// were checked against the keyword table already.
BlockFault block_fault(const std::vector<Row>& rows);

// Where the carrying out of one page's rows stands among the blocks.
struct BlockWalk {
  struct Open {
    bool outer_runs = true;  // the block's own row was reached by rows that run
    bool holds = true;       // its condition held
    bool otherwise = false;  // its "иначе" has been passed
  };
  std::vector<Open> open;  // innermost last
};

// Whether a row met now is carried out.
bool carried_out(const BlockWalk& walk);

// Moves the walk past a block row of `role`. `decide` is asked for an opening row's condition
// only when the row is carried out: a condition inside a block that does not run is not looked
// at and writes nothing. The rows were checked by block_fault, so every role comes in its place.
void step(BlockWalk& walk, BlockRole role, const std::function<bool()>& decide);
