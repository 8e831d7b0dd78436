// SPDX-License-Identifier: MIT
#pragma once

#include <span>

#include "platform/config.h"
#include "platform/result.h"

namespace platform {

// The executable's application icon as RGBA pixels, at the size the desktop
// uses for window icons.
result<rgba_image> load_default_window_icon();

namespace detail {
// The icon file the build carries for backends without icon resources (PNG bytes).
std::span<const unsigned char> embedded_icon_file();
}  // namespace detail

}  // namespace platform
