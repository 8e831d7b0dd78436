// SPDX-License-Identifier: MIT
// The seam between the shared core and the one backend the build picks.
//
// The core owns everything every backend needs the same way: the run sequence
// (start, plugins in order, event loop, exit events), the loop-ready step
// (windows marked `create`, the setup step, the fatal path), the one registry of
// windows (which also answers the page-to-native channel), the rules of the
// window calls (core/window_rules.cpp: every public call of platform::window
// checks its rule there, reads and maximize included, then calls the backend's
// `*_impl`), start URLs, what a committed page means (local or
// remote: the placeholder colour, the way back after a failure), the web-process
// and browser-process exit budgets and what replaces a page that failed to load. A backend supplies
// only the primitives below and adapts its platform to them: it reports, the core
// decides.
//
// What each backend does and does not do:
//
//   GTK 3 + WebKitGTK (gtk/)               | Win32 + WebView2 (win32/)
//   ---------------------------------------+-----------------------------------------
//   settings honoured: its honoured list   | a shorter list (win32/app.cpp); others
//   (gtk/app.cpp)                          | fail the build request, by name
//   permission hook asked, then our own    | no permission hook: WebView2 keeps its
//   Arabic prompt (permissions)            | own prompts and remembered answers (by
//                                          | decision: the runtime's are the user's)
//   downloads: our gate and Arabic bar     | WebView2's own download list (by
//   (downloads, download_bar)              | decision)
//   find bar and browser keys of our own   | WebView2's own accelerators
//   a close asks the page (try-close) and  | a close asks the page through a navigation
//   our Arabic leave/stay question; then   | to about:blank (the runtime's own question);
//   running downloads (close_sequence.h)   | then DownloadStarting's operations still
//                                          | in progress, asked in a notice
//   script dialogs: ours, in Arabic        | the runtime's own
//   printing: the store's receipts straight| the same rules (print_policy.h), learnt from
//   to the chosen printer, dialogs paced,  | a document-created script that turns a top
//   a close through a print dialog         | document's print() into a web message (all
//   (printing.cpp, print_policy.h); a      | that message reaches; the sender is the
//   frame's receipt alone and directly too:| runtime's Source); Print with the kept
//   a script of our own world in the frame | settings, else ShowPrintUI (printing.cpp).
//   hands its document and origin over, and| Print and ShowPrintUI print the top document
//   a web view of ours that is never shown | only: in a frame (FrameCreated, top-level
//   and runs no script prints it (WebKit   | frames only) the same script hands the
//   prints a view's main document only)    | frame's document over in the frame's own
//                                          | message (Frame2's WebMessageReceived, the
//                                          | sender again the runtime's Source); the
//                                          | store's prints alone from a second, hidden
//                                          | controller of ours with scripts off
//                                          | (NavigateToString, at most 2 MB, then Print
//                                          | on the frame's @page paper, then Close); any
//                                          | other frame is told to print itself (the
//                                          | runtime's dialog on the frame alone, as is
//                                          | the retry after a failure: the hidden view's
//                                          | dialog would not show). The page's own
//                                          | script shares the frame's world, so the
//                                          | document is the page's word; its origin is
//                                          | not. An about:blank or srcdoc frame has no
//                                          | origin in Source: dialog. The dialog tells
//                                          | no printer: the offer names the system's
//                                          | default one (GetDefaultPrinterW). "Stop
//                                          | printing directly": a custom item added in
//                                          | ContextMenuRequested (ICoreWebView2_11,
//                                          | Environment9). A close under the dialog is
//                                          | the runtime's.
//   a hung page: WebKit's responsiveness   | repeated "unresponsive", and a script that
//                                          | completes once the page runs again
//   failed top-level load -> on_load_failed -> the core's start page, then a notice:
//   both (load-failed / NavigationCompleted with a network error status); a stop, a download
//   and a cancel are no failure on either, and a link the merchant clicked counts as their act
//   on both (button-press-event / IsUserInitiated)
//   developer tools open and close         | open only (WebView2 cannot close them)
//   web view comes up at once              | comes up later (queue below)
//   a fatal failure is one Arabic window (fatal_failure, user_texts.h) and a line in
//   kasbelo.log, then 101: GTK's through the core's fatal teller (fatal_dialog; an unusable
//   profile is no fatal failure there: it runs in memory with a bar), WebView2's from its loop
//   a link to another program that the     | left to the runtime, which asks before it
//   store does not use (ask_first): our    | launches anything [difference: ask_first];
//   Arabic question above the page; hand-  | hand-offs run from the window's queue
//   offs run from the loop (link_bars)     | (posted_launch.h)
//   a hand-off nothing opens: the same 5 s Arabic strip on both (no_program_for_link)
//   a window that is not maximizable: the  | no maximize box (WS_MAXIMIZEBOX)
//   Motif hint asks the window manager for |
//   no maximize button; some keep it       |
//   [difference: maximize_box_is_the_window_managers]
//   pop-ups: one per gesture (claim_popup) | an allowed pop-up is the runtime's own
//   and the link hooks inside them         | window: no claim, no hooks inside it
//                                          | [difference: popups_are_runtime_windows]
//
// The behaviours both must show are one table, tests/behaviour/behaviours.json, played on
// each backend by its driver; each bracketed difference above is a row's declared difference
// there, and tests/behaviour/differences_check.py keeps the two lists the same.
//
// Twins: the same job has the same file name in both backend folders, so that a
// change to one shows where the other one is:
//   app.{h,cpp}          the backend object: start, event loop, profile, local_origin(),
//                        make_backend(), the honoured settings
//   window.cpp           the native window and its *_impl calls (win32/ keeps the
//                        display reads apart, in display.cpp)
//   webview.cpp          the web view inside a window: its creation and settings, the
//                        engine's events it answers, the placeholder colour and the
//                        loads the core asks for (gtk/ equips its pop-ups' views there too)
//   links.{h,cpp}        the engine's navigation and pop-up events put through
//                        common/link_events.h
//   ipc_channel.cpp      the page-to-native channel: a URI scheme on GTK, filtered
//                        resource requests on WebView2, both answered by
//                        common/ipc_dispatch.cpp
//   local_origin.cpp     the local origin answered from the asset table: the kasbelo:
//                        scheme on GTK, filtered resource requests on WebView2 (whose
//                        response writer the channel answers with too; win32/ declares
//                        them in local_origin.h, gtk/ in app.h)
//   notice.{h,cpp}       the Arabic notice over a page and its retry: a panel in GTK's
//                        overlay, child windows of the window on Win32
//   load_failure.{h,cpp} the engine's error for a failed load put through
//                        common/load_failures.h
//   printing.{h,cpp}     the page's print(): the store's receipts to the kept printer,
//                        the rest to a dialog, both by common/print_policy.h
//   launcher.cpp, single_instance.cpp, default_icon.cpp, named_thread.cpp
//                        the free functions below
// What stays twinned differs because the platforms do: GIO against ShellExecuteEx,
// a Unix socket and GLib's loop against a named mutex and WM_COPYDATA to a hidden window,
// icon resources against a PNG.
//
// Per-backend free functions: besides make_backend() here, each backend folder
// defines the free functions of these public headers:
//   local_origin()                  local_origin.h    (app.cpp)
//   system_launcher()               launcher.h        (launcher.cpp)
//   load_default_window_icon()      default_icon.h    (default_icon.cpp)
//   make_single_instance_guard()    single_instance.h (single_instance.cpp)
//   named_thread                    thread.h          (posix/named_thread.cpp,
//                                                      win32/named_thread.cpp)
// detail::embedded_icon_file() (default_icon.h) is generated by the build from
// the icon PNG, for a backend without icon resources (GTK).
//
// Where things go:
//  - A new native command for pages: a row of the command table in
//    common/ipc_commands.cpp, a grant in shell/manifest/permission_grants.cpp;
//    what it needs of a window is a public call of platform::window (app.h) whose
//    rule, if it carries one, is checked in core/window_rules.cpp, and a `*_impl`
//    that both backends implement.
//  - A new window setting: a member of window_entry (config.h), its name in
//    KASBELO_WINDOW_SETTINGS (common/window_settings.h), and its name in the
//    honoured list of each backend that applies it (a misspelt name does not build;
//    a backend that leaves it out refuses a window that sets it).
//  - A tray icon: a plugin (app.h), one file per backend folder named tray.cpp,
//    beside single_instance.cpp, made by a free function declared in a public
//    header, as make_single_instance_guard is; the core needs no change.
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
//  - set_focus, unminimize and toggle_maximize never show a hidden window: they
//    fail and change nothing when it is hidden (window_rules.cpp checks it, and
//    the settings' focusable and maximizable, before any `*_impl` runs). A
//    backend's read_state_impl reports what the platform shows; the settings are
//    applied to it there.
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

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/crash_budget.h"
#include "common/offline_fallback.h"
#include "common/user_texts.h"
#include "common/window_settings.h"
#include "platform/app.h"
#include "platform/ipc.h"

