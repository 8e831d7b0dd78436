// SPDX-License-Identifier: MIT
#include "engine_environment.h"

#include <glib.h>

namespace platform::gtk {

namespace {
std::vector<std::string>& names_set() {
  static std::vector<std::string> names;
  return names;
}
}  // namespace

void set_engine_variable(const char* name, const char* value) {
  // Even an empty value counts as set, and a repeated call stops here, so a name is not listed
  // twice.
  if (g_getenv(name)) return;
  g_setenv(name, value, TRUE);
  names_set().emplace_back(name);
}

// Refers to the live list, so names set later show up too.
const std::vector<std::string>& engine_variables() { return names_set(); }

}  // namespace platform::gtk
