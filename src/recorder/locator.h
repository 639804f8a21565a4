#pragma once
// How the recorder names an element in an XPath: an ordered table of rules. The page builds one
// candidate per rule for the element at the moment of the event, with what the candidate selects
// in the document then; the first rule whose candidate selects exactly that element wins.

#include <string>
#include <vector>

// One way of naming an element, as the recorder script names its candidates.
struct LocatorRule {
  const char* rule;          // the candidate's "rule" in the page's description
  const char* what;          // for the reader of the table and the guide
  bool rests_on_id = false;  // the candidate's XPath holds an id, which must not look generated
  // The candidate's XPath holds the element's own text: right for a button or a link the run
  // clicks, wrong for a value that changes from record to record.
  bool rests_on_own_text = false;
};

// The rules in the order they are tried: id, name, label, own text, placeholder, title,
// aria-label, data-test*, a short path from a stable ancestor, the position.
const std::vector<LocatorRule>& locator_rules();

// One candidate XPath the page built for one rule.
struct Candidate {
  std::string rule;
  std::string xpath;
  int matches = 0;    // elements it selected in the document at the event
  bool self = false;  // the first of them was the element itself
  std::string id;     // the id the XPath rests on, for rules that rest on one
};

// True for an id a framework or a server made up rather than a person: long digit runs, hex
// runs, and the patterns of known frameworks (ember123, mat-input-4, :r1:, ext-gen12, j_idt5).
bool looks_generated(const std::string& id);

// The XPath of the first rule of the table whose candidate selects exactly the element, skipping
// candidates that rest on a generated id, and those that rest on the element's own text unless
// `own_text` allows it. Throws Failure when there is none.
std::string choose_xpath(const std::vector<Candidate>& candidates, bool own_text = false);
