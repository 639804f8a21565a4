/*
 * Pins down how the recorder picks an XPath: the order of the rules, the test for made-up ids, and
 * the choice that combines both. Most cases sit in tables walked by a single EXPECT_EQ, which
 * reports a failing row by its id or name and goes on to the next one. The candidates are built by
 * hand, so no page is needed.
 */
#include "recorder/locator.h"

#include <gtest/gtest.h>

#include "failure.h"

namespace {

// The order is behaviour, since choose_xpath walks this table and takes the first rule that fits;
// moving a row changes which XPath gets recorded. The names are gathered as std::string so that
// their text is compared, not their pointers.
TEST(LocatorRules, ComeInTheOrderTheyAreTried) {
  std::vector<std::string> order;
  for (const LocatorRule& r : locator_rules()) order.push_back(r.rule);
  EXPECT_EQ(order, (std::vector<std::string>{"id", "name", "label", "text", "placeholder", "title",
                                             "aria-label", "data-test", "ancestor", "position"}));
}

// Two separate checks are covered. "btn-5f2a9c" and "bed123" are caught as hex runs of six that
// mix letters and digits, while "facade" has no digit. "year2024" has no such run and falls to the
// pattern for four digits in a row; "step-2" and "h2" match neither check and pass as named by a
// person.
TEST(LooksGenerated, TellsMadeUpIdsFromNamedOnes) {
  const struct {
    const char* id;
    bool generated;
  } cases[] = {
      {"save", false},
      {"status", false},
      {"client-name", false},
      {"step-2", false},
      {"year2024", true},  // four digits in a row: a number, not a word
      {"row-104233", true},
      {"a3f9c2e1", true},
      {"btn-5f2a9c", true},
      {"550e8400-e29b-41d4-a716-446655440000", true},
      {"facade", false},  // hex letters alone
      {"decade", false},
      {"bed123", true},
      {"ember123", true},
      {"ember", false},
      {"mat-input-4", true},
      {"mat-select-value-1", true},
      {"cdk-overlay-0", true},
      {":r1:", true},
      {":R2d6:", true},
      {"«r3»", true},
      {"radix-:r5:-trigger", true},
      {"ext-gen12", true},
      {"ext-comp-1009", true},
      {"j_idt15", true},
      {"form:j_idt7:name", true},
      {"ui-id-3", true},
      {"react-select-2-input", true},
      {"headlessui-menu-button-1", true},
      {"__BVID__42", true},
      {"el-id-12-7", true},
      {"gwt-uid-9", true},
      {"yui_3_5_1_1_1", true},
      {"input-7", true},
      {"v-12", true},
      {"visit-date", false},
      {"h2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_generated(c.id), c.generated) << c.id;
}

// A candidate that matches once and is the element itself, so only its rule, its id and the
// own-text setting can rule it out. For "id" and "ancestor" an `id` must be given: choose_xpath
// skips those rules when it is empty.
Candidate unique(const std::string& rule, const std::string& xpath, const std::string& id = "") {
  return {rule, xpath, 1, true, id};
}

// Several rows list the lower-ranked candidate first, to show that the rule table decides and not
// the order of the candidates. Where two candidates share a rule, as with the two ancestors, a
// rejected first one does not end the search: "mat-dialog-3" looks generated, so the one resting
// on "card" is taken.
TEST(ChooseXpath, TakesTheFirstRuleThatSelectsOnlyTheElement) {
  const Candidate position = unique("position", "/html/body/form/button[2]");
  const struct {
    const char* name;
    std::vector<Candidate> candidates;
    const char* chosen;
  } cases[] = {
      {"id first",
       {position, unique("text", "//button[normalize-space()='OK']"),
        unique("id", "//button[@id='save']", "save")},
       "//button[@id='save']"},
      {"generated id skipped",
       {unique("id", "//button[@id='ember42']", "ember42"),
        unique("text", "//button[normalize-space()='OK']"), position},
       "//button[normalize-space()='OK']"},
      {"name before label",
       {unique("label", "//label-x"), unique("name", "//input[@name='q']"), position},
       "//input[@name='q']"},
      {"label before text", {unique("text", "//t"), unique("label", "//l"), position}, "//l"},
      {"text before placeholder", {unique("placeholder", "//p"), unique("text", "//t")}, "//t"},
      {"placeholder before title", {unique("title", "//ti"), unique("placeholder", "//p")}, "//p"},
      {"title before aria-label", {unique("aria-label", "//a"), unique("title", "//ti")}, "//ti"},
      {"aria-label before data-test",
       {unique("data-test", "//d"), unique("aria-label", "//a")},
       "//a"},
      {"data-test before ancestor",
       {unique("ancestor", "//x/y", "form"), unique("data-test", "//d")},
       "//d"},
      {"ancestor before position",
       {position, unique("ancestor", "//form[@id='f']/button", "f")},
       "//form[@id='f']/button"},
      {"ancestor with a generated id skipped",
       {unique("ancestor", "//div[@id='mat-dialog-3']/button", "mat-dialog-3"),
        unique("ancestor", "//form[@id='card']/div/button", "card"), position},
       "//form[@id='card']/div/button"},
      {"a second match is no choice",
       {Candidate{"id", "//button[@id='x']", 2, true, "x"},
        Candidate{"text", "//button[.='OK']", 3, true, ""}, position},
       "/html/body/form/button[2]"},
      {"another element is no choice",
       {Candidate{"name", "//input[@name='q']", 1, false, ""}, position},
       "/html/body/form/button[2]"},
      {"nothing matched",
       {Candidate{"label", "//l", 0, false, ""}, position},
       "/html/body/form/button[2]"},
      {"an unknown rule is not taken",
       {unique("css", "#x"), position},
       "/html/body/form/button[2]"},
  };
  // Own text is allowed here because rows such as "generated id skipped" expect the button's text
  // to win; with the default they would fall through to the position.
  for (const auto& c : cases) EXPECT_EQ(choose_xpath(c.candidates, true), c.chosen) << c.name;
}

TEST(ChooseXpath, RestsOnTheElementsOwnTextOnlyWhereThatIsAllowed) {
  // A value read from the first record would be baked into the XPath.
  const std::vector<Candidate> read{
      unique("text", "//div[normalize-space()='02.03.2025 (опоздание около 22 месяца)']"),
      unique("ancestor", "//div[@id='due']/div", "due"), unique("position", "/html/body/div")};
  // By default the text candidate is passed over, and the ancestor outranks the position.
  EXPECT_EQ(choose_xpath(read), "//div[@id='due']/div");
  EXPECT_EQ(choose_xpath(read, true),
            "//div[normalize-space()='02.03.2025 (опоздание около 22 месяца)']");
  // The only candidate does select the element, yet with own text not allowed there is nothing to
  // fall back on, so the call throws.
  EXPECT_THROW(choose_xpath({unique("text", "//t")}), Failure);
}

// Even the last rule, the position, must select the element: zero matches leave the loops without
// a result and lead to the throw.
TEST(ChooseXpath, FailsWhenNoCandidateSelectsTheElement) {
  EXPECT_THROW(choose_xpath({Candidate{"position", "/html", 0, false, ""}}), Failure);
}

}  // namespace
