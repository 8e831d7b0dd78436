// SPDX-License-Identifier: MIT
// What a window answers for the reads a backend does not offer yet.
#include "platform/app.h"

namespace platform {

result<window_state> window::read_state() const {
  return error{"this platform cannot read a window's state yet"};
}

result<screen_state> window::read_screen() const {
  return error{"this platform cannot read the monitors yet"};
}

result<void> window::toggle_maximize() {
  return error{"this platform cannot maximize a window on request yet"};
}

result<void> window::toggle_devtools() {
  return error{"this platform cannot open the developer tools on request yet"};
}

}  // namespace platform
