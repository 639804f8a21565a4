/*
 * Feeds settings text to parse_settings and checks the fields it fills or the message of the
 * Failure it throws. Nothing is read from disk: each text is kGood, as it stands or with small
 * edits made by replace() or by joining text to its start or end. Accepted texts are compared
 * field by field, rejected ones go through error_of, and the checks look for fragments of the
 * message. The tests share only constant text, so they can run in any order.
 */
#include "run/settings.h"

#include <gtest/gtest.h>

#include "failure.h"

namespace {

const char* const kGood =
    "[FireFox_Capabilities]\n"
    "FireFox_Location = C:\\Program Files\\Mozilla Firefox\\firefox.exe\n"
    "FireFox_Profile =\n"
    "[Settings]\n"
    "url = https://crm.example/card?id=\n"
    "urltail = &tab=1\n"
    "getvaluetofile = Yes\n"
    "waitforlogin = off\n"
    "loginurl = https://crm.example/login\n"
    "XPATHsuccesslogin = //a[@id=\"exit\"]\n"
    "[Files]\n"
    "idlistfile = ids.txt\n"
    "commandfile = команды.txt\n";

// Changes the first occurrence only, so `from` has to be long enough to pick out the right place.
// When `from` is absent the check records a failure that shows it, and std::string::replace then
// throws out_of_range, so a test can't go on with unedited text.
std::string replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// Turns the outcome into a string: the message of a Failure, or "" when the text was accepted.
// Another kind of exception passes through and fails the test.
std::string error_of(const std::string& text) {
  try {
    parse_settings(text, "config.ini");
  } catch (const Failure& e) {
    return e.what();
  }
  return "";
}

// Pins which key fills which field where the names differ, such as idlistfile for idlist and
// urltail for main_url_tail. It also shows that backslashes, quotes and non-ASCII letters arrive
// unchanged.
TEST(Settings, ReadsTheTenValues) {
  const RunSettings s = parse_settings(kGood, "config.ini");
  EXPECT_EQ(s.fireFox_location, "C:\\Program Files\\Mozilla Firefox\\firefox.exe");
  EXPECT_EQ(s.firefox_profile, "");
  EXPECT_EQ(s.main_url, "https://crm.example/card?id=");
  EXPECT_EQ(s.main_url_tail, "&tab=1");
  EXPECT_TRUE(s.getvaluetofile);
  EXPECT_EQ(s.idlist, "ids.txt");
  EXPECT_EQ(s.commandfile, "команды.txt");
  EXPECT_FALSE(s.wait_for_login);
  EXPECT_EQ(s.loginURL, "https://crm.example/login");
  EXPECT_EQ(s.XPATHsuccesslogin, "//a[@id=\"exit\"]");
}

// One rule of the format per case, each seen through a single string field. For example, "urltail
// = a:b=c" is split at the first separator, the "=", so the value keeps its own colon and equals
// sign: "a:b=c". The two DEFAULT cases differ in whether [Settings] still has its urltail: without
// it "from default" is used, with it "&tab=1" stands.
TEST(Settings, FollowsTheIniRules) {
  struct Case {
    const char* what;
    std::string text;
    // A pointer to member lets the table say which field to compare. It fits std::string fields
    // only, so booleans and numbers are checked in tests of their own.
    std::string RunSettings::*field;
    std::string expected;
  };
  const Case cases[] = {
      {"key names ignore case", replace(kGood, "XPATHsuccesslogin =", "xpathSUCCESSlogin ="),
       &RunSettings::XPATHsuccesslogin, "//a[@id=\"exit\"]"},
      {"colon separates", replace(kGood, "urltail = &tab=1", "urltail: &tab=1"),
       &RunSettings::main_url_tail, "&tab=1"},
      {"first separator wins", replace(kGood, "urltail = &tab=1", "urltail = a:b=c"),
       &RunSettings::main_url_tail, "a:b=c"},
      {"no trailing comments", replace(kGood, "urltail = &tab=1", "urltail = x ; remark # too"),
       &RunSettings::main_url_tail, "x ; remark # too"},
      {"values are literal", replace(kGood, "urltail = &tab=1", "urltail = \"%20\\n\""),
       &RunSettings::main_url_tail, "\"%20\\n\""},
      {"key without separator is empty", replace(kGood, "FireFox_Profile =", "FireFox_Profile"),
       &RunSettings::firefox_profile, ""},
      {"empty urltail", replace(kGood, "urltail = &tab=1", "urltail ="),
       &RunSettings::main_url_tail, ""},
      {"continuation lines join with a line break",
       replace(kGood, "urltail = &tab=1", "urltail = one\n   two\n\tthree"),
       &RunSettings::main_url_tail, "one\ntwo\nthree"},
      {"comment lines and blank lines", replace(kGood, "[Files]\n", "[Files]\n\n  # c\n; d\n\n"),
       &RunSettings::idlist, "ids.txt"},
      {"DEFAULT supplies a key",
       "[DEFAULT]\nurltail = from default\n" + replace(kGood, "urltail = &tab=1\n", ""),
       &RunSettings::main_url_tail, "from default"},
      {"own section beats DEFAULT", "[DEFAULT]\nurltail = from default\n" + std::string(kGood),
       &RunSettings::main_url_tail, "&tab=1"},
      {"CRLF line ends", replace(kGood, "\n", "\r\n"), &RunSettings::fireFox_location,
       "C:\\Program Files\\Mozilla Firefox\\firefox.exe"},
      {"other sections ignored", std::string(kGood) + "[Other]\nurl = x\n", &RunSettings::main_url,
       "https://crm.example/card?id="},
  };
  for (const auto& c : cases) {
    // Adds the case's name to a failure reported inside this pass of the loop, including a Failure
    // that parse_settings throws.
    SCOPED_TRACE(c.what);
    const RunSettings s = parse_settings(c.text, "config.ini");
    EXPECT_EQ(s.*c.field, c.expected);
  }
}

// Each word takes the place of "Yes" after getvaluetofile. The field starts as false, so a true
// word that was ignored would show.
TEST(Settings, ReadsBooleanWordsInAnyCase) {
  for (const char* word : {"1", "yes", "YES", "Yes", "true", "True", "on", "ON"})
    EXPECT_TRUE(parse_settings(replace(kGood, "= Yes", std::string("= ") + word), "c").getvaluetofile)
        << word;
  // The false default can't hide an unknown word here: the parser throws on one, as the "y" case
  // among the faults shows.
  for (const char* word : {"0", "no", "No", "false", "FALSE", "off", "Off"})
    EXPECT_FALSE(parse_settings(replace(kGood, "= Yes", std::string("= ") + word), "c").getvaluetofile)
        << word;
}

TEST(Settings, RejectsEachFaultWithAMessageNamingIt) {
  const struct {
    std::string text;
    // Fragments and not whole messages, so the wording around them can change without breaking the
    // test.
    std::vector<std::string> says;
  } cases[] = {
      {"url = x\n" + std::string(kGood), {"config.ini", "строка 1", "до первой секции"}},
      {std::string(kGood) + "[Settings]\n", {"строка 14", "[Settings]", "второй раз"}},
      {replace(kGood, "urltail = &tab=1", "urltail = a\nURLTAIL = b"),
       {"строка 7", "URLTAIL", "второй раз"}},
      {replace(kGood, "[Files]\nidlistfile = ids.txt\ncommandfile = команды.txt\n", ""),
       {"нет секции [Files]"}},
      {replace(kGood, "urltail = &tab=1\n", ""), {"[Settings]", "urltail"}},
      // The first missing key in reading order is the one named.
      {replace(replace(kGood, "loginurl = https://crm.example/login\n", ""),
               "idlistfile = ids.txt\n", ""),
       {"idlistfile"}},
      {replace(kGood, "= Yes", "= y"), {"getvaluetofile", "«y»"}},
      {replace(kGood, "waitforlogin = off", "waitforlogin"), {"waitforlogin"}},
      {replace(kGood, "waitforlogin = off", "waitforlogin ="), {"waitforlogin"}},
      {"[DEFAULT]\n" + replace(kGood, "[Files]\nidlistfile = ids.txt\ncommandfile = команды.txt\n",
                               "idlistfile = a\ncommandfile = b\n"),
       {"нет секции [Files]"}},
      {replace(kGood, "[Settings]", "[settings]"), {"нет секции [Settings]"}},
      // A key written close to the missing one is named, with its line.
      {replace(kGood, "urltail =", "urltial ="),
       {"нет ключа urltail", "в строке 6 есть ключ «urltial»", "опечатка"}},
      {replace(kGood, "XPATHsuccesslogin =", "XPATH_success_login ="),
       {"нет ключа XPATHsuccesslogin", "«XPATH_success_login»"}},
      {"[DEFAULT]\nComandfile = b\n" + replace(kGood, "commandfile = команды.txt\n", ""),
       {"нет ключа commandfile", "в строке 2 есть ключ «Comandfile»"}},
  };
  for (const auto& c : cases) {
    const std::string message = error_of(c.text);
    // ASSERT leaves the test at once, so a text that is wrongly accepted ends the loop and later
    // cases are not tried. The EXPECT below reports a missing fragment and goes on.
    ASSERT_FALSE(message.empty()) << c.text;
    for (const auto& part : c.says) EXPECT_NE(message.find(part), std::string::npos) << message;
  }
}

// Marks the far side of the hint's limit. "urltial", with two letters swapped, earns a hint in the
// test above, while "tail", three letters short of urltail, must not. With urltail simply removed,
// the neighbouring "url" must not be offered either, since it is a key in its own right.
TEST(Settings, HintsOnlyAtAKeyCloseToTheMissingOne) {
  // Another of the ten keys is no misspelling, nor is a key far from the missing one.
  for (const std::string& text :
       {replace(kGood, "urltail = &tab=1\n", ""),
        replace(kGood, "urltail = &tab=1", "tail = &tab=1")}) {
    const std::string message = error_of(text);
    // Needed before the check for no hint: an empty or unrelated message would pass that one too.
    EXPECT_NE(message.find("нет ключа urltail"), std::string::npos) << message;
    EXPECT_EQ(message.find("опечатка"), std::string::npos) << message;
  }
}

}  // namespace

