// SPDX-License-Identifier: MIT
// The Win32 + WebView2 backend: one WebView2 environment (the persistent profile) shared
// by every window, created once; each window's controller comes up asynchronously.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com.h"
#include "common/crash_budget.h"
#include "core/backend.h"
#include "links.h"
#include "printing.h"
#include "webview2_loader.h"
#include "win32_handle.h"

namespace platform::win32 {

class win32_window;

class win32_app final : public detail::backend {
 public:
  win32_app() = default;
  ~win32_app() override;
  std::span<const detail::window_setting> honoured_settings() const override;
  result<void> start(const platform::context& ctx, detail::application_events& core) override;
  std::optional<std::string> base_folder_path(base_folder which) override;
  result<void> serve_local_origin(const asset_table& assets) override;
  int run_loop(std::function<void()> on_ready) override;
  void quit(int status) override;
  result<std::unique_ptr<detail::backend_window>> build_window(
      window_request request, const std::string& start_url,
      std::optional<detail::first_background> background, detail::window_events& events) override;

  // Runs `ready` with the environment once it exists (at once when it does).
  void with_environment(std::function<void(ICoreWebView2Environment*)> ready);
  // The browser process ended (every web view with it): from the loop, once however many
  // windows report it, a new environment and a new web view for each window.
  void restart_browser();
  const asset_table* assets() const { return m_assets; }
  // The printers chosen for the store, which every window shares.
  print_keeper& printing() { return *m_printing; }
  const platform::context& context() const { return *m_context; }
  detail::application_events& core() const { return *m_core; }

  // A message of the application's own message-only window.
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  // The program cannot go on: writes `what` with `why` to the profile's log, then, from the
  // loop (never inside a WebView2 handler), tells the merchant in one window and ends the loop
  // with fatal()'s line and status. Only the first failure is told.
  void fail_late(fatal_failure what, std::string why);

  // A controller could not be made (`status`): whether the window should ask again, from a
  // new environment, as the reference advises for every status but ERROR_INVALID_STATE (the
  // browser may have died while making it). Bounded: a runtime that never gives one ends.
  bool retry_failed_controller(HRESULT status);
  // A controller was made: failures before it no longer count.
  void controller_made() { m_controller_retries = 0; }

 private:
  result<void> create_environment();
  // Asks the loader for the environment; its completion serves the waiting windows.
  HRESULT request_environment();
  void recreate_browser();
  // Lets the environment whose browser ended go, and asks for a new one once that browser has
  // let the profile folder go (BrowserProcessExited), or after browser_exit_wait at most.
  void renew_environment();
  void on_browser_process_exited(ICoreWebView2Environment* sender);
  // Listens for the end of `environment`'s browser process (when the runtime can tell it).
  void watch_browser_process(ICoreWebView2Environment* environment);
  // A failed environment: retried while the profile folder is held by a browser that is still
  // going, otherwise the end (a missing runtime says so first).
  void on_environment_failed(HRESULT status);
  // Writes the failure's line to the profile folder's log (common/fatal_failure.h).
  void log_failure(fatal_failure what, std::string_view why) const;

  com_apartment m_com;  // first in, last out: every COM object below goes before it
  const platform::context* m_context = nullptr;
  detail::application_events* m_core = nullptr;
  const asset_table* m_assets = nullptr;
  std::filesystem::path m_profile;  // empty: WebView2's own default
  std::unique_ptr<print_keeper> m_printing;
  std::optional<webview2_loader> m_loader;
  com_ptr<ICoreWebView2Environment> m_environment;
  // The environment whose browser ended, kept until its BrowserProcessExited (or the wait's
  // end); then a new one is asked for.
  com_ptr<ICoreWebView2Environment> m_ended_environment;
  bool m_browser_exited = false;  // the current environment's browser is gone already
  // The BrowserProcessExited handlers added, removed when their environment is let go.
  struct exit_watch {
    com_ptr<ICoreWebView2Environment5> environment;
    EventRegistrationToken token;
  };
  std::vector<exit_watch> m_exit_watches;
  // Removes the BrowserProcessExited handler of `environment` (all of them for nullptr).
  void unwatch_browser_process(ICoreWebView2Environment* environment);
  int m_controller_retries = 0;
  bool m_environment_requested = false;
  bool m_browser_restarting = false;
  int m_environment_retries = 0;
  std::string m_late_failure;
  std::optional<fatal_failure> m_late_failure_kind;
  std::vector<std::function<void(ICoreWebView2Environment*)>> m_waiting;
  unique_window m_messages;  // a message-only window for the loop's own messages
  std::function<void()> m_on_ready;
};

}  // namespace platform::win32
