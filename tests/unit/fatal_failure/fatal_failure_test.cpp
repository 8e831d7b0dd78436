// SPDX-License-Identifier: MIT
// What the merchant is told when the program cannot go on, and the log that keeps it.
#include "common/fatal_failure.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using platform::fatal_failure;
using platform::detail::environment_failure_of;

TEST(environment_failure_of, tells_the_synchronous_failures_apart) {
  const struct {
    std::uint32_t hresult;
    fatal_failure expected;
  } rows[] = {
      {0x80070002, fatal_failure::runtime_missing},  // ERROR_FILE_NOT_FOUND
      {0x80070005, fatal_failure::profile_denied},   // E_ACCESSDENIED
      {0x80070050, fatal_failure::profile_denied},   // ERROR_FILE_EXISTS
      {0x80070070, fatal_failure::profile_full},     // ERROR_DISK_FULL
      {0x80070027, fatal_failure::profile_full},     // ERROR_HANDLE_DISK_FULL
      {0x8007139F, fatal_failure::profile_in_use},   // ERROR_INVALID_STATE
      {0x80070020, fatal_failure::profile_in_use},   // ERROR_SHARING_VIOLATION
      {0x80004005, fatal_failure::runtime_failed},   // E_FAIL
      {0x80004004, fatal_failure::runtime_failed},   // E_ABORT (reported in the field)
      {0x80080005, fatal_failure::runtime_failed},   // CO_E_SERVER_EXEC_FAILURE
      {0x00000002, fatal_failure::runtime_failed},   // a bare Win32 code is no HRESULT of these
  };
  for (const auto& row : rows) {
    EXPECT_EQ(environment_failure_of(row.hresult), row.expected) << std::hex << row.hresult;
  }
}

TEST(fatal_failure_text, says_what_happened_then_what_to_do_naming_the_folder) {
  const std::string folder = R"(C:\Users\shop\AppData\Local\dz.kasbelo.store)";
  for (auto f : {fatal_failure::profile_denied, fatal_failure::profile_full,
                 fatal_failure::profile_in_use}) {
    const auto text = platform::detail::fatal_failure_text(f, folder);
    const auto words = platform::text_of(f);
    EXPECT_EQ(text,
              std::string(words.title) + " \u2068" + folder + "\u2069\n" + std::string(words.hint));
  }
  // The three folder failures say three different things to do.
  EXPECT_NE(platform::text_of(fatal_failure::profile_denied).hint,
            platform::text_of(fatal_failure::profile_full).hint);
  EXPECT_NE(platform::text_of(fatal_failure::profile_full).hint,
            platform::text_of(fatal_failure::profile_in_use).hint);
  const auto started = platform::detail::fatal_failure_text(fatal_failure::runtime_failed, folder);
  EXPECT_EQ(started.find(folder), std::string::npos);
  EXPECT_NE(started.find('\n'), std::string::npos);
}

class failure_log : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = std::filesystem::temp_directory_path() /
               ("kasbelo-log-" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }
  std::string read(std::string_view name) const {
    std::ifstream in(m_folder / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::filesystem::path m_folder;
};

TEST_F(failure_log, appends_lines_and_moves_a_full_log_aside_once) {
  using platform::detail::append_to_failure_log;
  // The folder does not exist yet: it is made.
  append_to_failure_log(m_folder, "first", 16);
  append_to_failure_log(m_folder, "second", 16);
  EXPECT_EQ(read("kasbelo.log"), "first\nsecond\n");
  // 13 + 6 > 16: the full log becomes kasbelo.log.1, the new line starts a fresh one.
  append_to_failure_log(m_folder, "third", 16);
  EXPECT_EQ(read("kasbelo.log.1"), "first\nsecond\n");
  EXPECT_EQ(read("kasbelo.log"), "third\n");
  append_to_failure_log(m_folder, "fourth line", 16);
  // The older copy is replaced, never a third file.
  EXPECT_EQ(read("kasbelo.log.1"), "third\n");
  EXPECT_EQ(read("kasbelo.log"), "fourth line\n");
  EXPECT_FALSE(std::filesystem::exists(m_folder / "kasbelo.log.2"));
}

TEST_F(failure_log, a_line_longer_than_the_limit_is_still_written_once) {
  const std::string line(40, 'x');
  platform::detail::append_to_failure_log(m_folder, line, 16);
  EXPECT_EQ(read("kasbelo.log"), line + "\n");
  EXPECT_FALSE(std::filesystem::exists(m_folder / "kasbelo.log.1"));
}

TEST(must_rotate, only_a_log_that_would_pass_the_limit) {
  EXPECT_FALSE(platform::detail::must_rotate(0, 1000, 10));
  EXPECT_FALSE(platform::detail::must_rotate(5, 5, 10));
  EXPECT_TRUE(platform::detail::must_rotate(5, 6, 10));
}

// One line per failure on both platforms: the time in UTC, the program's reason, and the
// merchant's words with their line break folded, the folder named where the words name it.
TEST(failure_log_line, stamps_the_reason_and_the_words_on_one_line) {
  using namespace std::chrono;
  const auto at =
      sys_days{year{2026} / December / 8} + hours{7} + minutes{5} + seconds{9} + milliseconds{870};
  const std::string line = platform::detail::failure_log_line(
      fatal_failure::profile_full, "the environment could not be created", "/data/dz", at);
  const std::string words =
      platform::detail::fatal_failure_text(fatal_failure::profile_full, "/data/dz");
  std::string folded = words;
  folded[folded.find('\n')] = ' ';
  EXPECT_EQ(line, "2026-12-08T07:05:09Z the environment could not be created | " + folded);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find("/data/dz"), std::string::npos);
}

}  // namespace
