// SPDX-License-Identifier: MIT
// Presses told apart by time, for an engine that says whether an event came from the user but
// not from which press (WebView2's IsUserInitiated): user-initiated events within one_gesture of
// the first count as one press. Pure: no platform header.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "common/link_events.h"

namespace platform::detail {

using steady_time = std::chrono::steady_clock::time_point;

// User-initiated events closer than this to the one that began a gesture belong to it.
inline constexpr std::chrono::milliseconds one_gesture{1000};

// The presses of one web view, numbered as they come.
class timed_gestures {
 public:
  // The gesture of an event at `now`; none for an event the user did not start. A gesture lasts
  // one_gesture from its first event: later events of it do not stretch it.
  gesture gesture_of(bool user_initiated, steady_time now);

 private:
  std::uint64_t m_count = 0;
  std::optional<steady_time> m_began;
};

}  // namespace platform::detail
