// SPDX-License-Identifier: MIT
#pragma once

#include <unistd.h>

// Relative: the instance channel is built (and used by test tools) without platform/src on its
// path.
#include "../common/unique_handle.h"

namespace platform::posix {

// A file descriptor as a handle: -1 (every failed open, socket or accept) holds nothing.
struct fd_traits {
  using pointer = int;
  static constexpr int invalid() noexcept { return -1; }
  static void release(int fd) noexcept { ::close(fd); }
};

// A file descriptor, closed when this goes away.
using unique_fd = detail::unique_handle<fd_traits>;

}  // namespace platform::posix
