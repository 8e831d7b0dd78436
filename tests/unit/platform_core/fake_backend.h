// SPDX-License-Identifier: MIT
// A backend with no platform behind it: it records what the core asks of it and
// runs a scripted "event loop", so the core's sequences can be checked directly.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/backend.h"
#include "url/url.h"

namespace platform::testing {

class fake_backend;

class fake_window final : public detail::backend_window {
 public:
  fake_window(fake_backend& owner, window_entry settings, navigation_hook on_navigation,
              detail::window_events& events)
      : backend_window(std::move(settings)),
        m_owner(owner),
        m_on_navigation(std::move(on_navigation)),
        m_events(events) {}
  ~fake_window() override;

  void load(const std::string& url) override { loads.push_back(url); }
  void drop_placeholder() override { ++placeholder_drops; }
  // The page starts a top-level navigation: what the navigation hook answers.
  policy navigate(const std::string& url) {
    auto target = url::parse(url);
    return target && m_on_navigation ? m_on_navigation(*target).answer : policy::allow;
  }
  void show_notice(notice what, std::function<void()> retry) override {
    notices.push_back(what);
    m_retry = std::move(retry);
  }
  // The merchant presses the notice's button.
  void press_retry() { std::exchange(m_retry, nullptr)(); }
  void show_hang_notice(std::function<void()> reload, std::function<void()>) override {
    notices.push_back(notice::page_unresponsive);
    m_retry = std::move(reload);
  }
  void hide_notice() override { acts.emplace_back("hide_notice"); }
  void restart_page(const std::string& url) override { acts.push_back("restart " + url); }
  void ask_page_to_close() override { acts.emplace_back("ask_page"); }
  std::size_t running_downloads() const override { return downloads; }
  void ask_about_downloads() override { acts.emplace_back("ask_about_downloads"); }
  void close_now(bool cancel_downloads) override {
    acts.emplace_back(cancel_downloads ? "cancel_and_close" : "close");
  }

  // What the platform would report.
  void commit(const std::string& url) { m_events.on_committed(*this, url); }
  void crash() { m_events.on_web_process_crashed(*this); }
  void frame_crash() { m_events.on_frame_process_crashed(*this); }
  void fail(const std::string& url, detail::load_failure why) {
    m_events.on_load_failed(*this, url, why);
  }
  void input() { m_events.on_user_input(*this); }
  void close() { m_events.on_closed(*this); }

  std::vector<std::string> loads;
  std::vector<notice> notices;
  std::optional<detail::first_background> background;  // what the core resolved for it
  int placeholder_drops = 0;
  bool is_visible = true;
  // What the platform reports of the window (read_state_impl): a resizable frame that offers
  // every button, whatever the settings say.
  window_state native = frame_with_every_button();
  std::size_t downloads = 0;
  // The platform's halves the core called, in order: "unminimize", "set_focus", "devtools",
  // "maximize", "unmaximize", and the hang and close acts.
  std::vector<std::string> acts;

 private:
  bool is_visible_impl() const override { return is_visible; }
  result<void> unminimize_impl() override { return act("unminimize"); }
  result<void> set_focus_impl() override { return act("set_focus"); }
  result<void> toggle_devtools_impl() override { return act("devtools"); }
  result<window_state> read_state_impl() const override {
    window_state s = native;
    s.is_visible = is_visible;
    return s;
  }
  result<void> set_maximized_impl(bool maximized) override {
    return act(maximized ? "maximize" : "unmaximize");
  }
  static window_state frame_with_every_button() {
    window_state s;
    s.is_closable = s.is_maximizable = s.is_minimizable = s.is_resizable = true;
    return s;
  }
  result<void> act(std::string what) {
    acts.push_back(std::move(what));
    return {};
  }

  std::function<void()> m_retry;
  fake_backend& m_owner;
  navigation_hook m_on_navigation;
  detail::window_events& m_events;
};

class fake_backend final : public detail::backend {
 public:
  // Every call the core makes, in order: "start", "serve", "loop", "build <label> <url>", "quit
  // <n>".
  std::vector<std::string>& log;
  std::vector<detail::window_setting> honoured{
      detail::window_setting::title, detail::window_setting::width, detail::window_setting::height};
  bool fail_start = false;
  // Runs inside the loop after the ready step, one entry per turn, until quit().
  std::deque<std::function<void()>> loop_script;
  std::vector<fake_window*> windows;           // alive ones, in build order
  detail::application_events* core = nullptr;  // once started

  explicit fake_backend(std::vector<std::string>& calls) : log(calls) {}

  std::span<const detail::window_setting> honoured_settings() const override { return honoured; }
  result<void> start(const context&, detail::application_events& application) override {
    log.push_back("start");
    if (fail_start) return error{"no display"};
    core = &application;
    return {};
  }
  std::optional<std::string> base_folder_path(base_folder which) override {
    if (which == base_folder::home) return "/home/merchant";
    return std::nullopt;
  }
  result<void> serve_local_origin(const asset_table&) override {
    log.push_back("serve");
    return {};
  }
  int run_loop(std::function<void()> on_ready) override {
    log.push_back("loop");
    m_running = true;
    on_ready();
    while (m_running && !loop_script.empty()) {
      auto step = std::move(loop_script.front());
      loop_script.pop_front();
      step();
    }
    // A loop that ran out of events without being told to stop would hang for real.
    if (m_running) log.push_back("loop never quit");
    return m_status;
  }
  void quit(int status) override {
    log.push_back("quit " + std::to_string(status));
    m_running = false;
    m_status = status;
  }
  result<std::unique_ptr<detail::backend_window>> build_window(
      window_request request, const std::string& start_url,
      std::optional<detail::first_background> background, detail::window_events& events) override {
    log.push_back("build " + request.settings.label + " " + start_url);
    auto w = std::make_unique<fake_window>(*this, std::move(request.settings),
                                           std::move(request.webview.on_navigation), events);
    w->background = background;
    windows.push_back(w.get());
    return std::unique_ptr<detail::backend_window>(std::move(w));
  }

  fake_window* window_labelled(const std::string& label) {
    for (auto* w : windows)
      if (w->label() == label) return w;
    return nullptr;
  }

 private:
  bool m_running = false;
  int m_status = -1;
};

inline fake_window::~fake_window() {
  std::erase(m_owner.windows, this);
  m_owner.log.push_back("destroyed " + label());
}

}  // namespace platform::testing
