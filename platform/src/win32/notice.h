// SPDX-License-Identifier: MIT
// The notice over a window's page (common/user_texts.h), right to left in Arabic like the start
// page: its words and buttons are child windows of the window, laid out in notice.cpp.
#pragma once

namespace platform::win32 {

// The notice's buttons, as their WM_COMMAND names them.
inline constexpr int retry_button_id = 1;
inline constexpr int wait_button_id = 2;

}  // namespace platform::win32
