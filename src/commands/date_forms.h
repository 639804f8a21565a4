#pragma once
// The forms a date field of the browser takes, from the date an operator's spreadsheet writes.

#include <optional>
#include <string>

// One date in the form each kind of date field takes: `date` "2025-03-02", `month` "2025-03",
// `datetime_local` "2025-03-02T00:00". A form the text cannot give (a time for a date field)
// is empty.
struct DateForms {
  std::string date;
  std::string month;
  std::string datetime_local;
};

// The forms of `text`: day.month.year ("02.03.2025", "2.3.2025") or year-month-day
// ("2025-03-02"), a four-digit year, blanks at both ends allowed, optionally followed by a time
// "HH:MM" (after a blank, or after "T" in the year-month-day form), which only a datetime-local
// field can hold. Empty when `text` is no real date in these forms.
std::optional<DateForms> date_forms(const std::string& text);
