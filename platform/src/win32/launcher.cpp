// SPDX-License-Identifier: MIT
// The system launcher on Windows: the shell's default action for the target.
#include "platform/launcher.h"

#include <string>

#include "text.h"
#include "win32.h"

namespace platform {

namespace {

class shell_launcher final : public launcher {
 public:
  result<void> open(std::string_view target) override {
    const std::wstring file = win32::to_utf16(target);
    // No box of the shell's (an English "no program" error over the till): a failure comes back
    // here, and the caller tells the merchant in the program's words. No owner, no verb (the
    // default action), no parameters or folder; returns once the shell has accepted or refused.
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info)) return {};
    return error{"cannot open " + std::string(target) + ": " + win32::describe_last_error()};
  }
};

}  // namespace

launcher& system_launcher() {
  static shell_launcher instance;
  return instance;
}

}  // namespace platform