namespace platform::detail {

// What a window and its web view show before the first page paints, as the core resolved it:
// the window's background colour setting, else the placeholder colour of its request.
struct first_background {
  rgba_color color;
  // The placeholder, not a setting: dropped once a page of another origin commits.
  bool is_placeholder = false;
};
// Nothing when the request has neither (the toolkit's and the engine's own colours).
std::optional<first_background> first_background_of(const window_request& request);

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
  // A page that is not one of the application's own committed: the web view shows the engine's
  // default background under it again instead of the placeholder colour, which is the start
  // page's. Called once, at the first such commit, and only for a window whose first background
  // was the placeholder (first_background); a web view the backend makes anew afterwards keeps
  // the engine's default.
  virtual void drop_placeholder() = 0;

  // A page that stopped answering (hung_page.h): the notice over it with a "wait" button beside
  // the reload one; both hide the notice before they call back. hide_notice takes it away.
  virtual void show_hang_notice(std::function<void()> reload, std::function<void()> wait) = 0;
  virtual void hide_notice() = 0;
  // Ends the page's content process (it may be hung) and loads `url` in a new one.
  virtual void restart_page(const std::string& url) = 0;

  // Closing (close_sequence.h). Runs the page's beforeunload guard, which may ask the merchant;
  // the answer comes to window_events::on_page_close_answer, perhaps before this returns.
  virtual void ask_page_to_close() = 0;
  // Downloads the window's pages started that are still being written.
  virtual std::size_t running_downloads() const = 0;
  // Asks the merchant whether to close although downloads run (wait / close anyway); the answer
  // comes to window_events::on_downloads_answer.
  virtual void ask_about_downloads() = 0;
  // Closes the native window now (window_events::on_closed follows), with its downloads
  // cancelled first when `cancel_downloads`.
  virtual void close_now(bool cancel_downloads) = 0;

