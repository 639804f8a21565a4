#pragma once
// The file a stopped batch resumes from: the ID list's rows from the stopped one to the end, as
// they stand in the list, so that naming it as `idlistfile` goes on exactly there.

#include <cstdint>
#include <cstdio>
#include <string>

#include "commands/row_reader.h"
#include "run/run_state.h"

// Writes "<stem>_remaining.txt" in the working folder from the row being worked to the end of the
// ID list, and names the file, the row and how many IDs it holds in an INFO entry. A failure gets
// an ERROR entry instead; nothing is thrown.
void save_resume_file(const RunProgress& p);

// How many IDs the rows of `r` hold: a blank row holds none, a row that cannot be read stands for
// one all the same.
std::size_t count_ids(RowReader& r);

// Copies what follows the first `skip` bytes of `from` to `to`. Throws Failure naming the file
// that failed.
void copy_tail(FILE* from, const std::string& from_name, std::uint64_t skip, FILE* to,
               const std::string& to_name);
