// SPDX-License-Identifier: MIT
#include "common/window_geometry.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// A finite, positive asked length in whole pixels, or `fallback`.
int asked_length(const std::optional<double>& asked, int fallback) {
  // The upper bound also keeps the rounded value within int.
  if (!asked || !std::isfinite(*asked) || *asked < 1 || *asked > 1e6) return fallback;
  return static_cast<int>(std::lround(*asked));
}

// `length` within [minimum, available]; the available room wins when it is the smaller.
int fit_length(int length, int minimum, int available) {
  // With no room to measure against, only the minimum applies.
  if (available <= 0) return std::max(length, minimum);
  // std::clamp needs its low bound not above its high one, so the minimum is lowered first:
  // minimum 200 with 150 available gives 150.
  return std::clamp(length, std::min(minimum, available), available);
}

// A position that keeps [start, start + length) inside [area_start, area_start + area_length).
int fit_position(double asked, int length, int area_start, int area_length) {
  // A window longer than the area gets last equal to area_start, so it begins at the area's edge
  // and the clamp bounds stay in order.
  const double last = area_start + std::max(0, area_length - length);
  // NaN would pass through std::clamp, and lround has no usable result for it.
  if (!std::isfinite(asked)) return area_start;
  return static_cast<int>(std::lround(std::clamp(asked, double(area_start), last)));
}

}  // namespace

popup_placement place_popup(const window_features& asked, const screen_rect& work_area,
                            const std::optional<screen_rect>& opener) {
  popup_placement out;
  out.width =
      fit_length(asked_length(asked.width, default_popup_width), min_popup_width, work_area.width);
  out.height = fit_length(asked_length(asked.height, default_popup_height), min_popup_height,
                          work_area.height);
  // A position counts only when both coordinates were asked for; a lone x or y is ignored.
  if (asked.x && asked.y) {
    out.x = fit_position(*asked.x, out.width, work_area.x, work_area.width);
    out.y = fit_position(*asked.y, out.height, work_area.y, work_area.height);
  } else if (opener) {
    // Half the difference in widths centres it: an opener at 100, 1000 wide, puts an 800 wide
    // pop-up at 200.
    out.x = fit_position(opener->x + (opener->width - out.width) / 2.0, out.width, work_area.x,
                         work_area.width);
    out.y = fit_position(opener->y + (opener->height - out.height) / 2.0, out.height, work_area.y,
                         work_area.height);
  }
  return out;
}

window_size fit_window(const window_size& asked, const screen_rect& work_area) {
  // A 1366 x 768 work area leaves 1350 x 720, so an asked 1280 x 800 becomes 1280 x 720 if the
  // minimums are no larger.
  const int room_width = work_area.width - frame_allowance_width;
  const int room_height = work_area.height - frame_allowance_height;
  window_size out;
  out.width = fit_length(asked.width, asked.min_width, room_width);
  out.height = fit_length(asked.height, asked.min_height, room_height);
  // Lowered like the width above, so the minimum does not exceed the size returned.
  out.min_width = room_width > 0 ? std::min(asked.min_width, room_width) : asked.min_width;
  out.min_height = room_height > 0 ? std::min(asked.min_height, room_height) : asked.min_height;
  return out;
}

}  // namespace platform
