// SPDX-License-Identifier: MIT
// The window reads and toggles of the Win32 backend on real windows, asked the way a page
// asks: through the channel's dispatcher, with the windows opened here and the backend's
// system folders as its host (the core's part when the program runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app.h"
#include "fake_host.h"
#include "platform/ipc.h"
#include "text.h"
#include "window.h"

namespace {

using nlohmann::json;
using platform::win32::win32_app;
using platform::win32::win32_window;

// Exercises a real native window through the same request path a page would use. Each test opens
// one or more windows through the fixture, which keeps them in a list, and then sends commands as
// JSON requests to the channel's dispatcher. The dispatcher calls back into a small host that
// looks windows up in that list by label and passes folder questions to the backend. Expected
// values come from the opening settings or straight from Win32 calls, so the answers are checked
// against the system's own view. A window must be open under the asking label before a command
// about it is sent.
constexpr std::string_view local_origin = "http://kasbelo.localhost";

// Window events have no part in these tests, so the handlers do nothing, except that both the
// close request and the session end close the window immediately.
struct no_events final : platform::detail::window_events {
  void on_committed(platform::detail::backend_window&, std::string_view) override {}
  void on_web_process_crashed(platform::detail::backend_window&) override {}
  void on_frame_process_crashed(platform::detail::backend_window&) override {}
  void on_load_failed(platform::detail::backend_window&, std::string_view,
                      platform::detail::load_failure) override {}
  void on_user_input(platform::detail::backend_window&) override {}
  void on_page_responsiveness(platform::detail::backend_window&, bool) override {}
  bool on_reload_key(platform::detail::backend_window&) override { return false; }
  // Closes at once, as the core does for a page with no guard and no download.
  void on_close_requested(platform::detail::backend_window& w) override { w.close_now(false); }
  void on_page_close_answer(platform::detail::backend_window&, bool) override {}
  void on_downloads_answer(platform::detail::backend_window&, bool) override {}
  void on_download_ended(platform::detail::backend_window&) override {}
  void on_session_ending(platform::detail::backend_window& w) override { w.close_now(true); }
  void on_closed(platform::detail::backend_window&) override {}
};

// Declared early because the host and the fixture refer to each other: the fixture holds the host
// by value, the host only a reference back. The host's methods are therefore defined after the
// fixture, once its members are known.
class backend_with_windows;

// The channel's questions, answered as the core answers them: windows by label, folders by the
// backend.
struct opened_windows final : platform::ipc_host {
  explicit opened_windows(backend_with_windows& opened) : fixture(opened) {}
  platform::window* find_window(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  std::optional<std::string> base_folder_path(platform::base_folder which) override;
  backend_with_windows& fixture;
};

// The backend with real windows but no WebView2 environment: their web views wait forever.
class backend_with_windows : public ::testing::Test {
  // The host reads `windows` and `app`, which are protected here.
  friend opened_windows;

 protected:
  // Runs before every test, so registration has to report success again when several tests share
  // one process. A failure here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(platform::win32::register_window_class()); }

  win32_window& open(platform::window_entry settings) {
    // Held by pointer so that the returned reference stays valid when a later open() makes the
    // vector grow.
    auto w = std::make_unique<win32_window>(app, platform::window_request{settings, {}},
                                            std::nullopt, events);
    auto made = w->create();
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed creation is
    // recorded and the test goes on with the window in the list.
    EXPECT_TRUE(made) << (made ? "" : made.failure().message);
    windows.push_back(std::move(w));
    return *windows.back();
  }

  // What the local page of `label` gets for `command` ("group/name").
  json ask(std::string_view command, std::string_view label = "main", std::string_view body = "") {
    const std::string path = "/" + std::string(command);
    const platform::ipc_request request{"POST", path, local_origin, label, body};
    const platform::ipc_response r = platform::answer_ipc_request(ctx, local_origin, request, host);
    // Parsed before the status check, so the body must be JSON even for a refused command; a parse
    // error throws and fails the test.
    json answer = json::parse(r.body);
    EXPECT_EQ(r.status, 200) << command << ": " << r.body;
    // A reply without "result" reads as null, because operator[] on a non-const json object adds
    // the missing member.
    return answer["result"];
  }

  // The label matches the default of ask(), and 800 by 600 is the client size the tests expect
  // back. The title mixes scripts so that a wrong text conversion would show.
  static platform::window_entry main_entry() {
    platform::window_entry settings;
    settings.label = "main";
    settings.title = "Kasbelo — كاسبيلو";
    settings.width = 800;
    settings.height = 600;
    return settings;
  }

