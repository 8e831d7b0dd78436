// SPDX-License-Identifier: MIT
#include "setup.h"

#include <gtest/gtest.h>

namespace kasbelo {
namespace {

// Checks how the main window's entry is picked from a list: by exact label, first match first,
// with a fixed error message when there is none. This helper builds entries that differ just in
// label and title.
platform::window_entry entry(std::string label, std::string title = "") {
  platform::window_entry e;
  e.label = std::move(label);
  e.title = std::move(title);
  return e;
}

TEST(find_main_window_entry, takes_the_first_entry_labelled_exactly_main) {
  std::vector<platform::window_entry> windows{entry("other"), entry("main", "first"),
                                              entry("main", "second")};
  auto found = find_main_window_entry(windows);
  ASSERT_TRUE(found.has_value());
  // Both matches share a label, so the title tells which one was returned.
  EXPECT_EQ(found.value()->title, "first");
}

TEST(find_main_window_entry, fails_without_an_exact_match) {
  // The explicit length of 5 keeps the NUL in the last label; a comparison that stopped at the NUL
  // would wrongly accept it.
  const std::vector<std::vector<platform::window_entry>> lists{
      {},
      {entry("Main")},
      {entry("main ")},
      {entry(" main"), entry("MAIN"), entry("mai")},
      {entry(std::string("main\0", 5))},
  };
  for (const auto& windows : lists) {
    auto found = find_main_window_entry(windows);
    ASSERT_FALSE(found.has_value()) << "list of " << windows.size();
    EXPECT_EQ(found.failure().message, "main window config missing");
  }
}

}  // namespace
}  // namespace kasbelo
