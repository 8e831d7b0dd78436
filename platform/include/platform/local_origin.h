// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace platform {

// The scheme under which the embedded files are served to the web view. On
// Linux it is a scheme of its own ("kasbelo://localhost"); on Windows the web
// view serves it as "http://kasbelo.localhost".
inline constexpr std::string_view local_scheme = "kasbelo";

// The origin of the embedded files in this build: no trailing "/".
std::string_view local_origin();

}  // namespace platform
