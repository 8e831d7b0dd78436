// SPDX-License-Identifier: MIT
// Links handed to the system from the window's own queue, after the engine event that named
// them has returned. ShellExecuteEx may wait on the shell (and, without SEE_MASK_FLAG_NO_UI,
// show its own box): inside a WebView2 handler that is a nested message loop the runtime's
// threading model forbids, and the page waits until someone answers.
#pragma once

#include <functional>
#include <string>

#include "platform/launcher.h"
#include "win32.h"

namespace platform::win32 {

// The message a window receives for each posted launch; its LPARAM owns a std::string.
inline constexpr UINT launch_message = WM_APP + 8;

// A launcher whose open() only posts the target to a window (`window()`, read at each call) and
// returns; the window runs it with run_posted_launch.
class posted_launcher final : public launcher {
 public:
  explicit posted_launcher(std::function<HWND()> window) : m_window(std::move(window)) {}
  result<void> open(std::string_view target) override;

 private:
  std::function<HWND()> m_window;
};

// The handler of launch_message: hands the target to `system` and, when nothing could open it,
// tells the merchant in a short notice over the top of `parent` (texts::no_program_for_link),
// which goes by itself.
void run_posted_launch(LPARAM message, launcher& system, HWND parent);

}  // namespace platform::win32
