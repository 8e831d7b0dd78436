// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "platform/result.h"

namespace platform {

// Opens a URL with the user's default handler for its scheme.
class launcher {
 public:
  virtual ~launcher() = default;
  // Hands `target` to the system and returns without waiting for the handler.
  virtual result<void> open(std::string_view target) = 0;
};

// The system's launcher (GIO's default handlers on Linux).
launcher& system_launcher();

}  // namespace platform
