// SPDX-License-Identifier: MIT
#include "common/timed_gestures.h"

namespace platform::detail {

// Numbers user presses by time: events at 0 and 999 ms share gesture 1; 1000 ms begins 2.
gesture timed_gestures::gesture_of(bool user_initiated, steady_time now) {
  if (!user_initiated) return std::nullopt;
  if (!m_began || now - *m_began >= one_gesture) {
    m_began = now;
    ++m_count;
  }
  return m_count;
}

}  // namespace platform::detail
