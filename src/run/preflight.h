#pragma once
// The checks made once the settings are read and before the driver is started, of what would
// otherwise fail on a record's page or with the browser already up. Each throws Failure with a
// message that names the file, the line or key, and the fault.

#include <string>

#include "run/settings.h"

// The fault of a `url`, `urltail` or `loginurl` value that holds a blank followed by "#" or ";":
// a comment meant to stand after the value, which the settings rules take into it. Empty when
// there is none.
std::string url_comment_fault(const RunSettings& settings, const std::string& file_name);

// The IDs in the list at `path`: its rows that are not blank, every row read by the rules of the
// page loop; with `header`, the first of them names the columns and is none.
long long count_ids(const std::string& path, bool header = false);

// All the checks, in order: the settings from `settings_file`, the ID list, and, when the list
// holds an ID, the command file and the list's columns its placeholders use. Returns the count
// of IDs.
long long check_before_start(const RunSettings& settings, const std::string& settings_file);
