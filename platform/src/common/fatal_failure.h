// SPDX-License-Identifier: MIT
// What the merchant is told when the program cannot go on, and the small log that keeps it: the
// kind of failure from the engine's status, the one line both the window and the log show, and
// the log's rotation. Pure: no platform header (the log is written with the standard library).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/user_texts.h"

namespace platform::detail {

// Which failure a failed CreateCoreWebView2EnvironmentWithOptions (its return or its completion)
// is, by the HRESULTs WebView2's reference lists: the runtime missing, the profile folder that
// cannot be used (access denied, a full disk, a file in its place, in use by a browser started
// with other options), and everything else the runtime failing to start (E_FAIL among them).
fatal_failure environment_failure_of(std::uint32_t hresult);

// The words of `f` as one text: what happened (with `folder` for the profile_* failures, set
// apart so that a left-to-right path reads whole in a right-to-left line), a line break, what to
// do.
std::string fatal_failure_text(fatal_failure f, std::string_view folder);

// The log's line for `what`, failed at `at` because of `why` (the program's own words, for
// support): "<UTC time> <why> | <the merchant's words on one line>".
std::string failure_log_line(fatal_failure what, std::string_view why, std::string_view folder,
                             std::chrono::system_clock::time_point at);

// The log in the profile folder that keeps each fatal failure for support.
inline constexpr std::string_view failure_log_name = "kasbelo.log";
// How large the log grows before it is moved aside (to "kasbelo.log.1", replacing the older one):
// both together stay under half a MiB.
inline constexpr std::uintmax_t failure_log_limit = std::uintmax_t{256} * 1024;

// Whether a log of `size` bytes is moved aside before a line of `line_size` bytes is added.
constexpr bool must_rotate(std::uintmax_t size, std::size_t line_size, std::uintmax_t limit) {
  return size > 0 && size + line_size > limit;
}

// Appends `line` and a line break to `folder`/kasbelo.log, rotating first (must_rotate). Quietly
// does nothing when the folder cannot be written: the window has told the merchant already.
void append_to_failure_log(const std::filesystem::path& folder, std::string_view line,
                           std::uintmax_t limit = failure_log_limit);

}  // namespace platform::detail
