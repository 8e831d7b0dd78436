// SPDX-License-Identifier: MIT
#include "platform/command_gate.h"

namespace platform {

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with one backtrack point: linear in practice, no recursion.
  std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p, ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

policy decide_command(std::span<const permission_grant> grants, std::string_view group,
                      std::string_view command, std::string_view window_label,
                      bool is_local_origin) {
  // Remote pages (the store included) reach no native command at all.
  if (!is_local_origin) return policy::deny;
  for (const auto& grant : grants) {
    if (grant.group == group && grant.command == command &&
        label_matches(grant.window_pattern, window_label)) {
      return policy::allow;
    }
  }
  return policy::deny;
}

}  // namespace platform
