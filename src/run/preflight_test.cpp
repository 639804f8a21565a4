#include "run/preflight.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "failure.h"

namespace {

TEST(Preflight, RefusesAUrlValueWithACommentAfterIt) {
  const struct {
    std::string RunSettings::*key;
    const char* value;
    const char* named;  // the key the fault names; empty for no fault
  } cases[] = {
      {&RunSettings::main_url, "https://crm.example/card?id=", ""},
      {&RunSettings::main_url, "https://crm.example/card?id=#top", ""},
      {&RunSettings::main_url, "https://crm.example/card?a=1;b=2", ""},
      {&RunSettings::main_url, "https://crm.example/card?id=   # карточка клиента", "url"},
      {&RunSettings::main_url_tail, "&tab=1 ; вкладка", "urltail"},
      {&RunSettings::main_url_tail, "&tab=1\t#", "urltail"},
      {&RunSettings::loginURL, "https://crm.example/login #вход", "loginurl"},
      // Other keys may hold anything: an XPath with " #" is an XPath.
      {&RunSettings::XPATHsuccesslogin, "//a[text()='Выход #1']", ""},
  };
  for (const auto& c : cases) {
    RunSettings s;
    s.*c.key = c.value;
    const std::string fault = url_comment_fault(s, "config.ini");
    SCOPED_TRACE(c.value);
    if (!*c.named) {
      EXPECT_EQ(fault, "");
      continue;
    }
    for (const std::string part : {std::string("config.ini"), "ключа " + std::string(c.named) + " ",
                                   std::string(c.value), std::string("на отдельной строке")})
      EXPECT_NE(fault.find(part), std::string::npos) << fault;
  }
}

class IdList : public ::testing::Test {
 protected:
  std::string write(const std::string& text) {
    FILE* f = std::fopen(path_.string().c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path_.string();
  }
  void TearDown() override { std::filesystem::remove(path_); }
  // A name of its own: another checkout's run of these tests writes the same case's file.
  std::filesystem::path path_ =
      std::filesystem::temp_directory_path() /
      (std::string("tarvik-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
       "-" + std::to_string(std::random_device{}()) + ".txt");
};

TEST_F(IdList, CountsTheRowsThatAreNotBlank) {
  EXPECT_EQ(count_ids(write("")), 0);
  EXPECT_EQ(count_ids(write("1\n2\n")), 2);
  // A row of empty fields (";", ";;") is blank like an empty line.
  EXPECT_EQ(count_ids(write("1\n\n\n2;x\r\n\"3\n3\"\n;\n;;\n")), 3);
  EXPECT_EQ(count_ids(write("\xEF\xBB\xBF"
                            "1")),
            1);
}

TEST_F(IdList, RefusesAListThatCannotBeReadWhole) {
  const struct {
    std::string text;
    std::vector<std::string> says;
  } cases[] = {
      // "Два" in cp1251 in a file marked as UTF-8; unmarked, it is read in the code page.
      {"\xEF\xBB\xBF" "1\n\xc4\xe2\xe0\n", {"Список ID: ", "строка 2", "UTF-8"}},
      {"1\n\"2\n3\n", {"Список ID: ", "строка 2", "кавычка"}},
      {std::string("1\n2\0\n", 5), {"Список ID: ", "строка 2", "NUL"}},
      {"1\n;x\n", {"Список ID: ", "строка 2", "ID пуст"}},
  };
  for (const auto& c : cases) {
    try {
      count_ids(write(c.text));
      ADD_FAILURE() << c.text;
    } catch (const Failure& e) {
      for (const auto& part : c.says)
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
  }
  std::filesystem::remove(path_);
  try {
    count_ids(path_.string());
    ADD_FAILURE() << "a missing list was counted";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Не удалось открыть список ID: ", 0), 0u) << e.what();
  }
}

TEST_F(IdList, AnEmptyListLeavesTheCommandFileUnread) {
  RunSettings s;
  s.idlist = write("\n\n");
  s.commandfile = path_.string() + ".no-such-commands.txt";
  EXPECT_EQ(check_before_start(s, "config.ini"), 0);
  s.idlist = write("1\n");
  EXPECT_THROW(check_before_start(s, "config.ini"), Failure);
}

}  // namespace
