// SPDX-License-Identifier: MIT
// Names for downloaded files: what a page suggests, made safe to create in the user's
// downloads folder, and the numbered names tried when that one is taken.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The longest name (in bytes of UTF-8) that safe_download_name returns; leaves room for a
// " (n)" suffix and a temporary prefix within the 255 bytes a file name may have.
inline constexpr std::size_t max_download_name_bytes = 150;

// Used when nothing of the suggested name is left.
inline constexpr std::string_view fallback_download_name = "download";

// A plain file name from whatever a page or server suggested: the last path component only,
// no control, bidirectional-override or reserved characters, no leading dots or spaces (no
// hidden files), no trailing dots or spaces, at most max_download_name_bytes long with its
// extension kept, and never empty. Ill-formed UTF-8 becomes U+FFFD.
std::string safe_download_name(std::string_view suggested);

// The name tried on attempt `n`: `name` itself for 0, then "stem (n).ext" ("report (1).csv").
std::string numbered_download_name(std::string_view name, unsigned n);

}  // namespace platform
