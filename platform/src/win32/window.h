// SPDX-License-Identifier: MIT
// A top-level Win32 window holding one WebView2 controller.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "com.h"
#include "common/navigation_book.h"
#include "common/window_geometry.h"
#include "core/backend.h"
#include "links.h"
#include "posted_launch.h"
#include "win32_handle.h"

namespace platform::win32 {

class win32_app;
class window_printing;

// What engine events leave to the window's own queue (never acted on inside the event).
inline constexpr UINT new_window_message = WM_APP + 2;
inline constexpr UINT notice_message = WM_APP + 3;
inline constexpr UINT placeholder_message = WM_APP + 4;
inline constexpr UINT unresponsive_message = WM_APP + 5;
inline constexpr UINT page_let_go_message = WM_APP + 6;
inline constexpr UINT reload_key_message = WM_APP + 7;
// launch_message (posted_launch.h) is WM_APP + 8.
inline constexpr UINT download_changed_message = WM_APP + 9;

// Registers the class of Kasbelo's windows (with the application icon).
result<void> register_window_class();

// F5, or Ctrl+R with Ctrl held now: a reload, which a hung page cannot hold up (hung_page.h).
inline bool is_reload_key(UINT virtual_key) {
  return virtual_key == VK_F5 || (virtual_key == 'R' && (GetKeyState(VK_CONTROL) & 0x8000) != 0);
}

// Plays a key message of the loop as a dialog box would when it is for a window under a notice
// (Tab, Enter, Space on its button); says whether it did, so that the loop drops it.
bool notice_keys(MSG& message);

class win32_window final : public detail::backend_window {
 public:
  // `background` is what the window and its web view show before the first page paints.
  win32_window(win32_app& owner, window_request request,
               std::optional<detail::first_background> background, detail::window_events& events);
  ~win32_window() override;

  // Creates the native window (shown and focused as its settings say) and asks for its
  // web view, which comes later.
  result<void> create();

  // Queued until the web view exists, then replayed in order.
  void load(const std::string& url) override;
  // Covers the web view with the notice's words and a retry button (one notice at most: a
  // newer one takes the place of the one shown), from the window's message queue.
  void show_notice(notice what, std::function<void()> retry) override;
  void drop_placeholder() override;
  // A second button, "wait", beside the notice's reload.
  void show_hang_notice(std::function<void()> reload, std::function<void()> wait) override;
  void hide_notice() override;
  // A new web view (WebView2 cannot end one page's process) that loads `url`.
  void restart_page(const std::string& url) override;
  // WebView2 has no "try close": a navigation away runs the page's beforeunload first and the
  // runtime's own question with it; the navigation starting is the page letting go (it is
  // cancelled: the page stays until the window goes). Staying raises nothing.
  void ask_page_to_close() override;
  // The downloads DownloadStarting reported that are still in progress.
  std::size_t running_downloads() const override;
  // The question covers the window as a notice does, "wait" its default button.
  void ask_about_downloads() override;
  void close_now(bool cancel_downloads) override;
  // The browser process ended, and this window's web view with it: lets it go and asks the
  // new environment for another, which loads the page the window showed.
  void restart_web_view();

