// SPDX-License-Identifier: MIT
// The run sequence, the early exit of start-up, the loop-ready step and the
// window registry, driven through builder::run on a fake backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "fake_backend.h"
#include "platform/app.h"
#include "platform/fatal.h"
#include "platform/local_origin.h"

namespace platform {

std::string_view local_origin() { return "test://localhost"; }

namespace {

using testing::fake_backend;

// builder::run asks for the build's backend; each test hands one over here.
std::unique_ptr<fake_backend> g_next_backend;
fake_backend* g_backend = nullptr;  // the one running, for setup steps and scripts
std::vector<std::string> g_log;

}  // namespace

std::unique_ptr<detail::backend> detail::make_backend() { return std::move(g_next_backend); }

namespace {

struct recording_plugin final : plugin {
  std::string m_name;
  std::optional<int> m_exit_with;
  bool m_fails = false;

  explicit recording_plugin(std::string name, std::optional<int> exit_with = {}, bool fails = false)
      : m_name(std::move(name)), m_exit_with(exit_with), m_fails(fails) {}
  std::string_view name() const override { return m_name; }
  result<void> initialize(app& application) override {
    g_log.push_back("init " + m_name);
    if (m_exit_with) application.request_exit(*m_exit_with);
    if (m_fails) return error{"it broke"};
    // Nothing of the application's windows exists while plugins start.
    if (application.find_window("main")) g_log.push_back("window before loop");
    return {};
  }
  void on_exit(app&) override { g_log.push_back("exit " + m_name); }
};

window_entry entry(std::string label, bool create = false) {
  window_entry e;
  e.label = std::move(label);
  e.create = create;
  return e;
}

context context_with(std::vector<window_entry> windows) {
  context ctx;
  ctx.config.windows = std::move(windows);
  return ctx;
}

result<window*> build(app& application, const window_entry& settings) {
  auto half = application.make_window_request(settings);
  if (!half) return half.failure();
  return application.build_window(std::move(half.value()));
}

// The program's own kind of setup step: builds the window `main` of the list.
result<void> build_main(app& application) {
  g_log.push_back("setup");
  for (const auto& e : application.context().config.windows) {
    if (e.label == "main") {
      auto built = build(application, e);
      if (!built) return built.failure();
      return {};
    }
  }
  return error{"main window config missing"};
}

result<void> failing_setup(app&) { return error{"no main window here"}; }

builder with_setup(setup_step step) {
  auto b = builder::make_default();
  b.set_setup(step);
  return b;
}

class run_sequence : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_next_backend = std::make_unique<fake_backend>(g_log);
    g_backend = g_next_backend.get();
  }
  void TearDown() override { g_backend = nullptr; }

  result<int> run(builder b, context ctx = context_with({entry("main")})) {
    return std::move(b).run(std::move(ctx));
  }
  fake_backend& backend() { return *g_backend; }
};

using strings = std::vector<std::string>;

TEST_F(run_sequence, plugins_start_in_order_before_the_loop_and_exit_after_it) {
  backend().loop_script.push_back([] { g_backend->window_labelled("main")->close(); });
  auto b = builder::make_default();
  b.add_plugin(std::make_unique<recording_plugin>("a"));
  b.add_plugin(std::make_unique<recording_plugin>("b"));
  b.set_setup(&build_main);

  auto status = run(std::move(b));
  ASSERT_TRUE(status.has_value()) << status.failure().message;
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(g_log, (strings{"start", "init a", "init b", "loop", "serve", "setup",
                            "build main test://localhost/index.html", "destroyed main", "quit 0",
                            "exit a", "exit b"}));
}

TEST_F(run_sequence, a_plugin_may_end_start_up_before_the_loop_with_its_status) {
  for (int status : {0, 3}) {
    SetUp();
    auto b = builder::make_default();
    b.add_plugin(std::make_unique<recording_plugin>("first"));
    b.add_plugin(std::make_unique<recording_plugin>("guard", status));
    b.add_plugin(std::make_unique<recording_plugin>("never"));
    b.set_setup(&build_main);

    auto ran = run(std::move(b));
    ASSERT_TRUE(ran.has_value()) << ran.failure().message;
    EXPECT_EQ(*ran, status);
    // No loop, no local origin, no setup step, no window; both started plugins see on_exit.
    EXPECT_EQ(g_log, (strings{"start", "init first", "init guard", "exit first", "exit guard"}));
  }
}

