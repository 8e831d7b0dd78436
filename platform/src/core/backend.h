// SPDX-License-Identifier: MIT
// The seam between the shared shell and the one backend the build picks.
#pragma once

#include <memory>
#include <vector>

#include "platform/app.h"

namespace platform::detail {

// Builds the backend's application and runs its event loop; defined once per backend.
result<int> run_backend(context ctx, std::vector<std::unique_ptr<plugin>> plugins,
                        setup_step setup);

// Lets the core set the name that fatal() reports for the current thread.
void set_current_thread_name(std::string name);

}  // namespace platform::detail
