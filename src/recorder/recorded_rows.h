#pragma once
// What the operator did, as the recorder in the page saw it, turned into rows of a command file:
// each command row after a comment row that names the element as the operator saw it.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "recorder/locator.h"
#include "recorder/placeholder_match.h"

// An element as the page described it at the event.
struct SeenElement {
  std::string role;  // button, link, checkbox, radio, select, field, date, frame, element
  std::string seen;  // its label, text or other name as the operator saw it
  std::vector<Candidate> candidates;
};

// One event of the recorder script.
struct RecordedEvent {
  // click, dblclick, check, select, type, date, read, dialog, done
  std::string kind;
  SeenElement element;
  std::vector<SeenElement> frames;  // the frames it happened in, from the page's document in
  std::string value;                // a typed text or date, or the chosen item's index
  std::string item;                 // the chosen item's text
  bool field = false;               // a read of a field's value rather than of a text
  bool accepted = false;            // a dialog's answer
  std::string key;                  // the element's place in its page, frames and all
  double at = 0;                    // when it happened, in the page's milliseconds
};

// Reads one event of the recorder script's reply. Throws Failure for one that is not an event.
RecordedEvent parse_event(const nlohmann::json& event);

// Where the rows written so far leave the run: the tab, and the frames it is in.
struct RecordingPlace {
  std::string tab;                  // the window handle, empty before the first row
  std::vector<std::string> frames;  // XPaths from the page's document in
};

struct CommandRow {
  std::string comment;              // the comment row before it, "# " and all
  std::vector<std::string> fields;  // the keyword and its fields
};

// The tab an event happened in: its handle, its place among the window handles, their count.
struct TabAt {
  std::string handle;
  int index = 0;
  int count = 1;
  std::string title;
};

// Every element row waits this long, in seconds; the guide names it.
inline constexpr const char* kRecordedTimeout = "10";
// Seconds a recorded tab switch or close waits first, for a tab the page is still opening.
inline constexpr const char* kRecordedTabPause = "1";

// The rows of `event` in `tab`: the tab and frame rows that bring the run there first, then the
// event's own. Moves `place` to where they leave the run. A "done" event has none.
std::vector<CommandRow> rows_for(RecordingPlace& place, const RecordedEvent& event,
                                 const TabAt& tab, const FirstRecord& first);

// The rows for a tab of the rows written so far that the operator closed: none when the run was
// not there. Moves `place` to the first tab, where closing one leaves the run.
std::vector<CommandRow> rows_for_closed_tab(RecordingPlace& place, const std::string& handle,
                                            const std::string& title, const std::string& first_tab);

// An event and the tab it happened in, as the program takes it from the page.
struct TakenEvent {
  RecordedEvent event;
  TabAt tab;
};

// Milliseconds within which a second click on the same element makes a double click.
inline constexpr double kDoubleClickMs = 800;

// The events to write now that `next` has come, in order. `held` is the one event kept back:
// a click that may yet be the first of a double click, or a typed, chosen or dated value that
// the next change of the same element replaces (one action on one element is one row). The
// page hands every event over at its first look, so what waits waits here, where a closed
// window cannot lose it.
std::vector<TakenEvent> hand_over(std::optional<TakenEvent>& held, TakenEvent next);

// The held click, once the page's clock `now` is a double click's time past it; nothing else.
std::optional<TakenEvent> due(std::optional<TakenEvent>& held, double now);
