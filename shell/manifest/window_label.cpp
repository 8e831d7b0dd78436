// SPDX-License-Identifier: MIT
// What each executable's build says of the manifest's window: its label, and the switches a test
// build turns off. Each executable compiles this file itself, so that a test build can give the
// window another label (to prove that start-up needs `main`) or make it hidden, unfocusable or
// unmaximizable (to play the window calls of the behaviour table on it).
#include "manifest/manifest.h"

#ifndef KASBELO_WINDOW_LABEL
#define KASBELO_WINDOW_LABEL "main"
#endif

namespace kasbelo {

const std::string_view manifest_window_label = KASBELO_WINDOW_LABEL;

void turn_off_build_switches([[maybe_unused]] platform::window_entry& window) {
#ifdef KASBELO_WINDOW_OFF
  // Members of window_entry that are switches: another name, or a setting that is no switch,
  // does not build.
  for (bool platform::window_entry::*off : {KASBELO_WINDOW_OFF}) window.*off = false;
#endif
}

}  // namespace kasbelo
