// SPDX-License-Identifier: MIT
#include "platform/app.h"

#include "core/backend.h"

namespace platform {

namespace {

// Checks window settings, hands window building to the backend-specific calls, and collects what
// an application run needs. make_window_request turns valid settings into a request with default
// hooks, which build_window then accepts if its label is free. The builder gathers plugins and one
// setup step, and run passes them with a new backend to run_application.
result<void> do_nothing(app&) { return {}; }

// A limit that is not set passes.
bool is_positive(std::optional<double> v) { return !v || *v > 0; }

}  // namespace

result<window_request> app::make_window_request(const window_entry& settings) const {
  if (settings.label.empty()) return error{"a window needs a label"};
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // too.
  if (!(settings.width > 0) || !(settings.height > 0)) {
    return error{"window '" + settings.label + "' has a width or height that is not positive"};
  }
  if (!is_positive(settings.min_width) || !is_positive(settings.min_height) ||
      !is_positive(settings.max_width) || !is_positive(settings.max_height)) {
    return error{"window '" + settings.label + "' has a size limit that is not positive"};
  }
  // The limits are compared only when both are set; equal ones are allowed and fix that dimension.
  if ((settings.min_width && settings.max_width && *settings.min_width > *settings.max_width) ||
      (settings.min_height && settings.max_height && *settings.min_height > *settings.max_height)) {
    return error{"window '" + settings.label + "' has a minimum size above its maximum"};
  }
  if (auto name = unhonoured_setting(settings)) {
    return error{"window '" + settings.label + "' has the setting '" + std::string(*name) +
                 "', which this platform cannot honour"};
  }
  // The braces fill the members by position, so the hooks must stay in the order in which the
  // request's type declares them.
  return window_request{
      settings,
      {
          [](const url::url&) { return link_decision{}; },
          [](const url::url&, const window_features&) { return link_decision{}; },
          [](const url::url&) { return policy::deny; },
          std::nullopt,
          [](const url::url&) { return policy::deny; },
      },
  };
}

result<window*> app::build_window(window_request request) {
  // Checked here as well as being required non-empty earlier, since another window may take the
  // label after the request was made.
  if (find_window(request.settings.label)) {
    return error{"a window labelled '" + request.settings.label + "' already exists"};
  }
  return build_window_impl(std::move(request));
}

// With this answer, the last check in make_window_request refuses nothing.
std::optional<std::string_view> app::unhonoured_setting(const window_entry&) const {
  return std::nullopt;
}

window* app::find_window(std::string_view label) { return find_window_impl(label); }

void app::request_exit(int status) { request_exit_impl(status); }

builder builder::make_default() {
  builder b;
  b.m_setup = &do_nothing;
  return b;
}

builder& builder::add_plugin(std::unique_ptr<plugin> p) {
  m_plugins.push_back(std::move(p));
  return *this;
}

builder& builder::set_setup(setup_step step) {
  // A null step becomes do_nothing, so passing null clears an earlier step and still leaves
  // something to call.
  m_setup = step ? step : &do_nothing;
  return *this;
}

// Callable on an rvalue only, because the plugins are moved out and the builder cannot run them
// twice.
result<int> builder::run(platform::context ctx) && {
  return detail::run_application(detail::make_backend(), std::move(ctx), std::move(m_plugins),
                                 m_setup);
}

}  // namespace platform