  // A message of `window`, which is this object's native window (also while it is made).
  LRESULT handle(HWND native_window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND native() const { return m_window.get(); }
  // A notice hides the web view (common/user_texts.h: covers_page).
  bool is_covered() const { return m_notice_shown && covers_page(m_notice); }
  // The window's own web view; nullptr until it exists.
  ICoreWebView2* view() const { return m_view.get(); }

 private:
  bool is_visible_impl() const override;
  // Out of the taskbar and to the front: the activation code (window_activation.h).
  result<void> unminimize_impl() override;
  result<void> set_focus_impl() override;
  // Opens WebView2's developer tools. WebView2 has no call that closes them: the user
  // closes their window.
  result<void> toggle_devtools_impl() override;
  // In display.cpp.
  result<window_state> read_state_impl() const override;
  result<screen_state> read_screen_impl() const override;
  result<void> set_maximized_impl(bool maximized) override;

  // Asks the environment (once it exists) for this window's web view.
  void request_web_view();
  void attach(ICoreWebView2Environment* environment, ICoreWebView2Controller* controller);
  // Books a navigation that starts (a redirect hop included) and the user's act; says whether
  // the program started it itself.
  bool note_navigation(ICoreWebView2NavigationStartingEventArgs* args);
  // Cancels a top-level navigation to the local origin that neither the program nor one of its
  // own pages started (a remote page sending the window there); says whether it did.
  bool refuse_foreign_local_navigation(ICoreWebView2NavigationStartingEventArgs* args);
  // The URI of the program's own top-level document when `args` is its request (once), else "".
  std::string take_own_document(ICoreWebView2WebResourceRequestedEventArgs* args);
  void on_navigation_completed(ICoreWebView2* sender,
                               ICoreWebView2NavigationCompletedEventArgs* args);
  // The engine's white under the pages again, in place of the placeholder, for this web view
  // and the ones after it.
  void put_default_background();
  void open_notice();
  void close_notice();
  void place_notice();
  // The height of a notice that stands above a working page (0 for none, or one that covers it).
  int notice_strip_height() const;
  // Asks the page to run a script: its answer says the page answers again.
  void probe_page();
  void fit_web_view();
  // Refuses the pop-up requests still held (the window goes): each deferral completes.
  void refuse_popups();
  // Keeps how to remove an event handler added to the web view.
  void remember_handler(std::function<void(ICoreWebView2&)> remove);
  // Adds `handler` to an event of `source` (the web view, one of its later interfaces, or the
  // controller) with `add`, and keeps its removal with `remove` beside it (remember_handler).
  template <class Source, class Handler>
  void subscribe(const com_ptr<Source>& source,
                 HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, EventRegistrationToken*),
                 HRESULT (STDMETHODCALLTYPE Source::*remove)(EventRegistrationToken),
                 std::type_identity_t<Handler>* handler) {
    EventRegistrationToken token{};
    if (FAILED((source.get()->*add)(handler, &token))) return;
    if constexpr (std::is_same_v<Source, ICoreWebView2>) {
      remember_handler([remove, token](ICoreWebView2& view) { (view.*remove)(token); });
    } else {
      remember_handler([source, remove, token](ICoreWebView2&) { (source.get()->*remove)(token); });
    }
  }
  // Removes every handler this window added (before Close: no event reaches a window that
  // is going).
  void forget_handlers();
  // Follows a download from DownloadStarting until it ends.
  void follow_download(ICoreWebView2DownloadStartingEventArgs* args);
  // Lets go of the downloads that ended (all of them when `all`), with their handlers.
  void forget_downloads(bool all);
  // The notice's button that Enter presses and that has the focus.
  HWND default_button() const;

  win32_app& m_owner;
  detail::window_events& m_events;
  webview_request m_webview;
  // Destroyed by the system when the user closes the window (WM_DESTROY lets it go), else by
  // this owner. The window's first message adopts the handle, before CreateWindowExW returns it.
  unique_window m_window;
  com_ptr<ICoreWebView2Controller> m_controller;
  com_ptr<ICoreWebView2> m_view;
  std::vector<std::string> m_queued_loads;
  std::string m_last_load;  // the last URL asked for, until a page shows
  std::string m_source;     // the page shown (SourceChanged: in-page routes included)
  // The navigations under way by WebView2's id (NavigationCompleted names no URI), and the
  // program's own loads until their navigation starts.
  detail::navigation_book m_navigations;
  // The local document of the program's own top-level load in flight, until its request comes.
  std::string m_own_document;
  std::vector<std::function<void(ICoreWebView2&)>> m_handler_removals;
  // Downloads of this window's web views (they run in the browser, so a new web view keeps
  // them), each with its StateChanged registration.
  struct followed_download {
    com_ptr<ICoreWebView2DownloadOperation> operation;
    EventRegistrationToken state_changed{};
  };
  std::vector<followed_download> m_downloads;
  // Pop-up requests held under their deferrals until the queue decides them, oldest first.
  std::deque<std::unique_ptr<pending_new_window>> m_pending_popups;
  std::function<void()> m_retry;
  std::function<void()> m_wait;  // the notice's "wait", when it has one
  HWND m_wait_button = nullptr;
  bool m_asking_page_to_close = false;
  bool m_probing = false;  // a script runs to learn when a hung page answers
  notice m_notice = notice::page_stopped;
  // The notice's words and retry button: child windows, destroyed with the window.
  HWND m_notice_text = nullptr;
  HWND m_retry_button = nullptr;
  bool m_notice_shown = false;
  bool m_minimized = false;  // the web view is hidden for it
  window_size m_least_size;  // the minimum client size, fitted to the screen (logical)
  link_gestures m_gestures;
  // What the link events hand over, run from the window's queue once they have returned.
  posted_launcher m_launches{[this] { return m_window.get(); }};
  // What every web view of the window gets as its default background: the first background
  // (detail::first_background), then the engine's white once the core dropped the placeholder.
  std::optional<rgba_color> m_view_background;
  unique_brush m_background_brush;  // the first background, for the window under the web view
  // The page's prints and their bar, from the first web view on (printing.h).
  std::unique_ptr<window_printing> m_printing;
  // Expires with this object, for callbacks that may come after it.
  std::shared_ptr<win32_window*> m_alive = std::make_shared<win32_window*>(this);
};

}  // namespace platform::win32