TEST_F(run_sequence, a_failing_plugin_is_an_error_that_names_it) {
  auto b = builder::make_default();
  b.add_plugin(std::make_unique<recording_plugin>("a"));
  b.add_plugin(std::make_unique<recording_plugin>("broken", std::nullopt, true));
  b.add_plugin(std::make_unique<recording_plugin>("never"));
  auto ran = run(std::move(b));
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.failure().message, "plugin 'broken' failed to start: it broke");
  EXPECT_EQ(g_log, (strings{"start", "init a", "init broken", "exit a"}));
}

TEST_F(run_sequence, a_backend_that_cannot_start_is_an_error_before_any_plugin) {
  backend().fail_start = true;
  auto b = builder::make_default();
  b.add_plugin(std::make_unique<recording_plugin>("a"));
  auto ran = run(std::move(b));
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.failure().message, "no display");
  EXPECT_EQ(g_log, (strings{"start"}));
}

TEST_F(run_sequence, an_exit_asked_for_while_the_loop_runs_ends_it_with_that_status) {
  backend().loop_script.push_back([] {});
  auto b = builder::make_default();
  b.add_plugin(std::make_unique<recording_plugin>("a"));
  b.set_setup(+[](app& application) -> result<void> {
    (void)build_main(application);
    application.request_exit(4);
    application.request_exit(9);  // the first request wins
    return {};
  });
  auto ran = run(std::move(b));
  ASSERT_TRUE(ran.has_value());
  EXPECT_EQ(*ran, 4);
  EXPECT_EQ(g_log.back(), "destroyed main");  // windows go when the application does
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "quit 4"), g_log.end());
  EXPECT_EQ(std::find(g_log.begin(), g_log.end(), "quit 9"), g_log.end());
}

TEST_F(run_sequence, the_ready_step_serves_then_builds_create_windows_in_order_then_sets_up) {
  backend().loop_script.push_back([] {
    // Closing one window leaves the others running; the last one ends the loop with 0.
    g_backend->window_labelled("c")->close();
    EXPECT_TRUE(g_backend->window_labelled("a"));
    g_backend->window_labelled("a")->close();
    g_log.push_back("still running");
    g_backend->window_labelled("main")->close();
  });
  auto c = entry("c", true);
  c.url = "https://example.test/page";
  auto ran = run(with_setup(&build_main), context_with({entry("a", true), entry("main"), c}));
  ASSERT_TRUE(ran.has_value());
  EXPECT_EQ(*ran, 0);
  EXPECT_EQ(g_log, (strings{"start", "loop", "serve", "build a test://localhost/index.html",
                            "build c https://example.test/page", "setup",
                            "build main test://localhost/index.html", "destroyed c", "destroyed a",
                            "still running", "destroyed main", "quit 0"}));
}

TEST_F(run_sequence, a_second_window_with_a_taken_label_is_refused) {
  backend().loop_script.push_back([] { g_backend->window_labelled("main")->close(); });
  auto ran = run(with_setup(+[](app& application) -> result<void> {
    (void)build_main(application);
    auto again = build(application, application.context().config.windows[0]);
    EXPECT_FALSE(again.has_value());
    if (!again) {
      EXPECT_EQ(again.failure().message, "a window labelled 'main' already exists");
    }
    EXPECT_EQ(application.find_window("main"), g_backend->window_labelled("main"));
    return {};
  }));
  ASSERT_TRUE(ran.has_value());
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "build main test://localhost/index.html"), 1);
}

