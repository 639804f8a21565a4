/*
 * Puts a record's values into a command field in two steps. parse_field cuts the field into fixed
 * text and placeholders, marking for each piece whether it stands in plain text, in bare XPath or
 * in a string literal; fill_pieces then looks up each column through column_of and writes the
 * value as that mark demands. Pieces of one literal share a number, so the literal can be quoted
 * anew as a whole. Faults come back as data in FilledField, and fill_field turns them into a
 * Failure.
 */
#include "commands/placeholders.h"

#include "commands/nearest.h"
#include "failure.h"

namespace {

// Longer numbers are refused before std::stoul sees them, so it cannot overflow; the largest
// column number is 999999.
constexpr std::size_t kMaxColumnDigits = 6;

std::string trimmed(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The end (past "}}") of the placeholder that begins at `i`, or npos. A name holds no brace and
// no line end, and is more than blanks: "{{}}", "{{ }}" and "{{a{b}}" are no placeholders.
std::size_t placeholder_end(const std::string& s, std::size_t i) {
  // The first "}}" decides. In "{{{2}}}" the name read from index 0 is "{2", which holds a brace,
  // so the scan takes one "{" as text and finds "{{2}}" from index 1.
  if (s.compare(i, 2, "{{") != 0) return std::string::npos;
  const std::size_t close = s.find("}}", i + 2);
  if (close == std::string::npos) return std::string::npos;
  const std::string name = s.substr(i + 2, close - i - 2);
  if (name.find_first_of("{}\r\n") != std::string::npos || trimmed(name).empty())
    return std::string::npos;
  return close + 2;
}

// Adds fixed text standing where `where` says, joining it to the last piece when that stands in
// the same place.
void add_text(std::vector<FieldPiece>& pieces, const FieldPiece& where, const std::string& text) {
  // Comparing the literal's number as well as the spot keeps the texts of two literals in separate
  // pieces. An empty text still adds a piece when none fits, which parse_field relies on for the
  // literal ''.
  if (pieces.empty() || pieces.back().placeholder || pieces.back().spot != where.spot ||
      pieces.back().literal != where.literal) {
    FieldPiece p = where;
    p.text.clear();
    p.placeholder = false;
    p.written.clear();
    pieces.push_back(std::move(p));
  }
  pieces.back().text += text;
}

// UTF-8 letters beyond ASCII that a plain name may hold: the alphabets the lists are written in.
// None of them is a character of the XPath syntax.
constexpr struct {
  // Both ends are included. The gaps at U+00D7 and U+00F7 leave out the multiplication and
  // division signs.
  char32_t from, to;
} kLetters[] = {
    {0x00C0, 0x00D6}, {0x00D8, 0x00F6}, {0x00F8, 0x02AF},  // Latin with marks
    {0x0386, 0x0386}, {0x0388, 0x03CE}, {0x03D0, 0x03FF},  // Greek
    {0x0400, 0x0481}, {0x048A, 0x052F},                    // Cyrillic
    {0x0531, 0x0556}, {0x0561, 0x0587},                    // Armenian
    {0x05D0, 0x05EA}, {0x0620, 0x064A},                    // Hebrew, Arabic
    {0x1E00, 0x1EFF},                                      // Latin Extended Additional
    {0x4E00, 0x9FFF},                                      // CJK ideographs
};

bool is_letter(char32_t c) {
  for (const auto& range : kLetters)
    if (c >= range.from && c <= range.to) return true;
  return false;
}

// The code point that begins at `i` of the valid UTF-8 text `s`, `i` moved past it.
char32_t next_code_point(const std::string& s, std::size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(s[i++]);
  if (lead < 0x80) return lead;
  const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
  // bytes to follow. For Ж (D0 96) that is 0x10, then 0x10 << 6 | 0x16 = 0x416.
  char32_t c = lead & (0x3F >> more);
  for (int k = 0; k < more && i < s.size(); ++k)
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return c;
}

// A column as a fault names it: its number, or its header name in quotes.
std::string column_label(const std::string& name, const std::vector<std::string>* header) {
  const ColumnRef ref = column_of(name, header);
  if (name.find_first_not_of("0123456789") != std::string::npos) return "«" + name + "»";
  // Printing the parsed number makes "02" and "2" the same label; a number that names no column,
  // such as "0", is shown as written.
  return ref.column ? std::to_string(*ref.column + 1) : name;
}

}  // namespace

std::vector<FieldPiece> parse_field(const std::string& field, bool xpath) {
  std::vector<FieldPiece> pieces;
  FieldPiece here;  // where the scan stands: outside any literal, or in which one
  here.spot = xpath ? Spot::bare : Spot::plain;
  // Numbers start at 1, so 0 in a piece means that it stands outside any literal.
  std::size_t literals = 0;
  for (std::size_t i = 0; i < field.size();) {
    // Must come before the placeholder check: in "{{{{2}}" a scan going on byte by byte would
    // reach "{{2}}" and fill it in. Here it becomes the text "{{" followed by "2}}".
    if (field.compare(i, 4, "{{{{") == 0) {
      add_text(pieces, here, "{{");
      i += 4;
      continue;
    }
    const char c = field[i];
    if (xpath && here.spot == Spot::bare && (c == '\'' || c == '"')) {
      const std::size_t end = placeholder_end(field, i + 1);
      // The closing quote must follow the placeholder at once. For '{{2}}' at i = 0, end is 6 and
      // field[6] is the quote; the name starts at i + 3 and is end - i - 5 = 1 byte long.
      if (end != std::string::npos && end < field.size() && field[end] == c) {
        FieldPiece p;
        p.text = trimmed(field.substr(i + 3, end - i - 5));
        p.placeholder = true;
        p.spot = Spot::whole_string;
        p.written = field.substr(i, end + 1 - i);
        pieces.push_back(std::move(p));
        i = end + 1;
        continue;
      }
      here.spot = Spot::in_string;
      here.quote = c;
      // A new number for each literal, so that neighbours such as 'a' and 'b' are never put
      // together as one. The empty text below gives even '' a piece to carry its quotes.
      here.literal = ++literals;
      // The quotes are written back when the literal is put together (fill_pieces).
      add_text(pieces, here, "");
      ++i;
      continue;
    }
    // Only the quote that opened the literal ends it; the other kind is ordinary text inside.
    if (here.spot == Spot::in_string && c == here.quote) {
      // Whether a literal closes is known only here, so its pieces, which are the last ones added,
      // are marked backwards. In a literal that runs to the end of the field they keep closed =
      // false.
      for (auto it = pieces.rbegin(); it != pieces.rend() && it->literal == here.literal; ++it)
        it->closed = true;
      here = FieldPiece{};
      here.spot = Spot::bare;
      ++i;
      continue;
    }
    const std::size_t end = placeholder_end(field, i);
    if (end != std::string::npos) {
      // Copying the scan state gives the placeholder the spot, quote and number of the literal
      // around it.
      FieldPiece p = here;
      p.text = trimmed(field.substr(i + 2, end - i - 4));
      p.placeholder = true;
      p.written = field.substr(i, end - i);
      pieces.push_back(std::move(p));
      i = end;
      continue;
    }
    add_text(pieces, here, std::string(1, c));
    ++i;
  }
  return pieces;
}

bool has_placeholders(const std::string& field) {
  // Steps on by one byte, not two, so that "{{{2}}}" is recognised at index 1.
  for (std::size_t i = field.find("{{"); i != std::string::npos; i = field.find("{{", i + 1))
    if (field.compare(i, 4, "{{{{") == 0 || placeholder_end(field, i) != std::string::npos)
      return true;
  return false;
}

ColumnRef column_of(const std::string& name, const std::vector<std::string>* header) {
  ColumnRef ref;
  // Digits are always a position, even when a header cell consists of the same digits. The name
  // must not be empty, since std::stoul throws on empty text; parse_field makes no placeholder
  // with a blank name.
  if (name.find_first_not_of("0123456789") == std::string::npos) {
    std::size_t n = 0;
    if (name.size() <= kMaxColumnDigits) n = std::stoul(name);
    if (n == 0 || name.size() > kMaxColumnDigits) {
      ref.fault = "столбца {{" + name + "}} нет: столбцы считаются с 1, {{1}} — это ID";
      return ref;
    }
    // Only the number itself is checked; whether the row reaches that far is for fill_pieces to
    // find out.
    ref.column = n - 1;
    return ref;
  }
  if (!header) {
    ref.fault = "столбец {{" + name +
                "}} назван по заголовку, а строки заголовков в списке ID нет (нужно "
                "idlistheader = yes в config.ini); по номеру столбцы пишутся так: {{2}}";
    return ref;
  }
  // The match is exact, case included, and the first of two equal headers wins. "статус" does not
  // find "Статус", but nearest_word ignores case and suggests it.
  for (std::size_t i = 0; i < header->size(); ++i)
    if ((*header)[i] == name) {
      ref.column = i;
      return ref;
    }
  const std::string near = nearest_word(name, *header);
  ref.fault = "в строке заголовков списка ID нет столбца «" + name + "»" +
              (near.empty() ? "" : "; может быть, имелся в виду «" + near + "»?");
  return ref;
}

// XPath 1.0 literals have no escape for their own quote, so the value picks the quote it does not
// hold. With both kinds, a"b'c' becomes concat('a"b', "'", 'c', "'"). Such a value gives at least
// two parts, the fewest concat accepts.
std::string xpath_string_literal(const std::string& value) {
  if (value.find('\'') == std::string::npos) return "'" + value + "'";
  if (value.find('"') == std::string::npos) return "\"" + value + "\"";
  // Both quotes: the apostrophes stand alone between the parts, each in double quotes.
  std::string out = "concat(";
  std::size_t from = 0;
  bool first = true;
  for (;;) {
    const std::size_t q = value.find('\'', from);
    const std::string part = value.substr(from, q == std::string::npos ? q : q - from);
    // Empty parts, as before a leading apostrophe or between two in a row, add no argument.
    if (!part.empty()) {
      out += (first ? "'" : ", '") + part + "'";
      first = false;
    }
    if (q == std::string::npos) break;
    out += first ? "\"'\"" : ", \"'\"";
    first = false;
    from = q + 1;
  }
  return out + ")";
}

// Expects valid UTF-8. An empty value is refused, since it would leave a gap in the expression;
// "-1" passes because of the hyphen, "1.5" fails on the dot.
bool is_plain_name(const std::string& value) {
  if (value.empty()) return false;
  for (std::size_t i = 0; i < value.size();) {
    const char32_t c = next_code_point(value, i);
    const bool ascii = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    if (!ascii && !is_letter(c)) return false;
  }
  return true;
}

// Stops at the first fault, in which case text holds only what was put together before it.
FilledField fill_pieces(const std::vector<FieldPiece>& pieces,
                        const std::vector<std::string>& fields,
                        const std::vector<std::string>* header) {
  FilledField out;
  // The value of a placeholder, or null with out's fault set.
  const auto value_of = [&](const FieldPiece& p) -> const std::string* {
    const ColumnRef ref = column_of(p.text, header);
    // Set for good values too, because the bare fault further down reports the column looked up
    // last.
    out.column = column_label(p.text, header);
    if (!ref.column) {
      out.fault = FillFault::name;
      out.reason = ref.fault;
      return nullptr;
    }
    // With a header the row may still be short: "Клиент" is column 3, and a row of two cells gives
    // "нет столбца «Клиент» (3)".
    if (*ref.column >= fields.size()) {
      out.fault = FillFault::missing;
      out.reason =
          "нет столбца " + (header && p.text.find_first_not_of("0123456789") != std::string::npos
                                ? "«" + p.text + "» (" + std::to_string(*ref.column + 1) + ")"
                                : std::to_string(*ref.column + 1));
      return nullptr;
    }
    return &fields[*ref.column];
  };
  for (std::size_t i = 0; i < pieces.size();) {
    const FieldPiece& p = pieces[i];
    if (p.spot == Spot::in_string) {
      // The whole literal is put together first: a value holding its quote would end it.
      std::string content;
      bool filled = false;
      const FieldPiece* holding_quote = nullptr;
      std::size_t j = i;
      // Walks all pieces of this literal; i then jumps to j, so none of them is written twice.
      for (;
           j < pieces.size() && pieces[j].spot == Spot::in_string && pieces[j].literal == p.literal;
           ++j) {
        if (!pieces[j].placeholder) {
          content += pieces[j].text;
          continue;
        }
        const std::string* value = value_of(pieces[j]);
        if (!value) return out;
        // Keeps the first value that holds the quote, for the message about an unclosed literal.
        if (!holding_quote && value->find(p.quote) != std::string::npos) {
          holding_quote = &pieces[j];
          out.value = *value;
        }
        content += *value;
        filled = true;
      }
      const std::string quote(1, p.quote);
      // Fixed text cannot hold the literal's own quote, as parse_field would have ended the
      // literal there. So unless a value brings one in, the quotes as written still fit, and a
      // literal left open stays open.
      if (!filled || !holding_quote) {
        out.text += quote + content + (p.closed ? quote : "");
      } else if (p.closed) {
        out.text += xpath_string_literal(content);
      } else {
        out.fault = FillFault::unclosed;
        // Looked up again because later placeholders of the same literal have overwritten
        // out.column.
        out.column = column_label(holding_quote->text, header);
        out.quote = p.quote;
        return out;
      }
      i = j;
      continue;
    }
    ++i;
    if (!p.placeholder) {
      out.text += p.text;
      continue;
    }
    const std::string* value = value_of(p);
    if (!value) return out;
    // The quotes around the placeholder are not in the pieces, so the literal is always built
    // here, and "{{2}}" in double quotes may come out in single ones.
    if (p.spot == Spot::whole_string) {
      out.text += xpath_string_literal(*value);
    } else if (p.spot == Spot::bare && !is_plain_name(*value)) {
      out.fault = FillFault::bare;
      out.value = *value;
      return out;
    } else {
      out.text += *value;
    }
  }
  // Column lookups left a label behind; without a fault there is no column to name.
  out.column.clear();
  return out;
}

// used_at appears only in the bare and unclosed faults; the other two return their reason
// unchanged.
std::string fill_fault_text(const FilledField& filled, const std::string& used_at) {
  const std::string at = used_at.empty() ? "" : " (" + used_at + ")";
  switch (filled.fault) {
    case FillFault::none:
      return "";
    case FillFault::name:
    case FillFault::missing:
      return filled.reason;
    case FillFault::bare:
      return "значение «" + filled.value + "» столбца " + filled.column +
             " стоит в XPath вне кавычек" + at +
             ", а там может быть только целое число или простое имя (буквы, цифры, «_» и «-»); "
             "текст, с которым сравнивают, пишется в кавычках: '{{…}}'";
    case FillFault::unclosed:
      return "значение «" + filled.value + "» столбца " + filled.column + " содержит кавычку " +
             std::string(1, filled.quote) + ", а строка в кавычках, в которой оно стоит в XPath" +
             at + ", не закрыта";
  }
  return "";
}

std::string columns_used(const std::string& field, const std::vector<std::string>* header) {
  std::vector<std::string> labels;
  // Parsing as plain text is enough: quotes change how a value goes in, not which placeholders
  // there are.
  for (const FieldPiece& p : parse_field(field, false)) {
    if (!p.placeholder) continue;
    const std::string label = column_label(p.text, header);
    bool seen = false;
    // Compares labels, not columns: "02" and "2" merge, but a column used both by number and by
    // name is listed twice.
    for (const std::string& l : labels) seen = seen || l == label;
    if (!seen) labels.push_back(label);
  }
  if (labels.empty()) return "";
  std::string out = labels.size() == 1 ? "столбец " : "столбцы ";
  for (std::size_t i = 0; i < labels.size(); ++i) out += (i ? ", " : "") + labels[i];
  return out;
}

// Takes parsed pieces, so a field can be parsed once and filled for many rows; substitute parses
// it on each call.
std::string fill_field(const std::vector<FieldPiece>& pieces,
                       const std::vector<std::string>& fields,
                       const std::vector<std::string>* header) {
  FilledField filled = fill_pieces(pieces, fields, header);
  if (filled.fault != FillFault::none) throw Failure(fill_fault_text(filled, ""));
  return std::move(filled.text);
}

std::string substitute(const std::string& field, bool xpath, const std::vector<std::string>& fields,
                       const std::vector<std::string>* header) {
  return fill_field(parse_field(field, xpath), fields, header);
}

// column_of compares names exactly and parse_field trims those of placeholders, so a header row
// has to pass through here first. Empty cells are kept, as dropping one would shift the columns
// after it.
std::vector<std::string> header_names(const std::vector<std::string>& row) {
  std::vector<std::string> names;
  names.reserve(row.size());
  for (const std::string& cell : row) names.push_back(trimmed(cell));
  return names;
}
