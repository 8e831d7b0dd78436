// SPDX-License-Identifier: MIT
// The application every backend shares: its run sequence, its loop-ready step,
// its windows and what happens when a window's web view crashes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "common/close_sequence.h"
#include "common/crash_budget.h"
#include "common/hung_page.h"
#include "common/local_url.h"
#include "common/offline_fallback.h"
#include "common/window_settings.h"
#include "core/backend.h"
#include "platform/fatal.h"
#include "platform/ipc.h"
#include "platform/local_origin.h"
#include "url/url.h"

namespace platform::detail {

namespace {

// Where the start page's way back to the store goes. After a failed page, the start page stands
// in for it until the store can be reached; its navigation to the store then goes to the page
// that failed instead, so that the merchant keeps their place.
struct way_back {
  backend_window* window = nullptr;  // set once built; the window outlives its hook's calls
  bool is_on_local_page = false;
  std::optional<std::string> return_to;

  void on_committed(bool is_local) {
    is_on_local_page = is_local;
    // Another page than the start page took over: nothing to return to any more.
    if (!is_local) return_to.reset();
  }
  // The page to load instead of `target`, once.
  std::optional<std::string> instead_of(std::string_view target) {
    if (!is_on_local_page || !return_to || is_local_url(target, local_origin()))
      return std::nullopt;
    return std::exchange(return_to, std::nullopt);
  }
};

class core_app final : public app,
                       private window_events,
                       private application_events,
                       private ipc_host {
 public:
  core_app(backend& platform_backend, platform::context ctx)
      : app(std::move(ctx)), m_backend(platform_backend) {}

  ~core_app() override {
    // Windows go first, while the backend they were built on is still there.
    m_windows.clear();
  }

  // What the backend calls back outside any one window.
  application_events& events() { return *this; }

  // The status a request_exit asked for, if any did.
  std::optional<int> requested_exit() const { return m_exit_status; }

  // Runs the event loop with the loop-ready step; returns the loop's status.
  int run_loop(setup_step setup) {
    m_is_running = true;
    const int status = m_backend.run_loop([this, setup] { on_loop_ready(setup); });
    m_is_running = false;
    return status;
  }

 protected:
  std::optional<std::string_view> unhonoured_setting(const window_entry& settings) const override {
    auto missing = detail::unhonoured_setting(settings, m_backend.honoured_settings());
    if (!missing) return std::nullopt;
    return name_of(*missing);
  }

  result<window*> build_window_impl(window_request request) override {
    std::string start = start_url(request.settings, local_origin());
    auto back = std::make_shared<way_back>();
    request.webview.on_navigation =
        [back, hook = std::move(request.webview.on_navigation)](const url::url& target) {
          if (auto failed = back->instead_of(target.href())) {
            if (back->window) back->window->load(*failed);
            return link_decision{policy::deny, std::nullopt};
          }
          return hook ? hook(target) : link_decision{};
        };
    const auto background = first_background_of(request);
    auto built = m_backend.build_window(std::move(request), start, background, *this);
    if (!built) return built.failure();
    window_record made;
    made.native = std::move(built.value());
    made.shows_placeholder = background && background->is_placeholder;
    made.start_url = std::move(start);
    back->window = made.native.get();
    made.back = std::move(back);
    m_windows.push_back(std::move(made));
    return m_windows.back().native.get();
  }

  window* find_window_impl(std::string_view label) override {
    auto it = std::find_if(m_windows.begin(), m_windows.end(),
                           [&](const window_record& r) { return r.native->label() == label; });
    return it == m_windows.end() ? nullptr : it->native.get();
  }

  void request_exit_impl(int status) override {
    if (m_exit_status) return;  // the first request wins
    m_exit_status = status;
    if (m_is_running) m_backend.quit(status);
  }

 private:
  struct window_record {
    std::unique_ptr<backend_window> native;
    std::string start_url;
    std::string last_url;  // engines forget it when their content process dies
    crash_budget crashes;
    offline_fallback failures;
    std::shared_ptr<way_back> back;  // shared with the window's navigation hook
    bool shows_placeholder = false;  // until a page of another origin commits
    hung_page hang;
    close_sequence closing;
  };

  void on_loop_ready(setup_step setup) {
    if (auto served = m_backend.serve_local_origin(context().assets); !served) {
      fatal("cannot serve the application's files: " + served.failure().message);
    }
    for (const auto& entry : context().config.windows) {
      if (!entry.create) continue;
      auto made = make_window_request(entry);
      auto built = made ? build_window(std::move(made.value())) : result<window*>(made.failure());
      if (!built) {
        fatal("failed to create window '" + entry.label + "': " + built.failure().message);
      }
    }
    if (auto done = setup(*this); !done) {
      fatal("failed to set up the application: " + done.failure().message);
    }
  }

  window_record* record_of(const backend_window& w) {
    auto it = std::find_if(m_windows.begin(), m_windows.end(),
                           [&](const window_record& r) { return r.native.get() == &w; });
    return it == m_windows.end() ? nullptr : &*it;
  }

  void on_committed(backend_window& w, std::string_view url) override {
    auto* r = record_of(w);
    if (!r) return;
    r->last_url = url;
    const bool is_local = is_local_url(url, local_origin());
    r->back->on_committed(is_local);
    // The placeholder is the colour of the application's own pages.
    if (!is_local && std::exchange(r->shows_placeholder, false)) w.drop_placeholder();
    r->failures.on_committed(is_local, std::chrono::steady_clock::now());
  }

  void on_user_input(backend_window& w) override {
    if (auto* r = record_of(w)) r->failures.on_user_input();
  }

  void on_load_failed(backend_window& w, std::string_view url, load_failure why) override {
    auto* r = record_of(w);
    if (!r) return;
    switch (r->failures.on_load_failed(why, std::chrono::steady_clock::now())) {
      case failure_response::load_start_page:
        r->back->return_to = url;
        w.load(r->start_url);
        break;
      case failure_response::hold:
        std::fprintf(
            stderr, "%.*s %s; waiting for a retry\n", static_cast<int>(url.size()), url.data(),
            why == load_failure::untrusted_certificate ? "has a certificate that is not trusted"
                                                       : "could not be reached again");
        // Nothing of the failed round keeps running under the notice.
        w.load("about:blank");
        w.show_notice(why == load_failure::untrusted_certificate ? notice::certificate_untrusted
                                                                 : notice::page_unreachable,
                      [this, &w] {
                        if (auto* again = record_of(w)) {
                          again->failures.on_user_input();
                          again->back->return_to.reset();
                          w.load(again->start_url);
                        }
                      });
        break;
    }
  }

  browser_exit_decision on_browser_process_exited() override {
    const auto response = m_browser_exits.on_exit(std::chrono::steady_clock::now());
    return {response, m_browser_exits.recent()};
  }

  void on_web_process_crashed(backend_window& w) override {
    // A crashed page leaves a grey view, so bring back what the user was looking at.
    auto* r = record_of(w);
    if (!r) return;
    switch (r->crashes.on_crash(std::chrono::steady_clock::now())) {
      case crash_response::reload:
        w.load(r->last_url.empty() ? r->start_url : r->last_url);
        break;
      case crash_response::load_start_page:
        w.load(r->start_url);
        break;
      case crash_response::give_up:
        std::fprintf(stderr,
                     "the web view crashed %zu times within %lld s; not reloading it again\n",
                     r->crashes.recent(), static_cast<long long>(crash_budget::window.count()));
        // The merchant decides when to try again; a fresh budget then starts from the start page.
        w.show_notice(notice::page_stopped, [this, &w] {
          if (auto* again = record_of(w)) {
            again->crashes = crash_budget{};
            w.load(again->start_url);
          }
        });
        break;
    }
  }

  void on_frame_process_crashed(backend_window& w) override {
    // The frame shows the engine's error page; a reload would bring it back but lose what the
    // page around it holds (an open sale), so the merchant is told and decides.
    w.show_notice(notice::frame_stopped, [this, &w] {
      if (auto* again = record_of(w)) {
        w.load(again->last_url.empty() ? again->start_url : again->last_url);
      }
    });
  }

  void on_page_responsiveness(backend_window& w, bool answers) override {
    auto* r = record_of(w);
    if (!r) return;
    if (!answers) {
      // Asked to close, the page hangs instead of answering: the window is not held.
      if (const close_act closing = r->closing.on_page_hung(w.running_downloads());
          closing != close_act::nothing) {
        act(w, closing);  // may destroy w
        return;
      }
    }
    act(w, answers ? r->hang.on_responsive() : r->hang.on_unresponsive());
  }

  bool on_reload_key(backend_window& w) override {
    auto* r = record_of(w);
    if (!r || !r->hang.is_hung()) return false;
    act(w, r->hang.on_reload_asked());
    return true;
  }

  void act(backend_window& w, hang_act what) {
    switch (what) {
      case hang_act::nothing:
        break;
      case hang_act::show_notice:
        std::fputs("the page stopped answering\n", stderr);
        w.show_hang_notice(
            [this, &w] {
              if (auto* r = record_of(w)) act(w, r->hang.on_reload_asked());
            },
            [this, &w] {
              if (auto* r = record_of(w)) act(w, r->hang.on_wait());
            });
        break;
      case hang_act::hide_notice:
        w.hide_notice();
        break;
      case hang_act::reload:
        if (auto* r = record_of(w)) {
          w.hide_notice();
          w.restart_page(r->last_url.empty() ? r->start_url : r->last_url);
        }
        break;
    }
  }

  void on_close_requested(backend_window& w) override {
    if (auto* r = record_of(w)) {
      act(w, r->closing.on_close_requested(!r->hang.is_hung(), w.running_downloads()));
    }
  }
  void on_page_close_answer(backend_window& w, bool leave) override {
    auto* r = record_of(w);
    if (!r) return;
    act(w, leave ? r->closing.on_page_agreed(w.running_downloads()) : r->closing.on_page_refused());
  }
  void on_downloads_answer(backend_window& w, bool close_anyway) override {
    if (auto* r = record_of(w)) {
      act(w, r->closing.on_downloads_answer(close_anyway, w.running_downloads()));
    }
  }
  void on_download_ended(backend_window& w) override {
    if (auto* r = record_of(w)) act(w, r->closing.on_download_ended(w.running_downloads()));
  }
  void on_session_ending(backend_window& w) override {
    if (auto* r = record_of(w)) act(w, r->closing.on_session_ending());
  }

  // May destroy `w` (close_now).
  void act(backend_window& w, close_act what) {
    switch (what) {
      case close_act::nothing:
        break;
      case close_act::ask_page:
        w.ask_page_to_close();
        break;
      case close_act::ask_about_downloads:
        w.ask_about_downloads();
        break;
      case close_act::close:
        w.close_now(false);
        break;
      case close_act::cancel_and_close:
        w.close_now(true);
        break;
    }
  }

  void on_closed(backend_window& w) override {
    auto it = std::find_if(m_windows.begin(), m_windows.end(),
                           [&](const window_record& r) { return r.native.get() == &w; });
    if (it == m_windows.end()) return;
    m_windows.erase(it);
    // The last window closing ends the application, with status 0.
    if (m_windows.empty()) request_exit(0);
  }

  // The channel's questions, answered from the one registry of windows.
  ipc_host& channel_host() override { return *this; }

  window* find_window(std::string_view label) override { return find_window_impl(label); }

  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    labels.reserve(m_windows.size());
    for (const auto& r : m_windows) labels.push_back(r.native->label());
    return labels;
  }

