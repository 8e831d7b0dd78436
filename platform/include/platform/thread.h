// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/result.h"

namespace platform {

// A thread with a name and a stack size of our choosing (std::thread offers neither).
class named_thread {
 public:
  // Starts `work` on a new thread; fails with the system's reason when the
  // thread cannot be created.
  static result<named_thread> spawn(std::string name, std::size_t stack_size,
                                    std::function<void()> work);

  named_thread(named_thread&&) noexcept;
  named_thread& operator=(named_thread&&) noexcept;
  ~named_thread();  // joins if still joinable

  // Waits for the thread; false when its work ended with an uncaught exception.
  bool join();

  struct state;

 private:
  explicit named_thread(std::unique_ptr<state> s);
  std::unique_ptr<state> m_state;
};

}  // namespace platform
