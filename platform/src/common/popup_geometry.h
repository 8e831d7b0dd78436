// SPDX-License-Identifier: MIT
// Where a pop-up window goes and how large it is, from what its page asked for and the
// screen it opens on.
#pragma once

#include <optional>

#include "platform/app.h"

namespace platform {

// A rectangle in the screen's logical pixels.
struct screen_rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The size a pop-up gets when its page asked for none.
inline constexpr int default_popup_width = 800, default_popup_height = 600;
// Smaller pop-ups cannot show a page usefully (or hide from the user); the work area wins
// over this on a smaller screen.
inline constexpr int min_popup_width = 200, min_popup_height = 150;

struct popup_placement {
  int width = default_popup_width, height = default_popup_height;
  // Only when the page asked for a position: the window manager places the window otherwise.
  std::optional<int> x, y;
};

// The asked size (the default for a missing or non-positive one), at least the minimum and
// at most the work area; an asked position moved so that the whole window lies in the work area.
popup_placement place_popup(const window_features& asked, const screen_rect& work_area);

}  // namespace platform