  const platform::context ctx = kasbelo::testing::program_context();
  // Declared before `windows`, and so destroyed after them: the windows are constructed with this
  // object and with `app`.
  no_events events;
  win32_app app;
  std::vector<std::unique_ptr<win32_window>> windows;  // gone before `app`
  opened_windows host{*this};
};

platform::window* opened_windows::find_window(std::string_view label) {
  // Labels are compared in opening order, so the first of two equal labels would win; an unknown
  // label gives nullptr.
  for (auto& w : fixture.windows) {
    if (w->label() == label) return w.get();
  }
  return nullptr;
}

std::vector<std::string> opened_windows::window_labels() {
  std::vector<std::string> labels;
  for (auto& w : fixture.windows) labels.push_back(w->label());
  return labels;
}

std::optional<std::string> opened_windows::base_folder_path(platform::base_folder which) {
  return fixture.app.base_folder_path(which);
}

json position(int x, int y) { return {{"x", x}, {"y", y}}; }
json size(int width, int height) { return {{"width", width}, {"height", height}}; }

TEST_F(backend_with_windows, a_page_reads_the_place_size_and_state_of_its_window) {
  win32_window& main = open(main_entry());
  // Only the position changes: the flags make the call ignore the zero size and the null z-order
  // handle.
  ASSERT_TRUE(SetWindowPos(main.native(), nullptr, 100, 50, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));

  EXPECT_EQ(ask("window/title"), "Kasbelo — كاسبيلو");
  EXPECT_EQ(ask("window/scale_factor"), 1.0);  // Wine's screen is 96 DPI
  // The client area is the size the settings ask for; the frame lies around it.
  EXPECT_EQ(ask("window/inner_size"), size(800, 600));
  EXPECT_EQ(ask("webview/webview_size"), size(800, 600));
  EXPECT_EQ(ask("webview/webview_position"), position(0, 0));
  EXPECT_EQ(ask("window/outer_position"), position(100, 50));
  RECT frame{}, client{0, 0, 800, 600};
  GetWindowRect(main.native(), &frame);
  // Grows the client rectangle to the whole frame, using the window's actual style. Left and top
  // become zero or negative: with a 4 pixel border and 23 pixels above the client area they would
  // be -4 and -23, which puts the inner position at (104, 73).
  AdjustWindowRectEx(&client, static_cast<DWORD>(GetWindowLongPtrW(main.native(), GWL_STYLE)),
                     FALSE, 0);
  EXPECT_EQ(ask("window/outer_size"), size(client.right - client.left, client.bottom - client.top));
  EXPECT_EQ(ask("window/inner_position"), position(100 - client.left, 50 - client.top));

  const json expected_states = {
      {"is_visible", true},     {"is_decorated", true},   {"is_resizable", true},
      {"is_maximizable", true}, {"is_minimizable", true}, {"is_closable", true},
      {"is_enabled", true},     {"is_focused", true},     {"is_maximized", false},
      {"is_minimized", false},  {"is_fullscreen", false}, {"is_always_on_top", false},
  };
  for (const auto& [name, value] : expected_states.items()) {
    EXPECT_EQ(ask("window/" + name), value) << name;
  }
  EXPECT_EQ(ask("window/get_all_windows"), json::array({"main"}));
}

TEST_F(backend_with_windows, toggle_maximize_maximizes_and_restores_the_window) {
  win32_window& main = open(main_entry());
  ASSERT_TRUE(SetWindowPos(main.native(), nullptr, 100, 50, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  // Read before maximizing, to have the work area to compare with.
  const json screen = ask("window/current_monitor");
  ASSERT_TRUE(screen.is_object()) << screen.dump();

  EXPECT_TRUE(ask("window/toggle_maximize").is_null());
  EXPECT_EQ(ask("window/is_maximized"), true);
  EXPECT_TRUE(IsZoomed(main.native()));
  // Maximized, the client area spans the monitor's work area (less the caption).
  const json inner = ask("window/inner_size");
  EXPECT_EQ(inner["width"], screen["work_area"]["size"]["width"]) << inner.dump();
  // The caption's height is not fixed here, so the test only asks for more than the original 600.
  EXPECT_GT(inner["height"].get<int>(), 600);

  EXPECT_TRUE(ask("window/toggle_maximize").is_null());
  EXPECT_EQ(ask("window/is_maximized"), false);
  EXPECT_EQ(ask("window/inner_size"), size(800, 600));
  EXPECT_EQ(ask("window/outer_position"), position(100, 50));

  // ShowWindow returns the previous visibility, not success, so its result is not asserted.
  ShowWindow(main.native(), SW_MINIMIZE);
  EXPECT_EQ(ask("window/is_minimized"), true);
}

TEST_F(backend_with_windows, windows_that_cannot_maximize_stay_as_they_are) {
  auto fixed = main_entry();
  // This one setting must also turn off maximizing, as the checks below expect.
  fixed.resizable = false;
  win32_window& main = open(fixed);
  EXPECT_EQ(ask("window/is_resizable"), false);
  EXPECT_EQ(ask("window/is_maximizable"), false);
  EXPECT_FALSE(main.toggle_maximize());
  EXPECT_FALSE(IsZoomed(main.native()));

  auto hidden = main_entry();
  // A second label keeps the two windows apart. This one stays resizable, so being hidden is what
  // makes the toggle refuse.
  hidden.label = "hidden";
  hidden.visible = false;
  win32_window& quiet = open(hidden);
  // Maximizing would show it.
  EXPECT_FALSE(quiet.toggle_maximize());
  EXPECT_FALSE(IsWindowVisible(quiet.native()));
  EXPECT_FALSE(IsZoomed(quiet.native()));
  // Without a web view there are no developer tools to open.
  EXPECT_FALSE(quiet.toggle_devtools());
}

TEST_F(backend_with_windows, a_page_reads_the_monitors) {
  open(main_entry());
  const json all = ask("window/available_monitors");
  ASSERT_TRUE(all.is_array() && !all.empty()) << all.dump();
  const json primary = ask("window/primary_monitor");
  EXPECT_EQ(ask("window/current_monitor"), primary);
  EXPECT_NE(std::find(all.begin(), all.end(), primary), all.end());

  // These metrics describe the primary monitor, whose top left corner is the origin of the
  // desktop's coordinates; right and bottom therefore equal its width and height.
  RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(primary["position"], position(0, 0));
  EXPECT_EQ(primary["size"], size(screen.right, screen.bottom));
  EXPECT_EQ(primary["work_area"]["position"], position(work.left, work.top));
  EXPECT_EQ(primary["work_area"]["size"], size(work.right - work.left, work.bottom - work.top));
  EXPECT_EQ(primary["scale_factor"], 1.0);
  EXPECT_TRUE(primary["name"].is_string() && !primary["name"].get<std::string>().empty());

  EXPECT_EQ(ask("window/monitor_from_point", "main", R"({"x":1,"y":1})"), primary);
  // A point outside all monitors gives null, not the nearest monitor.
  EXPECT_TRUE(ask("window/monitor_from_point", "main", R"({"x":-5000,"y":-5000})").is_null());

  ASSERT_TRUE(SetCursorPos(40, 30));
  EXPECT_EQ(ask("window/cursor_position"), position(40, 30));
}

TEST_F(backend_with_windows, a_page_resolves_the_system_folders) {
  open(main_entry());
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  const std::string exe_folder =
      platform::win32::to_utf8(std::filesystem::path(exe).parent_path().native());
  EXPECT_EQ(ask("path/resolve_directory", "main", R"({"directory":"executable"})"), exe_folder);

  const std::string data = ask("path/resolve_directory", "main", R"({"directory":"data"})");
  EXPECT_TRUE(data.ends_with("\\AppData\\Roaming")) << data;
  const std::string local = ask("path/resolve_directory", "main", R"({"directory":"localData"})");
  EXPECT_TRUE(local.ends_with("\\AppData\\Local")) << local;
  // Built on the localData answer, so the check does not depend on the user's profile path.
  EXPECT_EQ(ask("path/resolve_directory", "main", R"({"directory":"appLog"})"),
            local + "\\dz.kasbelo.store\\logs");
  const std::string temp = ask("path/resolve_directory", "main", R"({"directory":"temp"})");
  // Windows itself reports the temporary folder with a trailing backslash; the page must get it
  // without one.
  EXPECT_FALSE(temp.empty() || temp.ends_with("\\")) << temp;
  // Windows has no runtime folder: the page is told so.
  const platform::ipc_request runtime{"POST", "/path/resolve_directory", local_origin, "main",
                                      R"({"directory":"runtime"})"};
  // Sent directly, since ask() expects status 200.
  EXPECT_EQ(platform::answer_ipc_request(ctx, local_origin, runtime, host).status, 500);
}

}  // namespace
