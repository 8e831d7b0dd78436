// SPDX-License-Identifier: MIT
#include "activation.h"

#include "manifest/manifest.h"

namespace kasbelo {

void activate(platform::app& application, const std::vector<std::string>& /*arguments*/,
              const std::string& /*working_directory*/) {
  // Before the setup step has made the window there is nothing to bring back.
  platform::window* main = application.find_window(main_window_label);
  if (!main) return;
  // A forwarded launch changes nothing else, and a refused window operation is not
  // worth telling anyone about.
  (void)main->unminimize();
  (void)main->set_focus();
}

}  // namespace kasbelo
