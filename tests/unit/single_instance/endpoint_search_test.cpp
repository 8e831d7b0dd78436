// SPDX-License-Identifier: MIT
// The second copy's search for the running copy ends: at once when its time is over, and after
// a bounded number of pauses otherwise (each pause is at least the shortest one, so a slow
// machine can only make the count smaller).
#include "common/endpoint_search.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

TEST(endpoint_search, with_no_time_left_it_gives_up_without_pausing) {
  platform::detail::endpoint_search search(1, 0ms);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(search.pause());
  EXPECT_FALSE(search.pause());
  EXPECT_LT(std::chrono::steady_clock::now() - before,
            std::chrono::milliseconds(platform::endpoint_retry_min_ms));
}

TEST(endpoint_search, it_pauses_within_its_bounds_and_then_gives_up) {
  constexpr auto within = 60ms;
  platform::detail::endpoint_search search(7, within);
  const auto start = std::chrono::steady_clock::now();
  int pauses = 0;
  while (search.pause()) ++pauses;
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(pauses, 1);
  EXPECT_LE(pauses, within / std::chrono::milliseconds(platform::endpoint_retry_min_ms) + 1);
  EXPECT_GE(took, within);
}
