// SPDX-License-Identifier: MIT
// What the display says about a window: its DPI, looked up at run time where older Windows
// versions lack the call, and logical pixels scaled to it.
#pragma once

#include "win32.h"

namespace platform::win32 {

// The DPI of `window`, or the system's when it has none (GetDpiForWindow, Windows 10 1607).
UINT dpi_of(HWND window);
// The effective DPI of a monitor (shcore.dll, Windows 8.1 and later); the system's otherwise.
UINT dpi_of_monitor(HMONITOR monitor);
// `logical` pixels at `dpi`, rounded.
int scaled(double logical, UINT dpi);

}  // namespace platform::win32
