#pragma once
// A record's own values in the command file: "{{N}}" stands for column N of the record's row in
// the ID list (counted from 1, the ID being 1), "{{Name}}" for the column the list's header row
// names. "{{{{" is a literal "{{". In an XPath a value never changes what the expression selects
// by: inside a string literal it becomes part of that literal, whatever quotes it holds, and
// outside any literal it may only be a whole number or a plain name.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Where in its field a piece stands, which says how a value goes in there.
enum class Spot {
  plain,         // a field that is no XPath: the value as it is
  bare,          // an XPath outside any string literal: a whole number or a plain name only
  in_string,     // an XPath string literal with other text: the literal is written anew
  whole_string,  // alone between a pair of quotes: becomes a string literal of the value
};

// A field split into its fixed text and its placeholders.
struct FieldPiece {
  std::string text;  // the fixed text; for a placeholder, its name with blanks trimmed
  bool placeholder = false;
  Spot spot = Spot::plain;
  char quote = 0;           // in_string: the quote of the literal
  std::size_t literal = 0;  // in_string: which literal of the field, from 1
  bool closed = false;      // in_string: the literal's closing quote is in the field
  std::string written;      // a placeholder as the field writes it, quotes included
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

// What keeps a field from being filled.
enum class FillFault {
  none,
  name,      // the placeholder names no column: the same for every record
  missing,   // the record's row is too short for the column
  bare,      // a value outside any XPath string literal that is no whole number or plain name
  unclosed,  // a value holding the quote of an XPath string literal that is never closed
};

struct FilledField {
  std::string text;  // the field with the values in, when there is no fault
  FillFault fault = FillFault::none;
  std::string reason;  // name: the fault as column_of words it; missing: "нет столбца 3"
  std::string column;  // the column at fault as messages name it: "2" or "«Статус»"
  std::string value;   // bare, unclosed: the value that cannot go in
  char quote = 0;      // unclosed: the literal's quote
};

// The pieces put together with the values of `fields` (the record's row, the ID first). The
// values go in once and are never read again for placeholders.
FilledField fill_pieces(const std::vector<FieldPiece>& pieces,
                        const std::vector<std::string>& fields,
                        const std::vector<std::string>* header);

// The fault of `filled` as one sentence; `used_at` ("строка 4 файла команд «…», поле 1") says
// where the value was to go, or is empty.
std::string fill_fault_text(const FilledField& filled, const std::string& used_at);

// Whether `value` may stand in an XPath outside a string literal: a whole number or a plain
// name of letters, digits, "_" and "-".
bool is_plain_name(const std::string& value);

// The columns the placeholders of `field` use, as a fault names them: "столбец 2",
// "столбец «Статус»", "столбцы 2, «Статус»"; empty when it holds none.
std::string columns_used(const std::string& field, const std::vector<std::string>* header);

// fill_pieces, throwing Failure with fill_fault_text for a fault.
std::string fill_field(const std::vector<FieldPiece>& pieces,
                       const std::vector<std::string>& fields,
                       const std::vector<std::string>* header);

// parse_field and fill_field in one.
std::string substitute(const std::string& field, bool xpath, const std::vector<std::string>& fields,
                       const std::vector<std::string>* header);

// A header row's names as placeholders compare them: blanks at both ends trimmed.
std::vector<std::string> header_names(const std::vector<std::string>& row);
