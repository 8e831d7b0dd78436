// SPDX-License-Identifier: MIT
// Printing from a web view: the page's own print(). The store's receipts print straight to the
// printer the merchant chose for them (print_policy.h, ICoreWebView2_16::Print); everything else
// shows the runtime's print dialog (ShowPrintUI), never without end.
//
// WebView2 raises no event for a page's print(): a script run in each top-level document before
// the page's own replaces window.print with a web message to the host (a JSON object
// {"kasbelo":"print","pressed":B}), which is all that message reaches. Who sent it is what the
// runtime reports (the document's address), never what the message says.
//
// Print and ShowPrintUI print the top document only. In a frame the same script hands the
// frame's document over instead (a web message of the frame, ICoreWebView2Frame2, whose sender
// is again the runtime's Source): the store's frame prints alone and directly from a second web
// view of ours that is never shown and runs no script (NavigateToString, then Print); any other
// frame is told to print itself, which opens the runtime's dialog on the frame alone.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "com.h"
#include "common/print_choices.h"
#include "common/print_policy.h"
#include "platform/app.h"
#include "win32_handle.h"

namespace platform::win32 {

// What every window shares: the printers chosen per store origin (a file of the profile) and the
// pace of direct prints.
class print_keeper {
 public:
  explicit print_keeper(std::filesystem::path file) : m_choices(std::move(file)) {}
  detail::print_choices& choices() { return m_choices; }
  detail::direct_print_pace& pace() { return m_pace; }

 private:
  detail::print_choices m_choices;
  detail::direct_print_pace m_pace;
};

// The prints of one window's web view, and the bar above the page that tells about them.
class window_printing {
 public:
  // `window` is the top-level window; `layout_changed` fits the web view below the bar after it
  // shows or goes; `focus_page` gives the keys back to the page.
  window_printing(HWND window, print_keeper& keeper, print_hook may_print_directly,
                  std::function<void()> layout_changed, std::function<void()> focus_page);
  ~window_printing();
  window_printing(const window_printing&) = delete;
  window_printing& operator=(const window_printing&) = delete;

  // Takes the prints of `view` (again for each new web view of the window). Each handler added is
  // handed to `remember`, which removes it with the web view's other handlers.
  void take(ICoreWebView2* view, ICoreWebView2Environment* environment,
            const std::function<void(std::function<void(ICoreWebView2&)>)>& remember);
  // The height of the bar above the page (0 when none shows), in physical pixels.
  int bar_height() const;
  // Places the bar at the top of the window's client area.
  void place_bar();

  class bar;
  struct frame_job;

 private:
  void on_print_word(const std::string& source, bool pressed);
  // A frame of the page printed and handed its document over (print_script).
  void on_frame_word(ICoreWebView2Frame2& frame, const std::string& source,
                     ICoreWebView2WebMessageReceivedEventArgs& args);
  void print_frame_directly(com_ptr<ICoreWebView2Frame2> frame, const std::string& html,
                            const detail::print_choice& choice);
  void on_frame_view(HRESULT made, ICoreWebView2Controller* controller);
  void print_frame_view();
  // Ends the frame's print under way, telling the merchant how it went.
  void end_frame_job(bool printed);
  void print_directly(const detail::print_choice& choice);
  void show_dialog();
  void offer_direct_printing(const std::string& origin, const detail::print_choice& choice);
  void offer_after_dialog(const std::optional<std::string>& store_origin, bool chosen);
  void tell_too_often();
  // The bar of a print that failed on `printer`; its button prints through the dialog again
  // (the page's, or what `retry` shows).
  void show_failure(const std::string& printer, std::function<void()> retry = {});
  // Adds "stop printing directly" to the page's menu of a store page while a printer is kept.
  void offer_stop_in_menu(ICoreWebView2ContextMenuRequestedEventArgs& args);

  HWND m_window;
  print_keeper& m_keeper;
  print_hook m_may_print_directly;
  std::function<void()> m_layout_changed;
  std::function<void()> m_focus_page;
  detail::print_gate m_gate;
  com_ptr<ICoreWebView2> m_view;
  com_ptr<ICoreWebView2Environment> m_environment;
  std::unique_ptr<bar> m_bar;
  // The frame's receipt being printed alone, one at a time.
  std::unique_ptr<frame_job> m_frame_job;
  // Expires with this object, for completions that come after it.
  std::shared_ptr<window_printing*> m_alive = std::make_shared<window_printing*>(this);
};

}  // namespace platform::win32
