// SPDX-License-Identifier: MIT
// WebView2's link events, as thin adapters over the plain decisions of common/ (link_events,
// timed_gestures), which take text and flags and are tested as such on every platform; the
// adapters only read the event's arguments and apply the answer. The local origin's resource
// requests are answered in local_origin.h.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com.h"
#include "common/link_events.h"
#include "common/timed_gestures.h"
#include "platform/app.h"
#include "platform/launcher.h"

namespace platform::win32 {

// What a window's link events share: how presses are told apart and what each may still do.
struct link_gestures {
  detail::timed_gestures presses;
  detail::gesture_gate gate;
};

// NavigationStarting: cancels what the hook denies, then hands over what the decision names to
// `system` (the window's posted launcher: nothing is launched inside the event); a link the
// decision would ask about first is left to the runtime, which asks the user itself. A
// navigation the program started itself belongs to no gesture of the user's.
HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args,
                               const navigation_hook& hook, link_gestures& gestures,
                               launcher& system, bool started_by_program = false);

// A NewWindowRequested event held under its deferral until the hook has run.
struct pending_new_window {
  com_ptr<ICoreWebView2NewWindowRequestedEventArgs> args;
  com_ptr<ICoreWebView2Deferral> deferral;
  std::string uri;
  bool user_initiated = false;
  window_features features;
};

// Reads the request and takes its deferral (inside the event handler); a request that gives
// no deferral is refused at once.
result<std::unique_ptr<pending_new_window>> begin_new_window(
    ICoreWebView2NewWindowRequestedEventArgs* args);

// Runs the hook, marks a denied request handled (an allowed one stays unhandled, so that
// WebView2 opens its own pop-up) and completes the deferral. Failures are ignored.
void finish_new_window(pending_new_window& request, const new_window_hook& hook,
                       link_gestures& gestures, launcher& system);

}  // namespace platform::win32
