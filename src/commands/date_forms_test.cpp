/*
 * Runs date_forms over two tables: texts that must give the three forms, and texts that must give
 * nothing. The first compares each form separately, since a time empties `date` and `month` but
 * not `datetime_local`. The second covers wrong shapes as well as well-shaped texts naming no real
 * day or hour.
 */
#include "commands/date_forms.h"

#include <gtest/gtest.h>

namespace {

TEST(DateForms, DatesGiveEachFieldItsOwnForm) {
  const struct {
    const char* text;
    const char* date;
    const char* month;
    const char* datetime_local;
  } cases[] = {
      {"02.03.2025", "2025-03-02", "2025-03", "2025-03-02T00:00"},
      {"2.3.2025", "2025-03-02", "2025-03", "2025-03-02T00:00"},
      {"2025-03-02", "2025-03-02", "2025-03", "2025-03-02T00:00"},
      {"  02.03.2025\t", "2025-03-02", "2025-03", "2025-03-02T00:00"},
      {"29.02.2024", "2024-02-29", "2024-02", "2024-02-29T00:00"},
      {"31.12.0999", "0999-12-31", "0999-12", "0999-12-31T00:00"},
      // A time only a datetime-local field can hold.
      {"02.03.2025 14:30", "", "", "2025-03-02T14:30"},
      {"2.3.2025 9:05", "", "", "2025-03-02T09:05"},
      {"2025-03-02T14:30", "", "", "2025-03-02T14:30"},
      {"2025-03-02 23:59", "", "", "2025-03-02T23:59"},
  };
  for (const auto& c : cases) {
    const auto forms = date_forms(c.text);
    // ASSERT, because the lines below dereference the optional, which is undefined when it is
    // empty; the test stops at this case.
    ASSERT_TRUE(forms.has_value()) << c.text;
    EXPECT_EQ(forms->date, c.date) << c.text;
    EXPECT_EQ(forms->month, c.month) << c.text;
    EXPECT_EQ(forms->datetime_local, c.datetime_local) << c.text;
  }
}

TEST(DateForms, TextsThatAreNoDateGiveNone) {
  const char* cases[] = {
      "",
      "   ",
      "завтра",
      "02.03.25",        // a two-digit year
      "002.03.2025",
      "02/03/2025",
      "02.03.2025г",
      "31.04.2025",      // April has 30 days
      "29.02.2025",      // not a leap year
      "29.02.1900",
      "00.03.2025",
      "02.13.2025",
      "02.00.2025",
      "2025-3-2",
      "2025-03-02T",
      "2025-03-02T24:00",
      "2025-03-02T12:60",
      "02.03.2025T14:30",  // "T" only in the year-month-day form
      "02.03.2025 14",
      "02.03.2025 14:30:15",
      "0000-01-01",
      "2025-03",
      "03.2025",
  };
  // The loop goes on after a failure, so each text wrongly accepted is printed.
  for (const char* text : cases) EXPECT_FALSE(date_forms(text).has_value()) << text;
}

}  // namespace