TEST_F(run_sequence, a_crashed_frame_is_told_and_reloaded_only_by_the_merchant) {
  backend().loop_script.push_back([] {
    auto* w = g_backend->window_labelled("main");
    w->commit("https://kasbelo.dz/sales/42");
    w->frame_crash();
    w->frame_crash();
    // Nothing reloads by itself: the sale on the page stays.
    EXPECT_EQ(w->loads, strings{});
    EXPECT_EQ(w->notices, (std::vector<notice>{notice::frame_stopped, notice::frame_stopped}));
    w->press_retry();
    EXPECT_EQ(w->loads, strings{"https://kasbelo.dz/sales/42"});
    w->close();
  });
  ASSERT_TRUE(run(with_setup(&build_main)).has_value());
}

TEST_F(run_sequence, a_crashed_web_view_reloads_its_page_twice_then_the_start_page_then_stops) {
  backend().loop_script.push_back([] {
    auto* w = g_backend->window_labelled("main");
    w->crash();  // before any page committed: the start page
    w->commit("https://kasbelo.dz/?source=desktop");
    w->commit("https://kasbelo.dz/orders");
    for (int i = 0; i < 4; ++i) w->crash();
    EXPECT_EQ(w->loads, (strings{"test://localhost/index.html", "https://kasbelo.dz/orders",
                                 "test://localhost/index.html"}));
    // Once it stops reloading, the window says so, and its button starts over from the start
    // page with a fresh budget: the next crash reloads again.
    EXPECT_EQ(w->notices, (std::vector<notice>{notice::page_stopped, notice::page_stopped}));
    w->press_retry();
    w->commit("https://kasbelo.dz/?source=desktop");
    w->crash();
    EXPECT_EQ(w->loads, (strings{"test://localhost/index.html", "https://kasbelo.dz/orders",
                                 "test://localhost/index.html", "test://localhost/index.html",
                                 "https://kasbelo.dz/?source=desktop"}));
    w->close();
  });
  ::testing::internal::CaptureStderr();
  auto ran = run(with_setup(&build_main));
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran.has_value());
  // The fourth and fifth crashes within a minute are left alone, and each says so.
  EXPECT_EQ(said,
            "the web view crashed 4 times within 60 s; not reloading it again\n"
            "the web view crashed 5 times within 60 s; not reloading it again\n");
}

// A backend reports each end of its engine's browser process; the core decides, for the whole
// application, whether it starts again.
TEST_F(run_sequence, a_browser_that_keeps_ending_is_restarted_three_times_then_given_up) {
  backend().loop_script.push_back([] {
    std::vector<std::pair<detail::browser_exit_response, std::size_t>> decided;
    for (int i = 0; i < 4; ++i) {
      const auto d = g_backend->core->on_browser_process_exited();
      decided.emplace_back(d.response, d.exits_within_a_minute);
    }
    using enum detail::browser_exit_response;
    EXPECT_EQ(decided, (std::vector<std::pair<detail::browser_exit_response, std::size_t>>{
                           {restart, 1}, {restart, 2}, {restart, 3}, {give_up, 4}}));
    g_backend->window_labelled("main")->close();
  });
  ASSERT_TRUE(run(with_setup(&build_main)).has_value());
}