namespace {

// Leaving the keys out must not be an error, since kGood has neither. The second half takes the
// highest number of sessions allowed, 16, and a key written as RemoteURL, whose address keeps its
// port and path.
TEST(Settings, OptionalSessionKeysDefaultToOneLocalSession) {
  const RunSettings s = parse_settings(kGood, "config.ini");
  EXPECT_EQ(s.sessions, 1);
  EXPECT_EQ(s.remoteurl, "");
  const RunSettings set = parse_settings(
      replace(kGood, "waitforlogin = off\n",
              "waitforlogin = off\nsessions = 16\nRemoteURL = http://grid.example:4444/wd/hub\n"),
      "config.ini");
  EXPECT_EQ(set.sessions, 16);
  EXPECT_EQ(set.remoteurl, "http://grid.example:4444/wd/hub");
}

TEST(Settings, SessionsOutsideOneToSixteenNameTheKey) {
  // 0 and 17 lie just outside the range. An empty value is a fault and does not fall back to the
  // default of 1, "016" is refused although it would read as 16, and the last number is too large
  // for a 32-bit int.
  for (const char* value : {"0", "17", "", "2.5", "two", "-1", "1 2", "016", "100000000000"}) {
    const std::string message =
        error_of(replace(kGood, "waitforlogin = off\n",
                         std::string("waitforlogin = off\nsessions = ") + value + "\n"));
    EXPECT_NE(message.find("ключа sessions"), std::string::npos) << value << ": " << message;
    EXPECT_NE(message.find("от 1 до 16"), std::string::npos) << value << ": " << message;
  }
}

TEST(Settings, RemoteUrlThatCannotBeUsedNamesTheKey) {
  const std::string message = error_of(replace(
      kGood, "waitforlogin = off\n", "waitforlogin = off\nremoteurl = https://grid.example:4444\n"));
  EXPECT_NE(message.find("ключа remoteurl"), std::string::npos) << message;
  EXPECT_NE(message.find("https://"), std::string::npos) << message;
}

// Covers three things in turn: the defaults when the keys are absent, values that are accepted,
// and faults that are refused.
TEST(Settings, KeysForGoingOnPastFailedRecordsAndTheReport) {
  const RunSettings none = parse_settings(kGood, "config.ini");
  EXPECT_FALSE(none.continueonerror);
  EXPECT_EQ(none.stopafterfailures, 3);
  EXPECT_FALSE(none.retryfailed);
  EXPECT_FALSE(none.report);
  EXPECT_FALSE(none.idlistheader);
  EXPECT_FALSE(none.replacebrowser);
  EXPECT_EQ(none.maxbrowserreplacements, 5);
  // Every value set here differs from its default, so a key that was ignored would show. 1000 is
  // the upper limit of stopafterfailures and 0 the lower limit of maxbrowserreplacements, where it
  // is a valid number and not a fault.
  const RunSettings set = parse_settings(
      replace(kGood, "waitforlogin = off\n",
              "waitforlogin = off\nContinueOnError = Yes\nstopafterfailures = 1000\n"
              "retryfailed = on\nreport = 1\nIdListHeader = on\nReplaceBrowser = on\n"
              "maxbrowserreplacements = 0\n"),
      "config.ini");
  EXPECT_TRUE(set.continueonerror);
  EXPECT_EQ(set.stopafterfailures, 1000);
  EXPECT_TRUE(set.retryfailed);
  EXPECT_TRUE(set.report);
  EXPECT_TRUE(set.idlistheader);
  EXPECT_TRUE(set.replacebrowser);
  EXPECT_EQ(set.maxbrowserreplacements, 0);
  // One faulty line per case, with the key the message must name and the accepted words or range
  // it must give. The lower limits differ: stopafterfailures starts at 1, maxbrowserreplacements
  // at 0.
  const struct {
    const char* line;
    const char* named;
    const char* says;
  } faults[] = {
      {"continueonerror = maybe", "ключа continueonerror", "1, yes, true, on"},
      {"continueonerror =", "ключа continueonerror", "1, yes, true, on"},
      {"retryfailed = да", "ключа retryfailed", "1, yes, true, on"},
      {"report = 2", "ключа report", "1, yes, true, on"},
      {"idlistheader = да", "ключа idlistheader", "1, yes, true, on"},
      {"stopafterfailures = 0", "ключа stopafterfailures", "от 1 до 1000"},
      {"stopafterfailures = 1001", "ключа stopafterfailures", "от 1 до 1000"},
      {"stopafterfailures = 3.5", "ключа stopafterfailures", "от 1 до 1000"},
      {"stopafterfailures = -3", "ключа stopafterfailures", "от 1 до 1000"},
      {"stopafterfailures =", "ключа stopafterfailures", "от 1 до 1000"},
      {"replacebrowser = sometimes", "ключа replacebrowser", "1, yes, true, on"},
      {"maxbrowserreplacements = -1", "ключа maxbrowserreplacements", "от 0 до 1000"},
      {"maxbrowserreplacements = many", "ключа maxbrowserreplacements", "от 0 до 1000"},
  };
  for (const auto& f : faults) {
    // The line goes in right after waitforlogin so that it falls inside [Settings].
    const std::string message = error_of(
        replace(kGood, "waitforlogin = off\n", std::string("waitforlogin = off\n") + f.line + "\n"));
    EXPECT_NE(message.find(f.named), std::string::npos) << f.line << ": " << message;
    EXPECT_NE(message.find(f.says), std::string::npos) << f.line << ": " << message;
  }
}

// The file name is in UTF-8 and must come back byte for byte, from a key written in another case.
TEST(Settings, RecordCommandsNamesTheFileToRecordInto) {
  EXPECT_EQ(parse_settings(kGood, "config.ini").recordcommands, "");
  const RunSettings s = parse_settings(
      replace(kGood, "waitforlogin = off\n", "waitforlogin = off\nRecordCommands = запись.txt\n"),
      "config.ini");
  EXPECT_EQ(s.recordcommands, "запись.txt");
  // A key that is written and left empty records nothing: the batch runs.
  EXPECT_EQ(parse_settings(replace(kGood, "waitforlogin = off\n", "waitforlogin = off\nrecordcommands =\n"),
                           "config.ini")
                .recordcommands,
            "");
}

}  // namespace
