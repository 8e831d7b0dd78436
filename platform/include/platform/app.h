// SPDX-License-Identifier: MIT
// Our small application shell: a builder with plugins and a setup step, an
// application that owns windows with web views, and the two link hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/command_gate.h"
#include "platform/config.h"
#include "platform/context.h"
#include "platform/result.h"

namespace url {
class url;
}

namespace platform {

class app;

// A point in physical (device) pixels of the virtual screen.
struct physical_position {
  std::int32_t x = 0, y = 0;
};
// A size in physical (device) pixels.
struct physical_size {
  std::uint32_t width = 0, height = 0;
};

// One monitor as the windowing system reports it, in physical pixels.
struct monitor_info {
  std::string name;  // may be empty
  physical_position position;
  physical_size size;
  physical_position work_area_position;  // what panels and docks leave free
  physical_size work_area_size;
  double scale_factor = 1;
};

// What a window reports about itself: sizes and positions in physical pixels.
struct window_state {
  std::string title;
  platform::theme theme = platform::theme::light;
  double scale_factor = 1;
  physical_position inner_position, outer_position;  // client area, frame
  physical_size inner_size, outer_size;
  physical_position webview_position;  // the web view inside the client area
  physical_size webview_size;
  bool is_always_on_top = false, is_closable = false, is_decorated = false, is_enabled = false,
       is_focused = false, is_fullscreen = false, is_maximizable = false, is_maximized = false,
       is_minimizable = false, is_minimized = false, is_resizable = false, is_visible = false;
};

// The monitors around a window and the pointer.
struct screen_state {
  std::vector<monitor_info> monitors;
  std::optional<std::size_t> primary;  // index into monitors; none when the system names none
  std::optional<std::size_t> current;  // the monitor that holds most of the window
  physical_position cursor;
};

// A window the application made; found again by its label. It belongs to the
// application: callers never delete it, and it is gone once its user closes it.
//
// The calls that carry a rule check it here, once for every platform, and then
// ask the platform's half (the `*_impl` calls) to act.
class window {
 public:
  virtual ~window() = default;
  const std::string& label() const { return m_settings.label; }
  // The settings the window was built from.
  const window_entry& settings() const { return m_settings; }
  // Restores the window when it is minimized; leaves it alone otherwise. A
  // hidden window stays hidden: the call fails and changes nothing.
  result<void> unminimize();
  // Brings the window to the foreground and gives it the keyboard focus. A
  // hidden window stays hidden, and a window whose settings make it take no
  // focus takes none: the call fails and changes nothing.
  result<void> set_focus();
  // Opens the web view's developer tools, or closes them when they are open.
  // Fails, and changes nothing, when the window's settings leave them off.
  result<void> toggle_devtools();
  // The window's state for pages that are granted it; closable, maximizable and
  // minimizable are what the settings allow of what the platform reports.
  result<window_state> read_state() const;
  // The monitors around the window and the pointer.
  result<screen_state> read_screen() const;
  // Maximizes the window, or restores it when it is maximized. A hidden window
  // stays hidden, and one that is not maximizable (its settings, or a frame
  // that does not resize) is not maximized: the call fails and changes nothing.
  result<void> toggle_maximize();

 protected:
  explicit window(window_entry settings) : m_settings(std::move(settings)) {}
  // Whether the window is shown on screen (minimized counts as shown); false once it is gone.
  virtual bool is_visible_impl() const = 0;
  // The platform's halves of the calls above, called only once their rule holds.
  virtual result<void> unminimize_impl() = 0;
  virtual result<void> set_focus_impl() = 0;
  // A platform that cannot answer these yet keeps the defaults, which fail and say so.
  virtual result<void> toggle_devtools_impl();
  // What the platform reports; read_state applies the settings to it.
  virtual result<window_state> read_state_impl() const;
  virtual result<screen_state> read_screen_impl() const;
  // Maximizes the window, or restores it from maximized.
  virtual result<void> set_maximized_impl(bool maximized);

