// SPDX-License-Identifier: MIT
// Path texts taken apart and put together in this system's own conventions ("/"
// on Linux; "\" and drive letters on Windows). Nothing here touches the disk.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace platform::detail {

// "." and ".." steps folded, repeated separators merged; "." for an empty result.
std::string normalize_path(std::string_view path);
// The parts glued with separators, then normalized ("." when all are empty).
std::string join_paths(std::span<const std::string> parts);
// Parts taken from the right until one is absolute; `base` goes in front when
// none is; normalized, without a trailing separator.
std::string resolve_paths(std::span<const std::string> parts, std::string_view base);
// The folder part: "." when there is none, the root for the root.
std::string path_dirname(std::string_view path);
// The extension of the last part, dot included: "" for "name" and ".hidden".
std::string path_extname(std::string_view path);
// The last part without trailing separators, minus `suffix` when it ends with it.
std::string path_basename(std::string_view path, std::string_view suffix = {});
bool path_is_absolute(std::string_view path);

}  // namespace platform::detail
