// SPDX-License-Identifier: MIT
#include "window_activation.h"

namespace platform::win32 {

// Both functions report a refusal as an error result and check the window's state before acting. A
// minimized window must go through restore_if_minimized first, because bring_to_foreground turns
// it down instead of restoring it.
result<void> restore_if_minimized(HWND window) {
  if (!IsWindow(window)) return error{"the window is gone"};
  if (!IsWindowVisible(window)) return error{"the window is hidden"};
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  return {};
}

result<void> bring_to_foreground(HWND window, const foreground_calls& calls) {
  if (!calls.is_visible(window)) return error{"the window is hidden"};
  if (calls.is_minimized(window)) return error{"the window is minimized"};
  // A window already in front needs no synthesised key, so it never sees a stray Alt.
  if (calls.foreground() == window) return {};
  if (calls.set_foreground(window)) return {};

  // Windows gives the foreground only to the process that had the last input: make it ours.
  INPUT alt[2] = {};
  alt[0].type = INPUT_KEYBOARD;
  alt[0].ki.wVk = VK_LMENU;
  alt[0].ki.wScan = static_cast<WORD>(MapVirtualKeyW(VK_MENU, MAPVK_VK_TO_VSC));
  alt[0].ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
  // The release copies the press so both name the same key; without it Alt would stay down.
  alt[1] = alt[0];
  alt[1].ki.dwFlags = KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP;
  calls.send_input(2, alt, sizeof(INPUT));
  if (calls.set_foreground(window)) return {};
  return error{"Windows refused to bring the window to the foreground"};
}

}  // namespace platform::win32