TEST_F(run_sequence, a_failed_load_shows_the_start_page_once_then_holds_on_a_notice) {
  using detail::load_failure;
  backend().loop_script.push_back([] {
    auto* w = g_backend->window_labelled("main");
    const std::string start = "test://localhost/index.html", store = "https://kasbelo.dz/";
    // A store that sends the window, with no click, where loads fail: the start page's own
    // navigation is followed by a failure, so the window holds at once and stops the page.
    w->commit(start);
    w->commit(store);
    w->fail("https://bad.test/", load_failure::unreachable);
    EXPECT_EQ(w->loads, (strings{"about:blank"}));
    EXPECT_EQ(w->notices, (std::vector<notice>{notice::page_unreachable}));
    // The retry goes back through the start page, and the next round holds again.
    w->press_retry();
    w->commit(start);
    w->commit(store);
    w->fail("https://bad.test/", load_failure::unreachable);
    EXPECT_EQ(w->loads, (strings{"about:blank", start, "about:blank"}));

    // A merchant's click on a store page that then fails: the start page answers, once, and its
    // way back to the store goes to the page that failed.
    w->loads.clear();
    w->press_retry();
    w->commit(start);
    w->commit(store);
    w->input();
    w->fail("https://kasbelo.dz/orders", load_failure::unreachable);
    EXPECT_EQ(w->loads, (strings{start, start}));
    w->commit(start);
    EXPECT_EQ(w->navigate(start), policy::allow);  // a reload of the start page itself
    EXPECT_EQ(w->navigate(store), policy::deny);
    EXPECT_EQ(w->loads, (strings{start, start, "https://kasbelo.dz/orders"}));
    EXPECT_EQ(w->navigate("https://kasbelo.dz/orders"), policy::allow);
    w->commit("https://kasbelo.dz/orders");
    EXPECT_EQ(w->navigate(store), policy::allow);  // the store's own navigations are its own
    EXPECT_EQ(w->loads.size(), 3u);
    // A certificate failure never goes round through the start page (it says "no internet").
    w->commit(start);
    w->input();  // the retry on the start page
    w->commit(store);
    w->input();
    w->fail("https://kasbelo.dz/x", load_failure::untrusted_certificate);
    EXPECT_EQ(w->notices, (std::vector<notice>{notice::page_unreachable, notice::page_unreachable,
                                               notice::certificate_untrusted}));
    w->close();
  });
  ::testing::internal::CaptureStderr();
  auto ran = run(with_setup(&build_main));
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran.has_value());
  EXPECT_EQ(said,
            "https://bad.test/ could not be reached again; waiting for a retry\n"
            "https://bad.test/ could not be reached again; waiting for a retry\n"
            "https://kasbelo.dz/x has a certificate that is not trusted; waiting for a retry\n");
}

// The rules of the window calls are the core's: a backend's half runs only once its rule holds,
// so no backend can answer differently. One table of calls × window states.
enum class window_state_kind {
  visible,
  hidden,
  minimized,
  maximized,
  fixed_frame,      // the platform reports a frame that does not resize
  non_focusable,    // window "nofocus": focusable off
  non_maximizable,  // window "fixed": maximizable, minimizable and closable off
  devtools_off,     // window "notools"
};

// What a call came to: the backend's acts, "refused: <why>", or for read_state what it reads.
std::string outcome_of(testing::fake_window& w, std::string_view call) {
  w.acts.clear();
  if (call == "read_state") {
    auto s = w.read_state();
    if (!s) return "refused: " + s.failure().message;
    std::string reads = "reads";
    if (s->is_maximizable) reads += " maximizable";
    if (s->is_minimizable) reads += " minimizable";
    if (s->is_closable) reads += " closable";
    return reads;
  }
  const result<void> done = call == "unminimize"        ? w.unminimize()
                            : call == "set_focus"       ? w.set_focus()
                            : call == "toggle_maximize" ? w.toggle_maximize()
                                                        : w.toggle_devtools();
  std::string acts;
  for (const auto& a : w.acts) acts += (acts.empty() ? "" : " ") + a;
  if (!done)
    return (acts.empty() ? "refused: " : "acted (" + acts + ") and refused: ") +
           done.failure().message;
  return acts;
}

