// SPDX-License-Identifier: MIT
#include "print_choices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform::detail {
namespace {

namespace fs = std::filesystem;

// Choices are looked up by this exact text. The JSON in the tests below spells it out again, so
// both must change together.
const std::string store = "https://kasbelo.dz";

// The side margins and landscape are left at their defaults, so reading the choice back whole
// covers set and unset members alike.
print_choice roll_80mm() {
  print_choice c;
  c.printer = "receipts";
  c.paper = "custom_80x200mm";
  c.paper_width_mm = 80;
  c.paper_height_mm = 200;
  c.margin_top_mm = 2;
  c.margin_bottom_mm = 2;
  c.scale_percent = 90;
  c.copies = 2;
  return c;
}

class print_choices_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder's, so tests of this fixture do not share a file.
    m_folder =
        fs::temp_directory_path() /
        ("kasbelo-print-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left, as TearDown would not have run then. Only the
    // folder is made again, so each test starts without a file.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
  }
  void TearDown() override { fs::remove_all(m_folder); }
  fs::path file() const { return m_folder / "printing.json"; }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next line reads it. Binary mode keeps the bytes exactly as given.
  void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
  std::string read() const {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path m_folder;
};

TEST_F(print_choices_test, a_kept_choice_is_read_back_whole_by_the_next_run) {
  {
    print_choices choices(file());
    EXPECT_FALSE(choices.for_origin(store)) << "a missing file chooses nothing";
    ASSERT_TRUE(choices.keep(store, roll_80mm()));
    EXPECT_EQ(choices.for_origin(store), roll_80mm());
  }
  // A second object has only the file to learn from, so a match here proves that the choice was
  // written, not just remembered.
  print_choices next_run(file());
  EXPECT_EQ(next_run.for_origin(store), roll_80mm());
  EXPECT_FALSE(next_run.for_origin("https://other.example")) << "per origin";
  EXPECT_FALSE(fs::exists(file().string() + ".new")) << "the file beside it is left behind";

  ASSERT_TRUE(next_run.forget(store));
  EXPECT_FALSE(next_run.for_origin(store));
  EXPECT_FALSE(print_choices(file()).for_origin(store)) << "forgetting is kept too";
}

TEST_F(print_choices_test, a_damaged_file_means_nothing_chosen_and_is_replaced_whole) {
  const std::string whole = R"({"https://kasbelo.dz": {"printer": "receipts", "paper": "roll",
    "paper_width_mm": 58, "paper_height_mm": 100, "margin_top_mm": 0, "margin_bottom_mm": 0,
    "margin_left_mm": 0, "margin_right_mm": 0, "scale_percent": 100, "copies": 1,
    "landscape": false}})";
  write(whole);
  // The cut-short case is made from this text, and would prove nothing if the whole text were
  // refused as well.
  ASSERT_TRUE(print_choices(file()).for_origin(store)) << "the fixture itself must be whole";

  // The binary case gives its length, 4, because its first byte is a zero and would otherwise end
  // the string at once.
  const std::vector<std::pair<std::string, std::string>> damaged{
      {"empty", ""},
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"not an object", "[1, 2]"},
      {"binary", std::string("\x00\xff\xfe{", 4)},
      {"entry not an object", R"({"https://kasbelo.dz": "receipts"})"},
      {"no printer", R"({"https://kasbelo.dz": {"paper": "roll"}})"},
      {"paper missing its size",
       R"({"https://kasbelo.dz": {"printer": "receipts", "paper": "roll", "scale_percent": 100,
          "copies": 1, "landscape": false}})"},
  };
  for (const auto& [name, text] : damaged) {
    SCOPED_TRACE(name);
    write(text);
    print_choices choices(file());
    EXPECT_FALSE(choices.for_origin(store));
    // Keeping a choice writes a whole file again.
    ASSERT_TRUE(choices.keep(store, roll_80mm()));
    // Read through a new object, so a file still damaged on disk would show even if the first
    // object remembered the choice.
    EXPECT_EQ(print_choices(file()).for_origin(store), roll_80mm());
  }
}

// One bad value drops the whole entry rather than being replaced by a default or cut to the range,
// and it drops that entry alone.
TEST_F(print_choices_test, values_no_printer_could_use_choose_nothing) {
  // The value is raw JSON text, so a string carries its own quotes: "80" in quotes tests the wrong
  // type, not the number.
  struct bad_value {
    std::string field, value;
  };
  const std::vector<bad_value> cases{
      {"printer", R"("")"},        {"paper_width_mm", "0"},  {"paper_height_mm", "-80"},
      {"paper_width_mm", "1e300"}, {"margin_top_mm", "-1"},  {"scale_percent", "0"},
      {"scale_percent", "100000"}, {"copies", "0"},          {"copies", "1000"},
      {"copies", "1.5"},           {"landscape", R"("no")"}, {"paper_width_mm", R"("80")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field + " = " + c.value);
    std::string entry = R"({"printer": "receipts", "paper": "roll", "paper_width_mm": 80,
      "paper_height_mm": 200, "margin_top_mm": 0, "margin_bottom_mm": 0, "margin_left_mm": 0,
      "margin_right_mm": 0, "scale_percent": 100, "copies": 1, "landscape": false})";
    const std::string key = "\"" + c.field + "\": ";
    // The key must stand in the entry exactly so, with one space after the colon, or find() fails
    // and the offset is meaningless. The quotes keep "paper" from matching "paper_width_mm".
    const auto at = entry.find(key) + key.size();
    // The value runs to the next comma, or to the brace for landscape, which comes last. For
    // copies the single character 1 is replaced, by 1.5 for example. A value in the entry must
    // therefore hold neither character.
    const auto end = entry.find_first_of(",}", at);
    entry.replace(at, end - at, c.value);
    // A good entry of another origin beside it still holds.
    write(R"({"https://kasbelo.dz": )" + entry + R"(, "https://other.example": {"printer": "p",
      "paper": "a4", "paper_width_mm": 210, "paper_height_mm": 297, "margin_top_mm": 5,
      "margin_bottom_mm": 5, "margin_left_mm": 5, "margin_right_mm": 5, "scale_percent": 100,
      "copies": 1, "landscape": true}})");
    print_choices choices(file());
    EXPECT_FALSE(choices.for_origin(store));
    EXPECT_TRUE(choices.for_origin("https://other.example"));
  }
}

// The new text goes to the ".new" file first, so a failure there leaves printing.json untouched.
// The choice in memory must stay the old one too, or this run and the next would disagree.
TEST_F(print_choices_test, a_failed_write_keeps_nothing_and_leaves_the_old_file) {
  print_choices choices(file());
  ASSERT_TRUE(choices.keep(store, roll_80mm()));
  const std::string before = read();
  // The file beside it cannot be made: a folder holds its name.
  fs::create_directories(file().string() + ".new");
  print_choice other = roll_80mm();
  other.printer = "office";
  EXPECT_FALSE(choices.keep(store, other));
  EXPECT_EQ(choices.for_origin(store), roll_80mm());
  // Compared as bytes, so even a rewrite with the same meaning but another layout would be
  // noticed.
  EXPECT_EQ(read(), before);
}

}  // namespace
}  // namespace platform::detail
