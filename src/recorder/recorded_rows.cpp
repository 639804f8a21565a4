#include "recorder/recorded_rows.h"

#include <algorithm>

#include "failure.h"

namespace {

using Json = nlohmann::json;

std::string text_of(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  throw Failure(std::string("поле «") + key + "» события записи — не текст");
}

SeenElement parse_element(const Json& j) {
  SeenElement e;
  if (!j.is_object()) return e;
  e.role = text_of(j, "role");
  e.seen = text_of(j, "seen");
  const auto c = j.find("candidates");
  if (c != j.end() && c->is_array())
    for (const Json& k : *c) {
      if (!k.is_object()) continue;
      Candidate cand;
      cand.rule = text_of(k, "rule");
      cand.xpath = text_of(k, "xpath");
      cand.matches = k.value("matches", 0);
      cand.self = k.value("self", false);
      cand.id = text_of(k, "id");
      e.candidates.push_back(std::move(cand));
    }
  return e;
}

// The element's kind as the comment names it.
struct RoleWord {
  const char* role;
  const char* word;
};
const RoleWord kRoleWords[] = {
    {"button", "Кнопка"},       {"link", "Ссылка"},   {"checkbox", "Флажок"},
    {"radio", "Переключатель"}, {"select", "Список"}, {"field", "Поле"},
    {"date", "Поле даты"},      {"frame", "Фрейм"},   {"element", "Элемент"},
};

// A comment row holds no ";" (it would split the row, and a field after it that began with a
// quote would take the rows below) and no line end.
std::string comment_text(std::string s) {
  for (char& c : s)
    if (c == ';')
      c = ',';
    else if (c == '\r' || c == '\n' || c == '\t')
      c = ' ';
  return s;
}

std::string named(const SeenElement& e) {
  const char* word = "Элемент";
  for (const RoleWord& r : kRoleWords)
    if (e.role == r.role) word = r.word;
  return std::string(word) + " «" + e.seen + "»";
}

CommandRow row(const std::string& comment, std::vector<std::string> fields) {
  return {"# " + comment_text(comment), std::move(fields)};
}

// How each kind of event is written: its keyword, what its comment says, whether its value goes
// in as a field, and whether that field is a text matched against the first record (a list
// item's index is a number, whatever column it happens to equal), whether a button or link may
// be named by its own text, and whether the next change of the same element replaces it.
enum class Value { none, number, text };
struct EventRow {
  const char* kind;
  const char* keyword;
  const char* comment_lead;  // before the element's name
  Value value;
  bool clicks;   // the run clicks the element: its own text names it well
  bool changes;  // the element's value is set
};
const EventRow kEventRows[] = {
    {"click", "жмемкнопку", "", Value::none, true, false},
    {"dblclick", "двойнойклик", "Двойной щелчок: ", Value::none, true, false},
    {"check", "чекбоксклик", "", Value::none, false, false},
    {"select", "выборизсписка", "", Value::number, false, true},
    {"type", "задатьзначение", "", Value::text, false, true},
    {"date", "датувкалендарь", "", Value::text, false, true},
    {"read", "получитьзначение", "Прочитать: ", Value::none, false, false},
};

const EventRow* event_row(const std::string& kind) {
  for (const EventRow& r : kEventRows)
    if (kind == r.kind) return &r;
  return nullptr;
}

bool changes_value(const TakenEvent& e) {
  const EventRow* r = event_row(e.event.kind);
  return r && r->changes;
}

bool same_element(const TakenEvent& a, const TakenEvent& b) {
  return !a.event.key.empty() && a.event.key == b.event.key && a.tab.handle == b.tab.handle;
}

}  // namespace

RecordedEvent parse_event(const Json& j) {
  if (!j.is_object()) throw Failure("событие записи — не объект");
  RecordedEvent e;
  e.kind = text_of(j, "kind");
  e.element = parse_element(j.value("element", Json()));
  const auto f = j.find("frames");
  if (f != j.end() && f->is_array())
    for (const Json& frame : *f) e.frames.push_back(parse_element(frame));
  e.value = text_of(j, "value");
  e.item = text_of(j, "item");
  e.field = j.value("field", false);
  e.accepted = j.value("accepted", false);
  e.key = text_of(j, "key");
  const auto at = j.find("at");
  if (at != j.end() && at->is_number()) e.at = at->get<double>();
  return e;
}

