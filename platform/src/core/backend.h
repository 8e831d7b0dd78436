// SPDX-License-Identifier: MIT
// The seam between the shared core and the one backend the build picks.
//
// The core owns everything every backend needs the same way: the run sequence
// (start, plugins in order, event loop, exit events), the loop-ready step
// (windows marked `create`, the setup step, the fatal path), the window
// registry, start URLs, the web-process crash budget and what replaces a page
// that failed to load. A backend supplies only the primitives below and adapts
// its platform to them.
//
// Besides the interface below, a backend defines these free functions of the
// public headers: local_origin() (local_origin.h), system_launcher(), which
// opens a URL with the user's default handler (launcher.h),
// load_default_window_icon() (default_icon.h), and make_backend() here; the
// operating system's half defines named_thread (thread.h).
//
// Contracts every backend honours:
//  - Everything here is called on the main thread, and a backend calls the core
//    back on the main thread only.
//  - Sizes and positions in window settings are logical pixels (device-
//    independent: 1280 means 1280 at 100 % scaling and 2560 physical pixels at
//    200 %); the backend scales them for the monitor the window is on.
//  - build_window is synchronous: when it returns success the window exists and
//    is registered, both hooks are in place and its start URL is on its way. A
//    backend whose web view comes up asynchronously (WebView2 creates its
//    environment and controller through completion callbacks) creates the
//    native window at once, returns it, and keeps a pending queue: load() and
//    the start URL wait there and are replayed in order once the controller
//    exists, after the navigation and new-window handlers are attached, so no
//    navigation ever bypasses a hook. Window operations (unminimize, set_focus)
//    act on the native window and need no queue. It runs no nested event loop
//    inside build_window. What can be known at once fails the build (no web
//    view runtime installed: build_window returns the error); a web view that
//    fails to come up later ends start-up through fatal(), as a failed setup
//    step does (one line on standard error, status 101).
//  - set_focus never shows a hidden window and unminimize never shows one
//    either: both fail and change nothing when the window is hidden.
//  - The local origin belongs to the application: it serves the embedded asset
//    table and nothing else, remote pages can neither load from it nor navigate
//    to it, and it is fixed for the life of the process (local storage is keyed
//    by it).
//  - The link hooks only decide. A backend puts each navigation and pop-up
//    request through common/link_events.h (it says which gesture of the user's
//    an event belongs to: a press serial, a time window) and, after the hook
//    has returned, hands what the decision names to system_launcher().
//  - A plugin may end start-up before the event loop (see run_application):
//    the backend has been started by then, but no window exists and the loop
//    never runs; the backend must be destructible in that state.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/offline_fallback.h"
#include "common/user_texts.h"
#include "platform/app.h"

namespace platform::detail {

// A window as the core drives it: the public operations plus a load.
class backend_window : public window {
 public:
  // Starts a top-level load of `url` in the window's web view. It goes through
  // the navigation hook like any other navigation.
  virtual void load(const std::string& url) = 0;
  // Covers the web view with `what` (user_texts.h) and a button that calls `retry` once the
  // notice is gone. Shown when the core has stopped reloading a web view whose content process
  // keeps dying (its last frame must not pass for a working page), and when it holds a window
  // whose loads keep failing (offline_fallback.h).
  virtual void show_notice(notice what, std::function<void()> retry) = 0;
};

// What the backend reports about the windows it built.
class window_events {
 public:
  virtual ~window_events() = default;
  // The web view committed a top-level document at `url`.
  virtual void on_committed(backend_window& w, std::string_view url) = 0;
  // The web view's content process died (not one the backend ended itself).
  virtual void on_web_process_crashed(backend_window& w) = 0;
  // A top-level load of the web page `url` failed for `why`; the backend shows no error page of
  // the engine's own, and the core decides what comes instead. Not for a load that was
  // cancelled, refused by a hook or turned into a download.
  virtual void on_load_failed(backend_window& w, std::string_view url, load_failure why) = 0;
  // The user pressed a key or a button in the window's web view.
  virtual void on_user_input(backend_window& w) = 0;
  // The native window is gone (its user closed it). The core destroys `w` before
  // this returns: the backend must not touch it afterwards.
  virtual void on_closed(backend_window& w) = 0;
};

// One backend: GTK 3 + WebKitGTK, or Win32 + WebView2.
class backend {
 public:
  virtual ~backend() = default;

  // The window settings this backend honours when they are not at their
  // default. The core handles `label`, `create` and `url` itself; any other
  // setting away from its default and missing here makes a build request fail.
  virtual std::span<const std::string_view> honoured_settings() const = 0;

  // Opens the display and prepares the web views' profile from `ctx`; the event
  // loop does not run yet. `ctx` outlives the backend.
  virtual result<void> start(const context& ctx) = 0;

  // Serves `assets` at the local origin to every web view built afterwards.
  // `assets` outlives the backend.
  virtual result<void> serve_local_origin(const asset_table& assets) = 0;

  // Runs the event loop until quit() is called and returns its status. Calls
  // `on_ready` once, from inside the loop, before anything else the loop runs.
  virtual int run_loop(std::function<void()> on_ready) = 0;

  // Makes run_loop return `status`. Called only while run_loop runs.
  virtual void quit(int status) = 0;

  // Builds a window with its web view from both halves of a build request (see
  // the synchronous contract above) and starts loading `start_url`. The hooks
  // of `webview_half` are in place before the first navigation. `events` lives
  // as long as the window.
  virtual result<std::unique_ptr<backend_window>> build_window(window_request window_half,
                                                               webview_request webview_half,
                                                               const std::string& start_url,
                                                               window_events& events) = 0;
};

// The backend of this build; defined once per backend.
std::unique_ptr<backend> make_backend();

// The run sequence of builder::run:
//  1. start the backend; a failure is returned as an error;
//  2. initialise the plugins in list order; a failure is returned as an error
//     naming the plugin, after on_exit of the plugins initialised before it;
//  3. if a plugin's initialize asked for exit (app::request_exit), stop here:
//     no later plugin is initialised, the event loop and the setup step do not
//     run, on_exit runs for every plugin initialised so far (the one that asked
//     included), and the status it asked for is returned;
//  4. otherwise run the event loop; once it is ready, serve the local origin,
//     build the windows marked `create` in list order, then call `setup`; any
//     failure there is fatal (one line on standard error, status 101);
//  5. when the loop stops, on_exit runs for every plugin in list order and the
//     loop's status is returned (0 when the last window closed).
result<int> run_application(std::unique_ptr<backend> platform_backend, context ctx,
                            std::vector<std::unique_ptr<plugin>> plugins, setup_step setup);

// Lets the core set the name that fatal() reports for the current thread.
void set_current_thread_name(std::string name);

}  // namespace platform::detail
