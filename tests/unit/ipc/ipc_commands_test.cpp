// SPDX-License-Identifier: MIT
// What the commands that run here answer, on a window with fixed values.
#include <gtest/gtest.h>

#include "fake_host.h"

namespace kasbelo::testing {
namespace {

using nlohmann::json;

// Sends commands through the channel and checks the results they give for a fake host with known
// values. Each test sets the window or screen state first, then reads it back by command path, so
// the expected JSON follows directly from those values. A small lambda in each test shortens the
// calls, and state changed by one command is seen by the next because they share the host.
// Failures are checked by status: 400 for arguments that cannot be used, 500 when the window or
// system has no answer.
TEST(ipc_commands, application_reads) {
  fake_host host;
  // The lambda returns by value, which copies the result out of the temporary answer before that
  // is destroyed.
  auto result = [&](std::string_view path) { return call(host, {.path = path}).body["result"]; };
  EXPECT_EQ(result("/app/name"), "Kasbelo");
  EXPECT_EQ(result("/app/version"), "1.2.1");
  EXPECT_EQ(result("/app/identifier"), "dz.kasbelo.store");
  EXPECT_EQ(result("/app/shell_version"), "1.2.1");
  EXPECT_EQ(result("/app/supports_multiple_windows"), true);
  EXPECT_EQ(result("/app/bundle_type"), nullptr);
}

TEST(ipc_commands, window_reads_answer_for_the_calling_window) {
  fake_host host;
  // A reference into the host's window, so these settings are what later calls read.
  auto& state = host.main().state;
  state.title = "Kasbelo";
  state.scale_factor = 2;
  state.inner_position = {10, 40};
  state.outer_size = {2580, 1660};
  state.webview_size = {2560, 1600};
  state.is_maximized = false;
  state.theme = platform::theme::dark;
  // A different title on the other window would show up if the command read the wrong one.
  host.windows[1]->state.title = "not this one";

  auto result = [&](std::string_view path) { return call(host, {.path = path}).body["result"]; };
  EXPECT_EQ(result("/window/title"), "Kasbelo");
  EXPECT_EQ(result("/window/scale_factor"), 2.0);
  EXPECT_EQ(result("/window/inner_position"), json({{"x", 10}, {"y", 40}}));
  EXPECT_EQ(result("/window/outer_size"), json({{"width", 2580}, {"height", 1660}}));
  EXPECT_EQ(result("/window/theme"), "dark");
  EXPECT_EQ(result("/webview/webview_size"), json({{"width", 2560}, {"height", 1600}}));
  EXPECT_EQ(result("/window/get_all_windows"), json({"main", "popup"}));

  EXPECT_EQ(result("/window/is_maximized"), false);
  // The toggle starts from false, so it asks the window to maximize; the fake stores that, and the
  // next read reports true.
  EXPECT_EQ(call(host, {.path = "/window/toggle_maximize"}).status, 200);
  EXPECT_EQ(result("/window/is_maximized"), true);

  host.main().is_gone = true;
  // The window is still found by its label, so the request gets as far as the state read, whose
  // error text comes back in the body.
  const answer gone = call(host, {.path = "/window/title"});
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(gone.body["error"], "the window is gone");
}

TEST(ipc_commands, monitors) {
  fake_host host;
  auto& screen = host.main().screen;
  // Two monitors side by side: "left" covers x from 0 to 1919, and the nameless one starts at
  // 1920. The work area of "left" is 40 shorter than its full height, so mixing up the two sizes
  // would fail the check.
  screen.monitors = {{"left", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1},
                     {"", {1920, 0}, {2560, 1440}, {1920, 0}, {2560, 1440}, 2}};
  // An index into the list, so 1 is the second monitor: scale 2, and an empty name that is given
  // as null.
  screen.current = 1;
  screen.cursor = {5, 6};

  auto result = [&](std::string_view path, std::string_view body = "") {
    return call(host, {.path = path, .body = body}).body["result"];
  };
  EXPECT_EQ(result("/window/current_monitor")["scale_factor"], 2.0);
  EXPECT_EQ(result("/window/current_monitor")["name"], nullptr);
  EXPECT_EQ(result("/window/primary_monitor"), nullptr);  // the system named none
  EXPECT_EQ(result("/window/available_monitors").size(), 2u);
  EXPECT_EQ(result("/window/available_monitors")[0]["work_area"]["size"],
            json({{"width", 1920}, {"height", 1040}}));
  EXPECT_EQ(result("/window/cursor_position"), json({{"x", 5}, {"y", 6}}));
  // The edge between monitors belongs to the right one: 1919 is still on "left", 1920 is already
  // on the next, and -1 is on neither.
  EXPECT_EQ(result("/window/monitor_from_point", R"({"x":1919,"y":0})")["name"], "left");
  EXPECT_EQ(result("/window/monitor_from_point", R"({"x":1920,"y":0})")["position"]["x"], 1920);
  EXPECT_EQ(result("/window/monitor_from_point", R"({"x":-1,"y":0})"), nullptr);
  EXPECT_EQ(call(host, {.path = "/window/monitor_from_point", .body = R"({"x":"1"})"}).status, 400);
}

TEST(ipc_commands, paths) {
  fake_host host;
  auto run = [&](std::string_view path, std::string_view body) {
    return call(host, {.path = path, .body = body});
  };
  // A folder name the command does not know is a bad argument, 400; "video" is known but the fake
  // host has no path for it, hence 500.
  EXPECT_EQ(run("/path/resolve_directory", R"({"directory":"nowhere"})").status, 400);
  EXPECT_EQ(run("/path/resolve_directory", R"({"directory":"video"})").status, 500);  // none here
  EXPECT_EQ(run("/path/dirname", "{}").status, 400);
  EXPECT_EQ(run("/path/join", R"({"paths":["a",1]})").status, 400);
#ifndef _WIN32  // the texts below are "/" paths
  EXPECT_EQ(run("/path/resolve_directory", R"({"directory":"appData"})").body["result"],
            "/home/u/.local/share/dz.kasbelo.store");
  // The given path is added below the logs folder and then tidied: "x/.." cancels out and leaves
  // "today.log".
  EXPECT_EQ(run("/path/resolve_directory", R"({"directory":"appLog","path":"x/../today.log"})")
                .body["result"],
            "/home/u/.local/share/dz.kasbelo.store/logs/today.log");
  EXPECT_EQ(run("/path/join", R"({"paths":["/a","b/../c"]})").body["result"], "/a/c");
  // Unlike join, resolve starts over at an absolute part: "/b" discards "/a", and "c" is then
  // added to it.
  EXPECT_EQ(run("/path/resolve", R"({"paths":["/a","/b","c"]})").body["result"], "/b/c");
  EXPECT_EQ(run("/path/basename", R"({"path":"/a/b.txt","ext":".txt"})").body["result"], "b");
  EXPECT_EQ(run("/path/is_absolute", R"({"path":"/a"})").body["result"], true);
  // Text beyond ASCII comes back as UTF-8.
  EXPECT_EQ(run("/path/normalize", "{\"path\":\"a/\\u00e9\"}").body["result"], "a/\xc3\xa9");
#endif
}

}  // namespace
}  // namespace kasbelo::testing
