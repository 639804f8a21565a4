#include "recorder/locator.h"

#include <cctype>
#include <regex>

#include "failure.h"

const std::vector<LocatorRule>& locator_rules() {
  static const std::vector<LocatorRule> table{
      {"id", "@id, unless it looks generated", true},
      {"name", "@name"},
      {"label", "the text of the field's label"},
      {"text", "a button's or link's own text, normalize-space()", false, true},
      {"placeholder", "@placeholder"},
      {"title", "@title"},
      {"aria-label", "@aria-label"},
      {"data-test", "a data-test* attribute"},
      {"ancestor", "a short path from the nearest ancestor with a stable id", true},
      {"position", "a path by position from the document's root"},
  };
  return table;
}

namespace {

// Ids that frameworks number or hash; a person's ids are words.
const std::vector<std::regex>& generated_id_patterns() {
  static const std::vector<std::regex> table{
      std::regex("[0-9]{4,}"),                                  // long digit runs: row-104233
      std::regex("^ember[0-9]+$"),                              // Ember
      std::regex("^mat-[a-z-]+-[0-9]+$"),                       // Angular Material
      std::regex("^cdk-[a-z-]+-[0-9]+$"),                       // Angular CDK
      std::regex("^:[a-zA-Z0-9]+:$|^«[a-zA-Z0-9]+»$|^radix-"),  // React useId, Radix
      std::regex("^(ext|extjs)-(gen|comp|element)?-?[0-9]+$"),  // Ext JS
      std::regex("(^|[:_])j_id(t)?[0-9]+"),                     // JSF
      std::regex("^ui-id-[0-9]+$"),                             // jQuery UI
      std::regex("^react-select-[0-9]+-"),                      // react-select
      std::regex("^headlessui-[a-z-]+-[0-9:r]+"),               // Headless UI
      std::regex("^__BVID__[0-9]+"),                            // Bootstrap-Vue
      std::regex("^el-id-[0-9]+-[0-9]+$"),                      // Element Plus
      std::regex("^gwt-(uid|debug)-?[0-9]+"),                   // GWT
      std::regex("^yui_[0-9_]+"),                               // YUI
      std::regex("^(v|vs|input|field|id)-[0-9]+$"),             // numbered by a library
  };
  return table;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A run of six or more hex digits with letters and digits both, standing as a word of the id:
// a hash or a UUID part, not "facade" nor "2024".
bool has_hex_run(const std::string& id) {
  std::size_t i = 0;
  while (i < id.size()) {
    if (!is_hex(id[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    bool digit = false, letter = false;
    for (; j < id.size() && is_hex(id[j]); ++j)
      (id[j] >= '0' && id[j] <= '9' ? digit : letter) = true;
    const bool word_start = i == 0 || !std::isalpha(static_cast<unsigned char>(id[i - 1]));
    const bool word_end = j == id.size() || !std::isalpha(static_cast<unsigned char>(id[j]));
    if (j - i >= 6 && digit && letter && word_start && word_end) return true;
    i = j;
  }
  return false;
}

}  // namespace

bool looks_generated(const std::string& id) {
  if (has_hex_run(id)) return true;
  for (const std::regex& pattern : generated_id_patterns())
    if (std::regex_search(id, pattern)) return true;
  return false;
}

std::string choose_xpath(const std::vector<Candidate>& candidates, bool own_text) {
  for (const LocatorRule& rule : locator_rules())
    for (const Candidate& c : candidates) {
      if (c.rule != rule.rule || c.xpath.empty()) continue;
      if (rule.rests_on_own_text && !own_text) continue;
      if (c.matches != 1 || !c.self) continue;
      if (rule.rests_on_id && (c.id.empty() || looks_generated(c.id))) continue;
      return c.xpath;
    }
  throw Failure("нет XPath, который выбирает только этот элемент");
}
