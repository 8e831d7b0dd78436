// SPDX-License-Identifier: MIT
#include "run_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <string>

namespace platform::posix {

namespace {

// The process id in "<prefix><pid>-…", if `name` has that shape.
std::optional<pid_t> owner_of(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  pid_t pid = 0;
  const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // Parsing stops at the first non-digit, which must be the dash: with prefix "run-", "run-412-ab"
  // gives 412, while "run-412" and "run-0-ab" give nothing. The end test comes before *end is
  // read.
  if (failure != std::errc{} || pid <= 0 || end == name.data() + name.size() || *end != '-') {
    return std::nullopt;
  }
  return pid;
}

// Signal 0 delivers nothing and only checks the target; EPERM means the process exists but may not
// be signalled.
bool is_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

void remove_abandoned(const std::filesystem::path& parent, std::string_view prefix) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(parent, ignored)) {
    const auto pid = owner_of(entry.path().filename().string(), prefix);
    // A process id the system has since reused counts as alive, so that folder stays for a later
    // run.
    if (!pid || is_alive(*pid)) continue;
    // Only our own folders, never through a link.
    struct stat about {};
    if (::lstat(entry.path().c_str(), &about) != 0 || !S_ISDIR(about.st_mode) ||
        about.st_uid != ::getuid()) {
      continue;
    }
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace

std::optional<std::filesystem::path> make_run_folder(const std::filesystem::path& parent,
                                                     std::string_view prefix) {
  remove_abandoned(parent, prefix);
  std::string name =
      (parent / (std::string(prefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  // mkdtemp replaces the X's inside name itself, so name holds the real path afterwards.
  if (!::mkdtemp(name.data())) return std::nullopt;
  return std::filesystem::path(name);
}

}  // namespace platform::posix
