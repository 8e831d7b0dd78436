// SPDX-License-Identifier: MIT
// A backend with no platform behind it: it records what the core asks of it and
// runs a scripted "event loop", so the core's sequences can be checked directly.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/backend.h"
#include "url/url.h"

namespace platform::testing {

class fake_backend;

class fake_window final : public detail::backend_window {
 public:
  fake_window(fake_backend& owner, std::string label, navigation_hook on_navigation,
              detail::window_events& events)
      : m_owner(owner),
        m_label(std::move(label)),
        m_on_navigation(std::move(on_navigation)),
        m_events(events) {}
  ~fake_window() override;

  const std::string& label() const override { return m_label; }
  result<void> unminimize() override { return {}; }
  result<void> set_focus() override { return {}; }
  void load(const std::string& url) override { loads.push_back(url); }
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

  // What the platform would report.
  void commit(const std::string& url) { m_events.on_committed(*this, url); }
  void crash() { m_events.on_web_process_crashed(*this); }
  void fail(const std::string& url, detail::load_failure why) {
    m_events.on_load_failed(*this, url, why);
  }
  void input() { m_events.on_user_input(*this); }
  void close() { m_events.on_closed(*this); }

  std::vector<std::string> loads;
  std::vector<notice> notices;

 private:
  std::function<void()> m_retry;
  fake_backend& m_owner;
  std::string m_label;
  navigation_hook m_on_navigation;
  detail::window_events& m_events;
};

class fake_backend final : public detail::backend {
 public:
  // Every call the core makes, in order: "start", "serve", "loop", "build <label> <url>", "quit
  // <n>".
  std::vector<std::string>& log;
  std::vector<std::string_view> honoured{"title", "width", "height"};
  bool fail_start = false;
  // Runs inside the loop after the ready step, one entry per turn, until quit().
  std::deque<std::function<void()>> loop_script;
  std::vector<fake_window*> windows;  // alive ones, in build order

  explicit fake_backend(std::vector<std::string>& calls) : log(calls) {}

  std::span<const std::string_view> honoured_settings() const override { return honoured; }
  result<void> start(const context&) override {
    log.push_back("start");
    if (fail_start) return error{"no display"};
    return {};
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
      window_request window_half, webview_request webview_half, const std::string& start_url,
      detail::window_events& events) override {
    log.push_back("build " + window_half.settings.label + " " + start_url);
    auto w = std::make_unique<fake_window>(*this, window_half.settings.label,
                                           std::move(webview_half.on_navigation), events);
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
  m_owner.log.push_back("destroyed " + m_label);
}

}  // namespace platform::testing