TEST_F(run_sequence, a_window_call_with_a_rule_reaches_the_backend_only_when_the_rule_holds) {
  using enum window_state_kind;
  const std::string hidden_refusal = "refused: the window is hidden";
  const std::string all_buttons = "reads maximizable minimizable closable";
  const struct row {
    const char* call;
    window_state_kind state;
    std::string outcome;
  } rows[] = {
      {"unminimize", visible, "unminimize"},
      {"unminimize", hidden, hidden_refusal},
      {"unminimize", minimized, "unminimize"},
      {"unminimize", non_focusable, "unminimize"},
      {"unminimize", non_maximizable, "unminimize"},
      {"set_focus", visible, "set_focus"},
      {"set_focus", hidden, hidden_refusal},
      {"set_focus", minimized, "set_focus"},
      {"set_focus", non_focusable, "refused: the window takes no focus"},
      {"set_focus", non_maximizable, "set_focus"},
      {"toggle_maximize", visible, "maximize"},
      {"toggle_maximize", hidden, hidden_refusal},
      {"toggle_maximize", minimized, "maximize"},
      {"toggle_maximize", maximized, "unmaximize"},
      {"toggle_maximize", non_focusable, "maximize"},
      {"toggle_maximize", non_maximizable, "refused: the window cannot be maximized"},
      {"toggle_maximize", fixed_frame, "refused: the window cannot be maximized"},
      {"toggle_devtools", visible, "devtools"},
      {"toggle_devtools", hidden, "devtools"},  // a hidden window's tools are its own business
      {"toggle_devtools", devtools_off, "refused: the developer tools are off for this window"},
      {"read_state", visible, all_buttons},
      {"read_state", hidden, all_buttons},  // a hidden window is read, not refused
      {"read_state", fixed_frame, "reads minimizable closable"},
      {"read_state", non_maximizable, "reads"},  // whatever the platform reports
  };
  backend().honoured.insert(
      backend().honoured.end(),
      {detail::window_setting::devtools, detail::window_setting::focusable,
       detail::window_setting::maximizable, detail::window_setting::minimizable,
       detail::window_setting::closable});
  backend().loop_script.push_back([&] {
    for (const auto& r : rows) {
      const char* label = r.state == non_focusable     ? "nofocus"
                          : r.state == non_maximizable ? "fixed"
                          : r.state == devtools_off    ? "notools"
                                                       : "main";
      auto* w = g_backend->window_labelled(label);
      w->is_visible = r.state != hidden;
      w->native.is_minimized = r.state == minimized;
      w->native.is_maximized = r.state == maximized;
      w->native.is_resizable = r.state != fixed_frame;
      EXPECT_EQ(outcome_of(*w, r.call), r.outcome)
          << r.call << " on a " << label << " window, state " << static_cast<int>(r.state);
    }
    for (const char* label : {"main", "nofocus", "fixed", "notools"}) {
      g_backend->window_labelled(label)->close();
    }
  });
  auto main = entry("main", true), nofocus = entry("nofocus", true), fixed = entry("fixed", true),
       notools = entry("notools", true);
  main.devtools = nofocus.devtools = fixed.devtools = true;
  notools.devtools = false;
  nofocus.focusable = false;
  fixed.maximizable = fixed.minimizable = fixed.closable = false;
  ASSERT_TRUE(
      run(builder::make_default(), context_with({main, nofocus, fixed, notools})).has_value());
}

// The placeholder colour is the start page's: what a window shows first is its background
// setting, else the placeholder, and the core drops the placeholder once, at the first commit of
// a page of another origin, never for the application's own and never for a setting.
TEST_F(run_sequence, a_window_shows_the_placeholder_until_a_page_of_another_origin_commits) {
  constexpr rgba_color placeholder{250, 250, 243}, setting{10, 20, 30};
  const struct row {
    const char* label;
    std::optional<rgba_color> background_setting, placeholder;
    std::optional<rgba_color> first_shown;
    bool is_placeholder;
    int drops;  // after local, remote, local, remote commits
  } rows[] = {
      {"placeholder", std::nullopt, placeholder, placeholder, true, 1},
      {"setting", setting, placeholder, setting, false, 0},
      {"setting_alone", setting, std::nullopt, setting, false, 0},
      {"neither", std::nullopt, std::nullopt, std::nullopt, false, 0},
  };
  backend().honoured.push_back(detail::window_setting::background_color);
  std::vector<window_entry> windows;
  for (const auto& r : rows) {
    windows.push_back(entry(r.label));
    windows.back().background_color = r.background_setting;
  }
  builder b = builder::make_default();
  b.set_setup(+[](app& application) -> result<void> {
    for (const auto& e : application.context().config.windows) {
      auto request = application.make_window_request(e);
      if (!request) return request.failure();
      if (e.label == "placeholder" || e.label == "setting") {
        request.value().webview.placeholder_color = rgba_color{250, 250, 243};
      }
      if (auto built = application.build_window(std::move(request.value())); !built) {
        return built.failure();
      }
    }
    return {};
  });
  backend().loop_script.push_back([&rows] {
    for (const auto& r : rows) {
      auto* w = g_backend->window_labelled(r.label);
      ASSERT_EQ(w->background.has_value(), r.first_shown.has_value()) << r.label;
      if (r.first_shown) {
        EXPECT_EQ(w->background->color, *r.first_shown) << r.label;
        EXPECT_EQ(w->background->is_placeholder, r.is_placeholder) << r.label;
      }
      w->commit("test://localhost/index.html");
      EXPECT_EQ(w->placeholder_drops, 0) << r.label;
      w->commit("https://kasbelo.dz/?source=desktop");
      w->commit("test://localhost/index.html");
      w->commit("https://kasbelo.dz/sales");
      EXPECT_EQ(w->placeholder_drops, r.drops) << r.label;
    }
    for (const auto& r : rows) g_backend->window_labelled(r.label)->close();
  });
  ASSERT_TRUE(run(std::move(b), context_with(windows)).has_value());
}

