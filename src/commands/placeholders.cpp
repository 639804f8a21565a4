#include "commands/placeholders.h"

#include "commands/nearest.h"
#include "failure.h"

namespace {

constexpr std::size_t kMaxColumnDigits = 6;

std::string trimmed(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The end (past "}}") of the placeholder that begins at `i`, or npos. A name holds no brace and
// no line end, and is more than blanks: "{{}}", "{{ }}" and "{{a{b}}" are no placeholders.
std::size_t placeholder_end(const std::string& s, std::size_t i) {
  if (s.compare(i, 2, "{{") != 0) return std::string::npos;
  const std::size_t close = s.find("}}", i + 2);
  if (close == std::string::npos) return std::string::npos;
  const std::string name = s.substr(i + 2, close - i - 2);
  if (name.find_first_of("{}\r\n") != std::string::npos || trimmed(name).empty())
    return std::string::npos;
  return close + 2;
}

void add_text(std::vector<FieldPiece>& pieces, const std::string& text) {
  if (pieces.empty() || pieces.back().placeholder) pieces.push_back(FieldPiece{});
  pieces.back().text += text;
}

}  // namespace

std::vector<FieldPiece> parse_field(const std::string& field, bool xpath) {
  std::vector<FieldPiece> pieces;
  char in_string = 0;  // the quote of the XPath string literal the scan is in, if any
  for (std::size_t i = 0; i < field.size();) {
    if (field.compare(i, 4, "{{{{") == 0) {
      add_text(pieces, "{{");
      i += 4;
      continue;
    }
    const char c = field[i];
    if (xpath && !in_string && (c == '\'' || c == '"')) {
      const std::size_t end = placeholder_end(field, i + 1);
      if (end != std::string::npos && end < field.size() && field[end] == c) {
        FieldPiece p;
        p.text = trimmed(field.substr(i + 3, end - i - 5));
        p.placeholder = p.xpath_literal = true;
        p.written = field.substr(i, end + 1 - i);
        pieces.push_back(std::move(p));
        i = end + 1;
        continue;
      }
      in_string = c;
    } else if (xpath && c == in_string) {
      in_string = 0;
    }
    const std::size_t end = placeholder_end(field, i);
    if (end != std::string::npos) {
      FieldPiece p;
      p.text = trimmed(field.substr(i + 2, end - i - 4));
      p.placeholder = true;
      p.written = field.substr(i, end - i);
      pieces.push_back(std::move(p));
      i = end;
      continue;
    }
    add_text(pieces, std::string(1, c));
    ++i;
  }
  return pieces;
}

bool has_placeholders(const std::string& field) {
  for (std::size_t i = field.find("{{"); i != std::string::npos; i = field.find("{{", i + 1))
    if (field.compare(i, 4, "{{{{") == 0 || placeholder_end(field, i) != std::string::npos)
      return true;
  return false;
}

ColumnRef column_of(const std::string& name, const std::vector<std::string>* header) {
  ColumnRef ref;
  if (name.find_first_not_of("0123456789") == std::string::npos) {
    std::size_t n = 0;
    if (name.size() <= kMaxColumnDigits) n = std::stoul(name);
    if (n == 0 || name.size() > kMaxColumnDigits) {
      ref.fault = "столбца {{" + name + "}} нет: столбцы считаются с 1, {{1}} — это ID";
      return ref;
    }
    ref.column = n - 1;
    return ref;
  }
  if (!header) {
    ref.fault = "столбец {{" + name +
                "}} назван по заголовку, а строки заголовков в списке ID нет (нужно "
                "idlistheader = yes в config.ini); по номеру столбцы пишутся так: {{2}}";
    return ref;
  }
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

std::string fill_field(const std::vector<FieldPiece>& pieces,
                       const std::vector<std::string>& fields,
                       const std::vector<std::string>* header) {
  std::string out;
  for (const FieldPiece& p : pieces) {
    if (!p.placeholder) {
      out += p.text;
      continue;
    }
    const ColumnRef ref = column_of(p.text, header);
    if (!ref.column) throw Failure(ref.fault);
    if (*ref.column >= fields.size())
      throw Failure("нет столбца " +
                    (header && p.text.find_first_not_of("0123456789") != std::string::npos
                         ? "«" + p.text + "» (" + std::to_string(*ref.column + 1) + ")"
                         : std::to_string(*ref.column + 1)));
    const std::string& value = fields[*ref.column];
    out += p.xpath_literal ? xpath_string_literal(value) : value;
  }
  return out;
}

std::string substitute(const std::string& field, bool xpath, const std::vector<std::string>& fields,
                       const std::vector<std::string>* header) {
  return fill_field(parse_field(field, xpath), fields, header);
}

std::vector<std::string> header_names(const std::vector<std::string>& row) {
  std::vector<std::string> names;
  names.reserve(row.size());
  for (const std::string& cell : row) names.push_back(trimmed(cell));
  return names;
}
