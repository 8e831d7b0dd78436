// SPDX-License-Identifier: MIT
// How large a window is and where a pop-up goes, from what was asked for and the screen the
// window opens on.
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
  // Where the window goes; none when neither the page nor the opener says (the window manager
  // places it then).
  std::optional<int> x, y;
};

// The asked size (the default for a missing or non-positive one), at least the minimum and
// at most the work area; an asked position, or else the middle of the `opener` window (a receipt
// opens over the till, not in a corner of the screen), moved so that the whole window lies in
// the work area.
popup_placement place_popup(const window_features& asked, const screen_rect& work_area,
                            const std::optional<screen_rect>& opener = std::nullopt);

// Room a window manager's frame (title bar and borders) takes around a client area, allowed for
// before the window exists and its real frame can be read.
inline constexpr int frame_allowance_width = 16, frame_allowance_height = 48;

struct window_size {
  int width = 0, height = 0, min_width = 0, min_height = 0;
};

// A window's client size on `work_area`: the asked size when it fits there with its frame,
// otherwise as much as fits (a shop laptop's 1366 x 768 screen has no room for 1280 x 800 and a
// title bar); the minimum gives way to the work area too, so the whole window stays reachable.
window_size fit_window(const window_size& asked, const screen_rect& work_area);

}  // namespace platform