  std::optional<std::string> base_folder_path(base_folder which) override {
    return m_backend.base_folder_path(which);
  }

  void for_each_window(const std::function<void(backend_window&)>& visit) override {
    // A visit may not close a window; the list is stable meanwhile.
    for (auto& r : m_windows) visit(*r.native);
  }

  void on_fatal(std::string_view why, std::source_location where) override {
    report_fatal(why, where);
    request_exit(fatal_exit_status);
  }

  backend& m_backend;
  std::vector<window_record> m_windows;
  browser_exit_budget m_browser_exits;
  std::optional<int> m_exit_status;
  bool m_is_running = false;
};

}  // namespace

std::optional<first_background> first_background_of(const window_request& request) {
  if (const auto& setting = request.settings.background_color) return first_background{*setting};
  if (const auto& placeholder = request.webview.placeholder_color) {
    return first_background{*placeholder, true};
  }
  return std::nullopt;
}

result<int> run_application(std::unique_ptr<backend> platform_backend, context ctx,
                            std::vector<std::unique_ptr<plugin>> plugins, setup_step setup) {
  core_app application(*platform_backend, std::move(ctx));
  if (auto started = platform_backend->start(application.context(), application.events());
      !started) {
    return started.failure();
  }

  std::size_t initialised = 0;
  auto exit_plugins = [&] {
    for (std::size_t i = 0; i < initialised; ++i) plugins[i]->on_exit(application);
  };
  for (auto& p : plugins) {
    if (auto ok = p->initialize(application); !ok) {
      exit_plugins();
      return error{"plugin '" + std::string(p->name()) +
                   "' failed to start: " + ok.failure().message};
    }
    ++initialised;
    // A plugin may end start-up here: a second copy hands its launch over and leaves.
    if (auto status = application.requested_exit()) {
      exit_plugins();
      return *status;
    }
  }

  const int status = application.run_loop(setup);
  exit_plugins();
  return status;
}

}  // namespace platform::detail
