// SPDX-License-Identifier: MIT
// How a second copy looks again for the running copy's activation endpoint while that copy is
// still starting: short pauses with jitter (so that copies started together do not keep meeting),
// for a bounded time. Both single-instance guards search this way.
#pragma once

#include <chrono>
#include <random>
#include <thread>

#include "platform/single_instance.h"

namespace platform::detail {

class endpoint_search {
 public:
  explicit endpoint_search(unsigned seed, std::chrono::milliseconds within =
                                              std::chrono::milliseconds(endpoint_search_ms))
      : m_jitter(seed), m_give_up(std::chrono::steady_clock::now() + within) {}

  // Pauses 10-25 ms and says true, or says false at once when the search time is over.
  bool pause() {
    if (std::chrono::steady_clock::now() >= m_give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(m_pause_ms(m_jitter)));
    return true;
  }

 private:
  std::minstd_rand m_jitter;
  std::uniform_int_distribution<int> m_pause_ms{endpoint_retry_min_ms, endpoint_retry_max_ms};
  std::chrono::steady_clock::time_point m_give_up;
};

}  // namespace platform::detail
