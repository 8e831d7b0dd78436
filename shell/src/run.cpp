// SPDX-License-Identifier: MIT
#include "run.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "activation.h"
#include "manifest/manifest.h"
#include "platform/app.h"
#include "platform/fatal.h"
#include "platform/single_instance.h"
#include "platform/thread.h"
#include "setup.h"

namespace kasbelo {

// Registers the launch guard and the setup hook, builds the context on a helper thread, then moves
// builder and context into the event loop, whose result becomes the exit status.
int run() {
  auto app_builder = platform::builder::make_default();
  // The only plugin: a second copy hands its launch to the running one and ends here.
  app_builder.add_plugin(platform::make_single_instance_guard(&activate));
  app_builder.set_setup(&setup);

  std::optional<platform::context> context;
  // The lambda writes `context` by reference, so nothing here may read it before the join below.
  auto builder_thread = platform::named_thread::spawn(
      std::string(context_thread_name), context_thread_stack_size,
      [&context, assets = platform::embedded_assets()] { context = build_context(assets); });
  if (!builder_thread) {
    platform::fatal("unable to create thread with 8MiB stack: " + builder_thread.failure().message);
  }
  // The join comes first in the condition: testing `context` before it would race with the thread.
  if (!builder_thread->join() || !context) {
    std::fputs("the generated application context failed during creation\n", stderr);
    std::_Exit(platform::fatal_exit_status);
  }

  auto ran = std::move(app_builder).run(std::move(*context));
  if (!ran) platform::fatal("error while running the application: " + ran.failure().message);
  return *ran;
}

}  // namespace kasbelo
