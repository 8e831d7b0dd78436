// SPDX-License-Identifier: MIT
#include "platform/launcher.h"

#include <gio/gio.h>

#include <string>

#include "engine_environment.h"
#include "gtk_ptr.h"

namespace platform {

namespace {

class gio_launcher final : public launcher {
 public:
  result<void> open(std::string_view target) override {
    // GIO finds the default handler for the scheme and starts it directly: no
    // shell, no waiting for the launched program.
    const std::string uri(target);
    // The handler gets the user's environment, not the switches the shell set for its engine.
    auto launch_context = gtk::adopt(g_app_launch_context_new());
    for (const auto& name : gtk::engine_variables()) {
      g_app_launch_context_unsetenv(launch_context.get(), name.c_str());
    }
    gtk::g_error_ptr failure;
    if (g_app_info_launch_default_for_uri(uri.c_str(), launch_context.get(), failure.put())) {
      return {};
    }
    return error{"cannot open " + uri + ": " + (failure ? failure->message : "no handler")};
  }
};

}  // namespace

launcher& system_launcher() {
  static gio_launcher instance;
  return instance;
}

}  // namespace platform
