// SPDX-License-Identifier: MIT
// Bringing a top-level window back for the user: out of the taskbar, and in
// front with the focus. The Win32 window's unminimize() and set_focus() are these.
#pragma once

#include <windows.h>

#include "platform/result.h"

namespace platform::win32 {

// The calls bring_to_foreground makes, so that a test can play a Windows that
// refuses the foreground (Wine never does).
struct foreground_calls {
  BOOL(WINAPI* is_visible)(HWND) = &IsWindowVisible;
  BOOL(WINAPI* is_minimized)(HWND) = &IsIconic;
  HWND(WINAPI* foreground)() = &GetForegroundWindow;
  BOOL(WINAPI* set_foreground)(HWND) = &SetForegroundWindow;
  UINT(WINAPI* send_input)(UINT, LPINPUT, int) = &SendInput;
};

// Restores the window (SW_RESTORE) when IsIconic says it is minimized; leaves a
// window that is not minimized, or is hidden, as it is.
result<void> restore_if_minimized(HWND window);

// Makes a visible, not minimized window the foreground window unless it already
// is. When SetForegroundWindow is refused, one press and release of the left Alt
// key is synthesised (input from this process lifts the foreground lock) and
// SetForegroundWindow is called once more.
result<void> bring_to_foreground(HWND window, const foreground_calls& calls = {});

}  // namespace platform::win32
