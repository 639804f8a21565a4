#pragma once
// A record's own values in the command file: "{{N}}" stands for column N of the record's row in
// the ID list (counted from 1, the ID being 1), "{{Name}}" for the column the list's header row
// names. "{{{{" is a literal "{{". In an XPath, a placeholder alone between a pair of quotes
// becomes an XPath string literal of the value, quotes and all.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A field split into its fixed text and its placeholders.
struct FieldPiece {
  std::string text;  // the fixed text; for a placeholder, its name with blanks trimmed
  bool placeholder = false;
  bool xpath_literal = false;  // stood alone between quotes in an XPath: becomes a string literal
  std::string written;         // a placeholder as the field writes it, quotes included
};

// Splits `field` into pieces; `xpath` says whether the field is an XPath, where quotes count.
std::vector<FieldPiece> parse_field(const std::string& field, bool xpath);

// Whether `field` holds a placeholder or the literal "{{{{": what parse_field would change.
bool has_placeholders(const std::string& field);

// The column, from 0, that a placeholder's name stands for, or the fault: a number below 1, a
// name with no header row (`header` null), a name the header does not hold (the nearest one
// suggested).
struct ColumnRef {
  std::optional<std::size_t> column;
  std::string fault;
};
ColumnRef column_of(const std::string& name, const std::vector<std::string>* header);

// An XPath expression that selects exactly `value`: '…', "…", or concat(…) when it holds both.
std::string xpath_string_literal(const std::string& value);

// The pieces put together with the values of `fields` (the record's row, the ID first). The
// values go in once and are never read again for placeholders. Throws Failure for a column the
// row does not have or a name that cannot be resolved.
std::string fill_field(const std::vector<FieldPiece>& pieces,
                       const std::vector<std::string>& fields,
                       const std::vector<std::string>* header);

// parse_field and fill_field in one.
std::string substitute(const std::string& field, bool xpath, const std::vector<std::string>& fields,
                       const std::vector<std::string>* header);

// A header row's names as placeholders compare them: blanks at both ends trimmed.
std::vector<std::string> header_names(const std::vector<std::string>& row);
