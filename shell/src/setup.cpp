// SPDX-License-Identifier: MIT
#include "setup.h"

#include "link_routing.h"
#include "manifest/manifest.h"
#include "store.h"

namespace kasbelo {

// Scans in order and stops at the first match; an empty list gives the error. The pointer refers
// into the caller's entries, so it lasts no longer than they do.
platform::result<const platform::window_entry*> find_main_window_entry(
    std::span<const platform::window_entry> windows) {
  for (const auto& entry : windows) {
    if (entry.label == main_window_label) return &entry;
  }
  return platform::error{std::string(main_window_missing)};
}

void attach_hooks(platform::webview_request& request) {
  // Plain functions of the link policy; they keep no state and hand nothing over themselves.
  request.on_navigation = [](const url::url& target) { return decide_navigation(target); };
  request.on_new_window = [](const url::url& target, const platform::window_features&) {
    return decide_new_window(target, store_host);
  };
  request.on_permission_request = [](const url::url& page) {
    return may_ask_permission(page, store_host, store_scheme);
  };
  // Stricter than the permission hook above: a page on a subdomain of the store may ask for
  // permissions but gets no direct print.
  request.on_print_request = [](const url::url& page) {
    return may_print_directly(page, store_host, store_scheme);
  };
}

platform::result<void> setup(platform::app& application) {
  auto found = find_main_window_entry(application.context().config.windows);
  if (!found) return found.failure();
  const platform::window_entry settings = *found.value();

  auto request = application.make_window_request(settings);
  if (!request) return request.failure();
  // A reference into the request: the colour and hooks set through it travel along when the
  // request is moved into build_window, so they must be set before that move.
  auto& webview_half = request.value().webview;
  webview_half.placeholder_color = start_page_background;

  attach_hooks(webview_half);

  auto built = application.build_window(std::move(request.value()));
  if (!built) return built.failure();
  return {};
}

}  // namespace kasbelo