 protected:
  using window::window;
};

// What the backend reports about the windows it built.
class window_events {
 public:
  virtual ~window_events() = default;
  // The web view committed a top-level document at `url`.
  virtual void on_committed(backend_window& w, std::string_view url) = 0;
  // The web view's content process died (not one the backend ended itself).
  virtual void on_web_process_crashed(backend_window& w) = 0;
  // The process of one or more frames of the page died; the page itself still runs. (Engines
  // that run frames in the page's own process never report this.)
  virtual void on_frame_process_crashed(backend_window& w) = 0;
  // A top-level load of the web page `url` failed for `why`; the backend shows no error page of
  // the engine's own, and the core decides what comes instead. Not for a load that was
  // cancelled, refused by a hook or turned into a download.
  virtual void on_load_failed(backend_window& w, std::string_view url, load_failure why) = 0;
  // The user pressed a key or a button in the window's web view.
  virtual void on_user_input(backend_window& w) = 0;
  // The page's content process stopped answering, or answers again.
  virtual void on_page_responsiveness(backend_window& w, bool answers) = 0;
  // The merchant pressed F5 or Ctrl+R. True when the core took it (a hung page is restarted);
  // otherwise the backend reloads the engine's way.
  virtual bool on_reload_key(backend_window& w) = 0;
  // The merchant or the system asked to close the window (the close box, Alt+F4, the window
  // manager); the backend closes nothing by itself (close_sequence.h).
  virtual void on_close_requested(backend_window& w) = 0;
  // The page's answer to ask_page_to_close: true when it lets the window go.
  virtual void on_page_close_answer(backend_window& w, bool leave) = 0;
  // The merchant's answer to ask_about_downloads.
  virtual void on_downloads_answer(backend_window& w, bool close_anyway) = 0;
  // A download of the window's ended, however it ended.
  virtual void on_download_ended(backend_window& w) = 0;
  // The session ends (log off, shut down): the window closes without asking.
  virtual void on_session_ending(backend_window& w) = 0;
  // The native window is gone (its user closed it). The core destroys `w` before
  // this returns: the backend must not touch it afterwards.
  virtual void on_closed(backend_window& w) = 0;
};

