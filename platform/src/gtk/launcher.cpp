// SPDX-License-Identifier: MIT
#include "platform/launcher.h"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "engine_environment.h"
#include "gtk_ptr.h"
#include "launcher.h"

namespace platform {

namespace {

// The handler gets the user's environment, not the switches the shell set for its engine.
gtk::g_object_ptr<GAppLaunchContext> user_launch_context() {
  auto launch_context = gtk::adopt(g_app_launch_context_new());
  for (const auto& name : gtk::engine_variables()) {
    g_app_launch_context_unsetenv(launch_context.get(), name.c_str());
  }
  return launch_context;
}

class gio_launcher final : public launcher {
 public:
  result<void> open(std::string_view target) override {
    // GIO finds the default handler for the scheme and starts it directly: no
    // shell, no waiting for the launched program.
    const std::string uri(target);
    auto launch_context = user_launch_context();
    gtk::g_error_ptr failure;
    if (g_app_info_launch_default_for_uri(uri.c_str(), launch_context.get(), failure.put())) {
      return {};
    }
    return gtk::error_from("cannot open " + uri, failure.get());
  }
};

}  // namespace

launcher& system_launcher() {
  static gio_launcher instance;
  return instance;
}

void gtk::open_later(const std::string& target, std::function<void(const std::string&)> failed) {
  struct pending_launch {
    std::string uri;
    std::function<void(const std::string&)> failed;
  };
  // From the loop, once the engine's event has returned. NOTE: GIO's own asynchronous launch
  // (g_app_info_launch_default_for_uri_async) never started the handler in the real-window
  // tests, which run with no session bus, while the direct launch does; that one finds the
  // handler in the user's own files and starts it without waiting for it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        const auto* launch = static_cast<pending_launch*>(data);
        if (auto opened = system_launcher().open(launch->uri); !opened && launch->failed) {
          launch->failed(opened.failure().message);
        }
        return G_SOURCE_REMOVE;
      },
      hand_to_c(std::make_unique<pending_launch>(pending_launch{target, std::move(failed)})),
      &destroy_handed<pending_launch>);
}

}  // namespace platform
