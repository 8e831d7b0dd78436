// SPDX-License-Identifier: MIT
// WebView2's link and resource events, as thin adapters over plain decisions: the
// decisions take text and flags and are tested as such; the adapters only read the
// event's arguments and apply the answer.
#pragma once

#include <chrono>
#include <cstdint>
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
#include "common/offline_fallback.h"
#include "platform/app.h"
#include "platform/assets.h"
#include "platform/launcher.h"

namespace platform::win32 {

using steady_time = std::chrono::steady_clock::time_point;

// User-initiated events closer than this to the one that began a gesture belong to it.
inline constexpr std::chrono::milliseconds one_gesture{1000};

// What a gesture is here: WebView2 says whether an event came from the user, not from which
// press, so user-initiated events within one_gesture of the first count as one press.
class timed_gestures {
 public:
  // The gesture of an event at `now`; none for an event the user did not start.
  detail::gesture gesture_of(bool user_initiated, steady_time now);

 private:
  std::uint64_t m_count = 0;
  std::optional<steady_time> m_began;
};

// What a window's link events share: how presses are told apart and what each may still do.
struct link_gestures {
  timed_gestures presses;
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

// Whether a top-level navigation to `uri` may go on: the local origin opens only for a load the
// program started itself or from one of its own pages, never for a remote page; the channel's
// origin never opens as a page.
bool may_navigate(std::string_view uri, bool started_by_program, bool from_local_page,
                  std::string_view local_origin);

// Whether a frame of the page at `top_document` may navigate to `uri` (FrameNavigationStarting):
// the local origin and the channel only in the program's own pages. (WebView2 names the frame,
// not the document that contains it; under a page of another origin every frame is that page's
// or a stranger's.)
bool may_frame(std::string_view uri, std::string_view top_document, std::string_view local_origin);

// What a failed top-level navigation's status means to the merchant (common/load_failures.h
// decides): `shows_error_page` when the runtime committed its error page for it.
std::optional<detail::load_failure> load_failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status,
                                                    bool shows_error_page);

// Makes a web resource response (the environment's CreateWebResourceResponse).
using response_factory = std::function<com_ptr<ICoreWebView2WebResourceResponse>(
    IStream* content, int status, const std::wstring& reason, const std::wstring& headers)>;

// The reason phrase of the statuses the backend answers with.
std::wstring reason_phrase(int status);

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
