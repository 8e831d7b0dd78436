// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "platform/app.h"

namespace kasbelo {

// What the running copy does with a launch that a second copy forwarded: brings
// the main window back (restored if minimized, then in front with the focus).
// The arguments and the working directory are not used.
void activate(platform::app& application, const std::vector<std::string>& arguments,
              const std::string& working_directory);

}  // namespace kasbelo
