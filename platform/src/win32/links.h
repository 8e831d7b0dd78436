// SPDX-License-Identifier: MIT
// WebView2's link and resource events, as thin adapters over the plain decisions of common/
// (link_events, timed_gestures, local_navigation, local_url), which take text and flags and are
// tested as such on every platform; the adapters only read the event's arguments and apply the
// answer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com.h"
#include "common/link_events.h"
#include "common/timed_gestures.h"
#include "platform/app.h"
#include "platform/assets.h"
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

// A header of a web resource request as WebView2 reports it; nullopt when it has none.
std::optional<std::string> request_header(ICoreWebView2WebResourceRequest& request,
                                          const wchar_t* name);

// Makes a web resource response (the environment's CreateWebResourceResponse).
using response_factory = std::function<com_ptr<ICoreWebView2WebResourceResponse>(
    IStream* content, int status, const std::wstring& reason, const std::wstring& headers)>;

// Answers a WebResourceRequested event with `status`, `headers` and `body`.
HRESULT put_web_response(ICoreWebView2WebResourceRequestedEventArgs* args, int status,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         std::span<const unsigned char> body,
                         const response_factory& make_response);

// WebResourceRequested for the local origin: answers from the asset table with the status and
// headers that the serving code gives, and 403 to a page of another origin (a frame, a fetch or
// a navigation of a remote page; common/local_url.h). `own_document` is the URI of the
// program's own top-level load whose document this may be ("" when none is in flight).
HRESULT on_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args,
                                  const asset_table& assets, std::string_view local_origin,
                                  const response_factory& make_response,
                                  std::string_view own_document = {});

}  // namespace platform::win32