// What the core decides when the engine's browser process ended (common/crash_budget.h).
struct browser_exit_decision {
  browser_exit_response response = browser_exit_response::restart;
  std::size_t exits_within_a_minute = 0;  // for the line that tells why it gave up
};

// What the core answers for a backend beyond any one window. It outlives the backend's windows.
class application_events {
 public:
  virtual ~application_events() = default;
  // The engine's browser process ended, and every web view with it (reported once however many
  // windows saw it). The backend does what the core decides: starts it again with a new web view
  // for every window, or gives up through its fatal path.
  virtual browser_exit_decision on_browser_process_exited() = 0;
  // What the page-to-native channel asks of the application (answer_ipc_request's host): the
  // core's windows, and the backend's system folders. A backend names the caller by the label
  // of the window whose own web view sent the request (empty for any other web view: a pop-up,
  // a stranger); the core finds the window.
  virtual ipc_host& channel_host() = 0;
  // Calls `visit` for each window alive, in the order they were built.
  virtual void for_each_window(const std::function<void(backend_window&)>& visit) = 0;
  // Something the application cannot go on without failed while the loop runs (a web view that
  // never came up, a browser that keeps ending): writes fatal()'s line and ends the loop with
  // fatal()'s status, so that everything built is let go on the way out.
  virtual void on_fatal(std::string_view why,
                        std::source_location where = std::source_location::current()) = 0;
};

// One backend: GTK 3 + WebKitGTK, or Win32 + WebView2.
class backend {
 public:
  virtual ~backend() = default;

  // The window settings this backend honours when they are not at their
  // default. The core handles `label`, `create` and `url` itself; any other
  // setting away from its default and missing here makes a build request fail.
  virtual std::span<const window_setting> honoured_settings() const = 0;

  // Opens the display and prepares the web views' profile from `ctx`; the event
  // loop does not run yet. `ctx` and `core` outlive the backend.
  virtual result<void> start(const context& ctx, application_events& core) = 0;

  // A system folder, or nullopt when this system has none (for the channel's path commands).
  virtual std::optional<std::string> base_folder_path(base_folder which) = 0;

  // Serves `assets` at the local origin to every web view built afterwards.
  // `assets` outlives the backend.
  virtual result<void> serve_local_origin(const asset_table& assets) = 0;

  // Runs the event loop until quit() is called and returns its status. Calls
  // `on_ready` once, from inside the loop, before anything else the loop runs.
  virtual int run_loop(std::function<void()> on_ready) = 0;

  // Makes run_loop return `status`. Called only while run_loop runs.
  virtual void quit(int status) = 0;

  // Builds a window with its web view from `request` (see the synchronous
  // contract above), showing `background` until its first page paints, and
  // starts loading `start_url`. The hooks of `request.webview` are in place
  // before the first navigation. `events` lives as long as the window.
  virtual result<std::unique_ptr<backend_window>> build_window(
      window_request request, const std::string& start_url,
      std::optional<first_background> background, window_events& events) = 0;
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

// Writes fatal()'s line (the thread, `where` and `message`) without ending the process.
void report_fatal(std::string_view message, std::source_location where);

// Tells the merchant why the program cannot go on, in a window of the program's language,
// before fatal() ends the process: a backend sets it once it has a display to show it on (GTK;
// WebView2's failures are told by its own backend). Called on the main thread only, after the
// line is written; it may run a nested loop, for the process ends anyway.
using fatal_teller = void (*)(std::string_view why);
void set_fatal_teller(fatal_teller tell);

// Lets the core set the name that fatal() reports for the current thread.
void set_current_thread_name(std::string name);

}  // namespace platform::detail