 private:
  window_entry m_settings;
};

// Position and size that a page asked for with its pop-up; the hook may ignore them.
struct window_features {
  std::optional<double> x, y, width, height;
};

// What a link hook decides: whether the web view goes on, and the URL, if any, that the
// platform then hands to the user's default handler. The hook only decides; the platform hands
// over, and only for a gesture of the user's that has not handed anything over yet.
struct link_decision {
  policy answer = policy::allow;
  std::optional<std::string> hand_off;
  // The hand-off waits for the user's yes to a question: the engine's own where it asks one
  // (WebView2 is left the navigation and asks before it launches anything), the program's
  // otherwise. For a link to a program the store does not usually send people to.
  bool ask_first = false;
};

// Asked before each top-level navigation of a window's document.
using navigation_hook = std::function<link_decision(const url::url& target)>;
// Asked for each pop-up a page requests.
using new_window_hook =
    std::function<link_decision(const url::url& target, const window_features& features)>;

// Asked when a page wants a permission of the user's (camera, microphone, notifications,
// location, clipboard): allow lets the platform ask the user (or use the user's remembered
// answer), deny refuses without a question.
using permission_hook = std::function<policy(const url::url& page)>;

// Asked when a page (or a frame of it) prints: allow lets it print straight to the printer the
// merchant chose for its origin, with no dialog; deny gives it the print dialog.
using print_hook = std::function<policy(const url::url& page)>;

// The web view's part of a build request: its hook slots, and what it shows first.
struct webview_request {
  navigation_hook on_navigation;
  new_window_hook on_new_window;
  permission_hook on_permission_request;
  // What the window and its web view show before the first page paints, when the background
  // colour setting is unset: the first page's own background, so that the window does not flash
  // the toolkit's colour first. Pages of other origins get the engine's default again.
  std::optional<rgba_color> placeholder_color;
  // No page prints without a dialog unless this says so.
  print_hook on_print_request;
};

// A build request: the window's settings, once, and its web view's part.
struct window_request {
  window_entry settings;
  webview_request webview;
};

// A plugin: initialised in list order while the application is built.
class plugin {
 public:
  virtual ~plugin() = default;
  virtual std::string_view name() const = 0;
  // Runs before the event loop starts and before any window exists; an error
  // stops the build. It may end start-up early by calling
  // application.request_exit(status) and returning success: no later plugin is
  // initialised, neither the event loop nor the setup step runs, and
  // builder::run returns `status` (a second copy that forwarded its launch ends
  // with 0 this way).
  virtual result<void> initialize(app& application) = 0;
  // Runs once on the way out, in list order, for every plugin whose initialize
  // succeeded: when the event loop has stopped, after an early exit, and when a
  // later plugin's initialize failed.
  virtual void on_exit(app& /*application*/) {}
};

// Creates the application's windows once the event loop is ready.
using setup_step = result<void> (*)(app& application);

// The running application, as plugins, the setup step and callbacks see it.
class app {
 public:
  virtual ~app() = default;

  const platform::context& context() const { return m_context; }

  // A build request for `settings`. Fails for sizes that are not positive or
  // limits that contradict each other, and for a setting away from its default
  // that this platform cannot honour (the error names the setting). Sizes and
  // positions are logical pixels; the platform scales them for the monitor. The
  // link hooks start allowing everything; the permission hook starts refusing
  // every page.
  result<window_request> make_window_request(const window_entry& settings) const;
  // Builds the window and its web view now, on the calling (main) thread: when
  // it returns success the window is registered under its label, both hooks are
  // in place and its start URL is loading (on a platform whose web view comes
  // up asynchronously, what is asked of it meanwhile is queued). Fails when a
  // window with that label exists.
  result<window*> build_window(window_request request);
  // The window with this label, or nullptr.
  window* find_window(std::string_view label);
  // Asks the application to end with `status`. While the event loop runs, the
  // loop stops and builder::run returns `status`. Called from a plugin's
  // initialize, it ends start-up before the event loop (see plugin::initialize).
  // The first request wins.
  void request_exit(int status);

 protected:
  explicit app(platform::context ctx) : m_context(std::move(ctx)) {}
  // The first setting of `settings` away from its default that this platform
  // cannot honour (by default it honours them all).
  virtual std::optional<std::string_view> unhonoured_setting(const window_entry& settings) const;
  virtual result<window*> build_window_impl(window_request request) = 0;
  virtual window* find_window_impl(std::string_view label) = 0;
  virtual void request_exit_impl(int status) = 0;

 private:
  platform::context m_context;
};

// The description of the application before it starts.
class builder {
 public:
  // The platform's defaults: no plugin, and a setup step that does nothing.
  static builder make_default();

  builder& add_plugin(std::unique_ptr<plugin> p);
  // Replaces (and so destroys) the current setup step.
  builder& set_setup(setup_step step);

  std::size_t plugin_count() const { return m_plugins.size(); }
  setup_step setup() const { return m_setup; }

  // Builds the application (event loop, windowing, web view facilities, then the
  // plugins in order), runs the event loop and returns its exit status once it
  // stops: 0 when the last window closed, or what request_exit asked for (also
  // when a plugin ended start-up early). A failure while building is returned
  // as an error; a failure of the setup step is fatal (status 101).
  result<int> run(platform::context ctx) &&;

 private:
  builder() = default;
  std::vector<std::unique_ptr<plugin>> m_plugins;
  setup_step m_setup = nullptr;
};

}  // namespace platform
