#pragma once
// The run report's words and numbers as Russian writes them, and the escapes that keep what
// comes from outside (IDs, values, file names) inert inside the page.

#include <string>
#include <string_view>

// `text` made safe inside an element or a quoted attribute: & < > " ' become references,
// malformed UTF-8 and control characters other than tab and line ends become "?".
std::string html_escape(std::string_view text);

// A file name as a relative URL: every byte outside A-Z a-z 0-9 - . _ ~ is percent-encoded, "/"
// and ":" included, so that no name can reach a folder or a scheme of its own.
std::string url_escape(std::string_view name);

// `value` with `places` decimals and `point` between, whatever the locale.
std::string decimal(double value, int places, char point);

// Seconds with two decimals and a decimal comma, "1,23 с"; no locale involved.
std::string seconds_text(double seconds);

// A count as Russian prints it: "9999", "10 000" (no-break spaces; four digits stay together).
std::string count_text(long long n);

// A run's length: "42,5 с" under a minute, else whole hours, minutes and seconds.
std::string duration_text(double seconds);

// The three forms a Russian word takes after a number: "1 запись", "2 записи", "5 записей".
struct PluralForms {
  const char* one;
  const char* few;
  const char* many;
};

// The form that goes with `n`: one for 1, 21, 101; few for 2-4, 22-24; many for 0, 5-20, 11-14,
// 111-114 and the rest. The sign does not count.
const char* plural(long long n, const PluralForms& forms);

// "2 записи": the count and its word, with a no-break space between.
std::string count_with(long long n, const PluralForms& forms);
