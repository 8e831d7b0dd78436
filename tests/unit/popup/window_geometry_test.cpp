// SPDX-License-Identifier: MIT
// Size and position of a pop-up from what its page asked for and the screen's work area, and the
// size of a window on a small screen.
#include "common/window_geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace platform {
namespace {

// Given as x, y, width, height, so the right edge is at 1600 and the bottom at 30 + 970 = 1000.
// The expected positions below are worked out from these edges.
constexpr screen_rect work_area{0, 30, 1600, 970};  // a panel takes the top 30 pixels

// The features are listed as x, y, width, height. Empty x and y in the expected result mean that
// no position is chosen.
struct placement_case {
  const char* what;
  window_features asked;
  int width, height;
  std::optional<int> x, y;
};

// A position that would push the window out is moved back, not dropped: 1500 + 420 passes the
// right edge, so x becomes 1600 - 420 = 1180, and y becomes 1000 - 600 = 400. A negative x is a
// real position and moves to 0, whereas a negative size counts as not asked and takes the default.
TEST(window_geometry, asked_sizes_and_positions_fit_the_work_area) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const placement_case cases[] = {
      {"nothing asked", {}, 800, 600, {}, {}},
      {"a receipt", {{}, {}, 420, 600}, 420, 600, {}, {}},
      {"fractional size rounds", {{}, {}, 420.6, 599.4}, 421, 599, {}, {}},
      {"only a width", {{}, {}, 420, {}}, 420, 600, {}, {}},
      {"size and position", {100, 200, 420, 600}, 420, 600, 100, 200},
      {"tiny grows to the minimum", {{}, {}, 1, 2}, 200, 150, {}, {}},
      {"zero and negative are not asked", {{}, {}, 0, -5}, 800, 600, {}, {}},
      {"not a number is not asked", {{}, {}, nan, inf}, 800, 600, {}, {}},
      {"larger than the screen", {{}, {}, 5000, 4000}, 1600, 970, {}, {}},
      {"off the right and bottom", {1500, 900, 420, 600}, 420, 600, 1180, 400},
      {"off the left and above the panel", {-300, 0, 420, 600}, 420, 600, 0, 30},
      {"one coordinate is no position", {100, {}, 420, 600}, 420, 600, {}, {}},
      {"position without a size", {10, 40, {}, {}}, 800, 600, 10, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const popup_placement got = place_popup(c.asked, work_area);
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    // Compared as optionals, so an unwanted 0 does not pass for "no position".
    EXPECT_EQ(got.x, c.x);
    EXPECT_EQ(got.y, c.y);
  }
}

// The pop-up is centred on its opener, then kept on the work area. The till's middle is at 160 +
// 640 = 800 and 100 + 400 = 500; less half of 420 by 600, that gives 590, 200. The opener at 1400,
// 800 would give 1390, 650, which is moved back to 1180, 400.
TEST(window_geometry, without_an_asked_position_a_popup_opens_over_its_opener) {
  const screen_rect till{160, 100, 1280, 800};
  const struct {
    const char* what;
    window_features asked;
    std::optional<screen_rect> opener;
    std::optional<int> x, y;
  } cases[] = {
      {"over the middle of the till", {{}, {}, 420, 600}, till, 590, 200},
      {"the page's own position wins", {10, 40, 420, 600}, till, 10, 40},
      {"kept on the work area", {{}, {}, 420, 600}, screen_rect{1400, 800, 400, 300}, 1180, 400},
      {"no opener: the window manager places it", {{}, {}, 420, 600}, std::nullopt, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const popup_placement got = place_popup(c.asked, work_area, c.opener);
    EXPECT_EQ(got.x, c.x);
    EXPECT_EQ(got.y, c.y);
  }
}

TEST(window_geometry, a_screen_smaller_than_the_minimum_wins) {
  // Here the 200 by 150 minimum is itself larger than the screen. Were it applied last, the window
  // would stick out.
  const popup_placement got = place_popup({0, 0, 420, 600}, {0, 0, 160, 120});
  EXPECT_EQ(got.width, 160);
  EXPECT_EQ(got.height, 120);
  EXPECT_EQ(got.x, 0);
  EXPECT_EQ(got.y, 0);
}

// The frame takes 16 pixels of width and 48 of height, so 1296 by 848 is the smallest area that
// holds 1280 by 800. On 1366 by 768 only the height shrinks, to 768 - 48 = 720.
TEST(window_size, the_asked_size_when_it_fits_with_its_frame_else_what_fits) {
  const window_size main{1280, 800, 800, 600};
  const struct {
    const char* what;
    screen_rect work_area;
    window_size want;
  } cases[] = {
      {"a large screen", {0, 0, 1920, 1080}, main},
      {"just room for the frame", {0, 0, 1296, 848}, main},
      {"a shop laptop", {0, 0, 1366, 768}, {1280, 720, 800, 600}},
      {"a shop laptop with a panel", {0, 0, 1366, 728}, {1280, 680, 800, 600}},
      {"narrow and short: the minimum gives way", {0, 0, 800, 600}, {784, 552, 784, 552}},
      {"no work area known", {0, 0, 0, 0}, main},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const window_size got = fit_window(main, c.work_area);
    EXPECT_EQ(got.width, c.want.width);
    EXPECT_EQ(got.height, c.want.height);
    // The minimum has to shrink with the size: on 800 by 600 just 784 by 552 is left, and a
    // minimum kept at 800 by 600 would not fit.
    EXPECT_EQ(got.min_width, c.want.min_width);
    EXPECT_EQ(got.min_height, c.want.min_height);
  }
}

}  // namespace
}  // namespace platform
