#include "run/resume_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "failure.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

struct Folder {
  fs::path path;
  // Named apart from other checkouts' runs of the same test on the machine.
  explicit Folder(const char* name)
      : path(fs::temp_directory_path() / (name + std::to_string(std::random_device{}()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
};

TEST(ResumeFile, CountsTheIdsItsRowsHold) {
  const struct {
    const char* text;
    std::size_t ids;
  } cases[] = {
      {"", 0},
      {"1\n2\n", 2},
      {"1\r\n\r\n2", 2},
      {"\n\n", 0},
      {"\"a\nb\";x\r\nc", 2},
      // A row of empty fields is blank, as a run reads it; an empty ID beside a value is not.
      {";\n;;\n\"\"\n", 0},
      {";x\n", 1},
      // Unreadable rows stand for one ID each; the rows after them are still counted.
      {"bad\xC0\nok\n", 2},
      {"\"open\nx\ny", 1},
  };
  for (const auto& c : cases) {
    RowReader r = rows_from_text(c.text, "rest.txt");
    EXPECT_EQ(count_ids(r), c.ids) << c.text;
  }
  RowReader nul = rows_from_text(std::string("ok\nnul\0here\nok", 15), "rest.txt");
  EXPECT_EQ(count_ids(nul), 3u);
}

TEST(ResumeFile, CopiesTheListsBytesFromTheRowOn) {
  Folder dir("tarvik-resume-copy-test");
  // Longer than one read, so that the cut can fall in the second.
  std::string list;
  while (list.size() < 150000) list += "ID" + std::to_string(list.size()) + ";\"x;y\"\r\n";
  write_file(dir.path / "ids.txt", list);
  for (const std::uint64_t skip :
       {std::uint64_t{0}, std::uint64_t{3}, std::uint64_t{65536}, std::uint64_t{70001},
        std::uint64_t{list.size()}, std::uint64_t{list.size() + 10}}) {
    FILE* from = std::fopen((dir.path / "ids.txt").string().c_str(), "rb");
    FILE* to = std::fopen((dir.path / "rest.txt").string().c_str(), "wb");
    ASSERT_TRUE(from && to);
    copy_tail(from, "ids.txt", skip, to, "rest.txt");
    std::fclose(from);
    std::fclose(to);
    EXPECT_EQ(read_file(dir.path / "rest.txt"), skip < list.size() ? list.substr(skip) : "")
        << skip;
  }
}

TEST(ResumeFile, StartsAtTheStoppedRowAndNeverEmptiesAnEarlierFile) {
  Folder dir("tarvik-resume-save-test");
  const std::string list =
      "\xEF\xBB\xBF"
      "1\r\n\"2;x\"\r\n\r\n3\n";
  write_file(dir.path / "ids.txt", list);
  RunProgress p;
  p.dir = dir.path.string();
  p.stem = "2024_07_15_09_05_03";
  p.idlist = (dir.path / "ids.txt").string();
  p.row_offset = 6;  // the quoted row
  p.row_line = 2;
  p.row_id = "2;x";
  save_resume_file(p);
  EXPECT_EQ(read_file(dir.path / "2024_07_15_09_05_03_remaining.txt"), "\"2;x\"\r\n\r\n3\n");
  // The first row: the byte-order mark stays behind.
  p.row_offset = 3;
  save_resume_file(p);
  EXPECT_EQ(read_file(dir.path / "2024_07_15_09_05_03_1_remaining.txt"), list.substr(3));
  EXPECT_EQ(read_file(dir.path / "2024_07_15_09_05_03_remaining.txt"), "\"2;x\"\r\n\r\n3\n");
  // A list that has gone leaves no file and throws nothing.
  p.idlist = (dir.path / "gone.txt").string();
  save_resume_file(p);
  EXPECT_FALSE(fs::exists(dir.path / "2024_07_15_09_05_03_2_remaining.txt"));
}

// Several sessions stop with some rows finished between the unfinished ones: the file holds the
// unfinished rows and the rest of the list, in list order, whatever the reads' boundaries.
TEST(ResumeFile, CopiesTheRangesOfUnfinishedRowsAndTheRest) {
  Folder dir("tarvik-resume-ranges-test");
  std::string list;
  while (list.size() < 150000) list += "ID" + std::to_string(list.size()) + "\r\n";
  write_file(dir.path / "ids.txt", list);
  const auto range = [](std::uint64_t from, std::uint64_t to) {
    ResumeRows r;
    r.offset = from;
    r.end = to;
    return r;
  };
  const std::vector<std::vector<ResumeRows>> cases{
      {range(0, 10), range(20, 30), range(40, ResumeRows::to_the_end)},
      {range(65530, 65540), range(65540, 65545), range(140000, ResumeRows::to_the_end)},
      {range(5, 5), range(131070, 131080)},
      {range(100, 200), range(list.size(), ResumeRows::to_the_end)},
  };
  for (const auto& rows : cases) {
    std::string expected;
    for (const ResumeRows& r : rows)
      expected += list.substr(r.offset, r.end == ResumeRows::to_the_end ? std::string::npos
                                                                         : r.end - r.offset);
    FILE* from = std::fopen((dir.path / "ids.txt").string().c_str(), "rb");
    FILE* to = std::fopen((dir.path / "rest.txt").string().c_str(), "wb");
    ASSERT_TRUE(from && to);
    copy_ranges(from, "ids.txt", rows, to, "rest.txt");
    std::fclose(from);
    std::fclose(to);
    EXPECT_EQ(read_file(dir.path / "rest.txt"), expected) << rows.front().offset;
  }
}

TEST(ResumeFile, NamesTheFirstUnfinishedRowInListOrder) {
  Folder dir("tarvik-resume-rows-test");
  write_file(dir.path / "ids.txt", "1\n2\n3\n4\n5\n");
  ResumeRows three, one, rest;
  three.offset = 4;
  three.end = 6;
  three.line = 3;
  three.id = "3";
  one.offset = 0;
  one.end = 2;
  one.line = 1;
  one.id = "1";
  rest.offset = 8;
  rest.line = 5;
  save_resume_file(dir.path.string(), "stem", (dir.path / "ids.txt").string(), {three, rest, one});
  EXPECT_EQ(read_file(dir.path / "stem_remaining.txt"), "1\n3\n5\n");
}

TEST(ResumeFile, NamesTheNextIdAndItsLineWhereTheRestOfTheListBegins) {
  Folder dir("tarvik-resume-start-test");
  const std::string header = "ID;Статус\r\n";
  struct Case {
    std::string list;
    std::string rest_from;  // the list's text from where the rest begins
    std::size_t rest_line;
    bool header;
    std::string start;
  };
  const std::vector<Case> cases{
      {"1\n2\n3\n", "3\n", 3, false, "с ID 3 (строка 3 списка ID)"},
      {"1\n2\n\n\n5\n", "\n\n5\n", 3, false, "с ID 5 (строка 5 списка ID)"},
      {header + "1;a\r\n;\r\n\r\n3;c\r\n", ";\r\n\r\n3;c\r\n", 3, true,
       "с ID 3 (строка 5 списка ID)"},
      {std::string("1\n\n\0\n4\n", 7), std::string("\n\0\n4\n", 5), 2, false,
       "с нечитаемой строки 3 списка ID"},
      // Not UTF-8: read in the code page, as the run read the list.
      {"1\n\n\xFF\n4\n", "\n\xFF\n4\n", 2, false, "с ID я (строка 3 списка ID)"},
  };
  for (const Case& c : cases) {
    write_file(dir.path / "ids.txt", c.list);
    ResumeRows rest;
    rest.offset = c.list.size() - c.rest_from.size();
    rest.line = c.rest_line;
    std::vector<ResumeRows> rows{rest};
    if (c.header) {
      RunProgress p;
      p.header_end = header.size();
      rows.insert(rows.begin(), header_rows(p));
    }
    const auto [name, ids] = save_resume_file(dir.path.string(), "stem",
                                              (dir.path / "ids.txt").string(), rows);
    ASSERT_FALSE(name.empty()) << c.start;
    EXPECT_EQ(resume_start((dir.path / name).string(), rows), c.start);
    fs::remove(dir.path / name);
  }
  // A row in hand names itself, as before.
  ResumeRows two;
  two.offset = 2;
  two.end = 4;
  two.line = 2;
  two.id = "2";
  EXPECT_EQ(resume_start((dir.path / "ids.txt").string(), {two}), "с ID 2 (строка 2 списка ID)");
}

TEST(ResumeFile, BeginsWithTheListsHeaderRowWhichIsNoId) {
  Folder dir("tarvik-resume-header-test");
  const std::string header = "\xEF\xBB\xBFID;Статус\r\n";
  write_file(dir.path / "ids.txt", header + "1;a\r\n2;b\r\n3;c\r\n");
  RunProgress p;
  p.dir = dir.path.string();
  p.stem = "stem";
  p.idlist = (dir.path / "ids.txt").string();
  p.header_end = header.size();
  ResumeRows two;
  two.offset = header.size() + 5;
  two.line = 3;
  two.id = "2";
  const auto [name, ids] = save_resume_file(p.dir, p.stem, p.idlist, {two, header_rows(p)});
  EXPECT_EQ(name, "stem_remaining.txt");
  EXPECT_EQ(ids, 2u);
  EXPECT_EQ(read_file(dir.path / "stem_remaining.txt"), header + "2;b\r\n3;c\r\n");
  // A header with nothing after it is no file to resume from.
  ResumeRows past;
  past.offset = header.size() + 15;
  past.line = 5;
  p.stem = "stem2";
  EXPECT_EQ(save_resume_file(p.dir, p.stem, p.idlist, {past, header_rows(p)}).second, 0u);
  EXPECT_FALSE(fs::exists(dir.path / "stem2_remaining.txt"));
  // The failed file the same way.
  ResumeRows one;
  one.offset = header.size();
  one.end = header.size() + 5;
  one.line = 2;
  one.id = "1";
  const auto failed = write_rows_file(p.dir, "stem3", p.idlist, {one, header_rows(p)}, "_failed.txt");
  EXPECT_EQ(failed.second, 1u);
  EXPECT_EQ(read_file(dir.path / "stem3_failed.txt"), header + "1;a\r\n");
}

}  // namespace
