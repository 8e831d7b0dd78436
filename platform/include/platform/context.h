// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <span>

#include "platform/assets.h"
#include "platform/command_gate.h"
#include "platform/config.h"

namespace platform {

// Everything the platform needs to run the application: built once before the
// event loop starts, moved into the platform and never changed afterwards.
struct context {
  app_config config;
  package_info package;
  std::optional<rgba_image> default_window_icon;
  std::span<const permission_grant> grants;
  asset_table assets;
};

}  // namespace platform