// The channel's questions are answered from the core's own windows: the backend only names the
// caller's label and its system folders.
TEST_F(run_sequence, the_channel_is_answered_from_the_core_windows) {
  backend().loop_script.push_back([] {
    ipc_host& host = g_backend->core->channel_host();
    EXPECT_EQ(host.window_labels(), (strings{"main", "second"}));
    EXPECT_EQ(host.find_window("second"), g_backend->window_labelled("second"));
    EXPECT_EQ(host.find_window("none"), nullptr);
    EXPECT_EQ(host.base_folder_path(base_folder::home), "/home/merchant");
    strings visited;
    g_backend->core->for_each_window(
        [&](detail::backend_window& w) { visited.push_back(w.label()); });
    EXPECT_EQ(visited, (strings{"main", "second"}));

    g_backend->window_labelled("main")->close();
    EXPECT_EQ(host.window_labels(), strings{"second"});
    EXPECT_EQ(host.find_window("main"), nullptr);
    g_backend->window_labelled("second")->close();
  });
  ASSERT_TRUE(
      run(builder::make_default(), context_with({entry("main", true), entry("second", true)}))
          .has_value());
}

// A failure after start-up says so as fatal() does, then unwinds: the windows are let go before
// the process ends with fatal()'s status.
TEST_F(run_sequence, a_late_failure_writes_the_fatal_line_and_ends_the_loop_with_its_status) {
  backend().loop_script.push_back([] { g_backend->core->on_fatal("the web view never came up"); });
  ::testing::internal::CaptureStderr();
  auto ran = run(with_setup(&build_main));
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ran.has_value());
  EXPECT_EQ(*ran, fatal_exit_status);
  // The line names where the failure was reported: the caller of on_fatal.
  EXPECT_TRUE(said.starts_with("thread 'main' failed at ")) << said;
  EXPECT_NE(said.find("run_sequence_test.cpp:"), std::string::npos) << said;
  EXPECT_TRUE(said.ends_with(": the web view never came up\n")) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(g_log.back(), "destroyed main");
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "quit 101"), g_log.end());
}

using run_sequence_death = run_sequence;

TEST_F(run_sequence_death, a_failing_setup_step_is_fatal) {
  EXPECT_EXIT((void)run(with_setup(&failing_setup)), ::testing::ExitedWithCode(fatal_exit_status),
              "thread 'main' failed at .*: failed to set up the application: no main window here");
}

TEST_F(run_sequence_death, a_create_window_the_backend_cannot_honour_is_fatal) {
  auto odd = entry("odd", true);
  odd.transparent = true;
  EXPECT_EXIT((void)run(builder::make_default(), context_with({odd})),
              ::testing::ExitedWithCode(fatal_exit_status),
              "failed to create window 'odd': window 'odd' has the setting 'transparent', which "
              "this platform cannot honour");
}

}  // namespace
}  // namespace platform
