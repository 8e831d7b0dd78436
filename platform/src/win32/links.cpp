// SPDX-License-Identifier: MIT
#include "links.h"

#include "text.h"
#include "url/url.h"

namespace platform::win32 {

HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args,
                               const navigation_hook& hook, link_gestures& gestures,
                               launcher& system, bool started_by_program) {
  co_string uri;
  BOOL user_initiated = FALSE;
  if (FAILED(args->get_Uri(uri.put()))) return S_OK;
  if (FAILED(args->get_IsUserInitiated(&user_initiated))) user_initiated = FALSE;
  // WebView2 counts the program's own Navigate as user-initiated; no press of the merchant's
  // made it.
  if (started_by_program) user_initiated = FALSE;
  const auto by =
      gestures.presses.gesture_of(user_initiated != FALSE, std::chrono::steady_clock::now());
  const auto decision =
      detail::decide_navigation_event(to_utf8(uri.get()), hook, by, gestures.gate);
  // A click on a link to a program the store does not usually send people to: the runtime asks
  // the user itself before it launches anything (LaunchingExternalUriScheme's permission
  // prompt), so the navigation is left to it. Without a click it goes nowhere.
  if (decision.ask_first && decision.hand_off) return S_OK;
  if (decision.answer == policy::deny) args->put_Cancel(TRUE);
  if (decision.hand_off && !decision.ask_first) (void)system.open(*decision.hand_off);
  return S_OK;
}

result<std::unique_ptr<pending_new_window>> begin_new_window(
    ICoreWebView2NewWindowRequestedEventArgs* args) {
  auto request = std::make_unique<pending_new_window>();
  request->args = retain(args);
  if (FAILED(args->GetDeferral(request->deferral.put())) || !request->deferral) {
    // Unhandled, the runtime would open a window nobody judged.
    args->put_Handled(TRUE);
    return error{"the new-window request gave no deferral"};
  }
  co_string uri;
  if (SUCCEEDED(args->get_Uri(uri.put()))) request->uri = to_utf8(uri.get());
  BOOL user_initiated = FALSE;
  if (SUCCEEDED(args->get_IsUserInitiated(&user_initiated))) {
    request->user_initiated = user_initiated != FALSE;
  }
  com_ptr<ICoreWebView2WindowFeatures> features;
  if (SUCCEEDED(args->get_WindowFeatures(features.put())) && features) {
    BOOL has = FALSE;
    UINT32 a = 0, b = 0;
    if (SUCCEEDED(features->get_HasPosition(&has)) && has && SUCCEEDED(features->get_Left(&a)) &&
        SUCCEEDED(features->get_Top(&b))) {
      request->features.x = a;
      request->features.y = b;
    }
    if (SUCCEEDED(features->get_HasSize(&has)) && has && SUCCEEDED(features->get_Width(&a)) &&
        SUCCEEDED(features->get_Height(&b))) {
      request->features.width = a;
      request->features.height = b;
    }
  }
  return request;
}

void finish_new_window(pending_new_window& request, const new_window_hook& hook,
                       link_gestures& gestures, launcher& system) {
  const auto by =
      gestures.presses.gesture_of(request.user_initiated, std::chrono::steady_clock::now());
  const auto decision =
      detail::decide_new_window_event(request.uri, request.features, hook, by, gestures.gate);
  // A pop-up of a program the store does not usually send people to is refused: the runtime's
  // own question belongs to a navigation, and no pop-up hands over without one.
  if (decision.hand_off && !decision.ask_first) (void)system.open(*decision.hand_off);
  if (decision.answer == policy::deny) request.args->put_Handled(TRUE);
  request.deferral->Complete();
}

}  // namespace platform::win32