std::vector<CommandRow> rows_for(RecordingPlace& place, const RecordedEvent& event,
                                 const TabAt& tab, const FirstRecord& first) {
  std::vector<CommandRow> rows;
  if (event.kind == "done") return rows;
  if (!place.tab.empty() && place.tab != tab.handle) {
    // The first tab is 0; a tab the page opened is the last one, whichever record made it.
    const std::string index = tab.index == 0               ? "0"
                              : tab.index == tab.count - 1 ? "-1"
                                                           : std::to_string(tab.index);
    rows.push_back(
        row("Вкладка «" + tab.title + "»", {"перейдемнавкладку", kRecordedTabPause, index}));
    place.frames.clear();
  }
  place.tab = tab.handle;

  std::vector<std::string> frames;
  // An XPath built from the page's texts holds "{{" only as text.
  for (const SeenElement& f : event.frames)
    frames.push_back(literal_braces(choose_xpath(f.candidates)));
  const bool within = frames.size() >= place.frames.size() &&
                      std::equal(place.frames.begin(), place.frames.end(), frames.begin());
  std::size_t from = place.frames.size();
  if (!within) {
    rows.push_back(row("Из фрейма в страницу", {"вернемсяизфрейма"}));
    from = 0;
  }
  for (std::size_t i = from; i < frames.size(); ++i)
    rows.push_back(row(named(event.frames[i]), {"перейдемвофрейм", frames[i], kRecordedTimeout}));
  place.frames = frames;

  if (event.kind == "dialog") {
    rows.push_back(row("Диалог «" + event.value + "»: " + (event.accepted ? "ОК" : "Отмена"),
                       {event.accepted ? "подтвердимдиалог" : "отклонимдиалог", kRecordedTimeout}));
    return rows;
  }
  const EventRow* r = event_row(event.kind);
  if (!r) throw Failure("неизвестное событие записи «" + event.kind + "»");
  const bool own_text =
      r->clicks && (event.element.role == "button" || event.element.role == "link");
  const std::string xpath = literal_braces(choose_xpath(event.element.candidates, own_text));
  std::string comment = r->comment_lead + named(event.element);
  std::vector<std::string> fields{r->keyword, xpath, kRecordedTimeout};
  if (event.kind == "read" && event.field) fields[0] = "получитьзначениеатрибута";
  if (r->value != Value::none) {
    comment += ": «" + (event.kind == "select" ? event.item : event.value) + "»";
    fields.push_back(r->value == Value::text ? with_placeholders(event.value, first) : event.value);
  }
  rows.push_back(row(comment, std::move(fields)));
  return rows;
}

std::vector<CommandRow> rows_for_closed_tab(RecordingPlace& place, const std::string& handle,
                                            const std::string& title,
                                            const std::string& first_tab) {
  std::vector<CommandRow> rows;
  if (place.tab != handle) return rows;
  rows.push_back(
      row("Закрыть вкладку «" + title + "»", {"закроемвкладку", kRecordedTabPause, "0"}));
  place.tab = first_tab;
  place.frames.clear();
  return rows;
}

std::vector<TakenEvent> hand_over(std::optional<TakenEvent>& held, TakenEvent next) {
  std::vector<TakenEvent> now;
  if (held && held->event.kind == "click" && next.event.kind == "dblclick" &&
      same_element(*held, next)) {
    held.reset();
  } else if (held && changes_value(*held) && held->event.kind == next.event.kind &&
             same_element(*held, next)) {
    held = std::move(next);
    return now;
  }
  if (held) now.push_back(std::move(*held));
  held.reset();
  if (next.event.kind == "click" || changes_value(next))
    held = std::move(next);
  else
    now.push_back(std::move(next));
  return now;
}

std::optional<TakenEvent> due(std::optional<TakenEvent>& held, double now) {
  if (!held || held->event.kind != "click" || now - held->event.at < kDoubleClickMs)
    return std::nullopt;
  std::optional<TakenEvent> out = std::move(held);
  held.reset();
  return out;
}
