// SPDX-License-Identifier: MIT
// Which native commands a page may call. Pure: no platform header.
#pragma once

#include <span>
#include <string_view>

namespace platform {

enum class policy { allow, deny };

// One resolved grant: a command of a group, for windows whose label matches
// the pattern, from pages served at the local origin only.
struct permission_grant {
  std::string_view group;
  std::string_view command;
  std::string_view window_pattern;  // '*' and '?' are wildcards
};

// Matches a window label against a grant's pattern ('*' any run, '?' one byte).
bool label_matches(std::string_view pattern, std::string_view label);

// The gate in front of every native command: allowed only with a grant whose
// pattern matches the calling window, and only for pages of the local origin.
policy decide_command(std::span<const permission_grant> grants, std::string_view group,
                      std::string_view command, std::string_view window_label,
                      bool is_local_origin);

}  // namespace platform
