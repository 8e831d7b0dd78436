// SPDX-License-Identifier: MIT
// Where the copies of one application meet on a POSIX system, for one user: a
// folder only that user can open, holding the instance lock (whoever holds it is
// the running copy) and the running copy's activation endpoint, a Unix socket
// that takes one forwarded launch per connection and answers one byte once the
// launch has been handled.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "unique_fd.h"

namespace platform::posix {

// The byte the running copy answers once it has handled a launch.
inline constexpr char launch_handled = 1;

class instance_folder {
 public:
  // <runtime folder>/<identifier>, where the runtime folder is $XDG_RUNTIME_DIR
  // (or, without it, the user's cache folder). Created when missing; fails when it
  // is not a folder of this user's, and is narrowed to mode 0700 when it is wider.
  static result<instance_folder> open(const std::string& identifier);
  static result<instance_folder> open_in(const std::string& runtime_folder,
                                         const std::string& identifier);

  // Takes the instance lock when no other copy holds it; an empty result (not an
  // error) when one does. The lock lasts as long as the descriptor and dies with
  // the process, so a crashed copy never blocks the next one.
  result<std::optional<unique_fd>> try_lock() const;
  // Listens at the activation endpoint, first removing one a crashed copy left.
  // Only the holder of the lock may call this: nobody else ever binds there.
  result<unique_fd> listen() const;
  // Removes the endpoint; the lock holder does this before it lets the lock go.
  void remove_endpoint() const;

  const std::string& path() const { return m_path; }
  const std::string& endpoint() const { return m_endpoint; }

 private:
  instance_folder() = default;
  unique_fd m_folder;
  std::string m_path, m_endpoint;
};

enum class forward_outcome {
  delivered,      // the running copy handled the launch
  not_listening,  // nobody listens at the endpoint (yet, or any more)
  refused,        // the other end is not this user's, or closed without an answer
  timed_out,      // no answer within the limit (the running copy is busy or hung)
  failed,         // anything else
};

// Connects to the endpoint, sends the payload and waits for the running copy's
// answer, all within `limit`.
forward_outcome forward_launch(const std::string& endpoint, std::string_view payload,
                               std::chrono::milliseconds limit);

// Whether the process at the other end of a connected Unix socket runs as this
// process's user (its credentials as they were when it connected).
bool is_same_user(int connection);

// This process's working directory, "" when it cannot be had.
std::string current_directory();
// This process's command line, argument 0 first.
std::vector<std::string> command_line();

}  // namespace platform::posix
