#pragma once
// The file a stopped batch resumes from: the ID list's rows from the stopped one to the end, as
// they stand in the list, so that naming it as `idlistfile` goes on exactly there.

#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/row_reader.h"
#include "run/run_state.h"

// Writes "<stem>_remaining.txt" in the working folder from the row being worked to the end of the
// ID list, and names the file, the row and how many IDs it holds in an INFO entry. A failure gets
// an ERROR entry instead; nothing is thrown.
void save_resume_file(const RunProgress& p);

// Rows of the ID list that go into the resume file: bytes [offset, end) of the list.
struct ResumeRows {
  static constexpr std::uint64_t to_the_end = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t offset = 0;
  std::uint64_t end = to_the_end;
  std::size_t line = 0;               // the first row's line
  std::optional<std::string> id;      // the first row's ID, when it is one
  bool unreadable = false;            // the first row is one that could not be read
  bool header = false;  // the list's header row: no ID, yet every file of the list's rows has it
};

// The header row of the list `p` walks, as rows of a file to begin with (idlistheader on).
ResumeRows header_rows(const RunProgress& p);

// A run of several sessions, where more than one row may lack its complete line: writes the
// `rows` (in list order, not overlapping) into "<stem>_remaining.txt" and names the first in the
// INFO entry. Nothing is thrown.
// Returns the file's name and the IDs it holds; an empty name when none was written.
std::pair<std::string, std::size_t> save_resume_file(const std::string& dir,
                                                     const std::string& stem,
                                                     const std::string& idlist,
                                                     std::vector<ResumeRows> rows);

// Where the resume file at `path`, written from `rows` (in list order), begins, for its INFO
// entry: "с ID X (строка N списка ID)" for its first ID, even where the rows begin with the
// list's part not read yet; "с нечитаемой строки N списка ID" for a row that cannot be read.
std::string resume_start(const std::string& path, const std::vector<ResumeRows>& rows);

// Writes the `rows` of the ID list (in list order, not overlapping) into a new file
// "<stem><suffix>" in `dir`, and returns its name without the folder and the IDs it holds.
// Throws Failure.
std::pair<std::string, std::size_t> write_rows_file(const std::string& dir, const std::string& stem,
                                                    const std::string& idlist,
                                                    std::vector<ResumeRows> rows,
                                                    const std::string& suffix);

// How many IDs the rows of `r` hold: a blank row holds none, a row that cannot be read stands for
// one all the same.
std::size_t count_ids(RowReader& r);

// Copies what follows the first `skip` bytes of `from` to `to`. Throws Failure naming the file
// that failed.
void copy_tail(FILE* from, const std::string& from_name, std::uint64_t skip, FILE* to,
               const std::string& to_name);

// Copies the byte ranges `rows` of `from`, in order, to `to`. Throws Failure as copy_tail does.
void copy_ranges(FILE* from, const std::string& from_name, const std::vector<ResumeRows>& rows,
                 FILE* to, const std::string& to_name);
