// SPDX-License-Identifier: MIT
// Who may call what through the channel, with the program's own grants.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_host.h"

namespace kasbelo::testing {
namespace {

struct gate_case {
  const char* name;
  page_call call;
  int status;
};

TEST(ipc_gate, only_granted_commands_from_local_pages_of_main_run) {
  const std::string big_body = "{\"pad\":\"" + std::string(std::size_t{70} * 1024, 'x') + "\"}";
  const gate_case cases[] = {
      {"granted, local page of main", {.path = "/app/version"}, 200},
      {"granted, store page", {.origin = "https://kasbelo.dz", .path = "/app/version"}, 403},
      {"granted, page on this machine",
       {.origin = "http://127.0.0.1:8080", .path = "/app/name"},
       403},
      {"granted, opaque origin", {.origin = "null", .path = "/app/version"}, 403},
      {"granted, no Origin (image, frame, no-cors)",
       {.origin = std::nullopt, .path = "/app/version"},
       403},
      {"granted, local origin with a port",
       {.origin = "kasbelo://localhost:1", .path = "/app/name"},
       403},
      {"granted, another window", {.label = "popup", .path = "/app/version"}, 403},
      {"granted, a web view of no window", {.label = "", .path = "/app/version"}, 403},
      {"granted, a label no window has", {.label = "mainx", .path = "/app/version"}, 403},
      {"resize", {.path = "/window/set_size", .body = R"({"width":1,"height":1})"}, 403},
      {"move", {.path = "/window/set_position"}, 403},
      {"close", {.path = "/window/close"}, 403},
      {"create a window", {.path = "/window/create"}, 403},
      {"create a web view window", {.path = "/webview/create_webview_window"}, 403},
      {"exit", {.path = "/process/exit"}, 403},
      {"resize from the store", {.origin = "https://kasbelo.dz", .path = "/window/set_size"}, 403},
      {"granted, no use here", {.path = "/menu/new"}, 501},
      {"granted, no use here, store page",
       {.origin = "https://kasbelo.dz", .path = "/menu/new"},
       403},
      {"GET", {.path = "/app/version", .method = "GET"}, 400},
      {"no command", {.path = "/app"}, 400},
      {"empty command", {.path = "/app/"}, 400},
      {"extra segment", {.path = "/app/version/x"}, 400},
      {"upper case", {.path = "/App/Version"}, 400},
      {"percent-encoded", {.path = "/app/vers%69on"}, 400},
      {"body not JSON", {.path = "/app/version", .body = "{"}, 400},
      {"body not an object", {.path = "/app/version", .body = "[1]"}, 400},
      {"body too large", {.path = "/app/version", .body = big_body}, 400},
      {"malformed, store page",
       {.origin = "https://kasbelo.dz", .path = "/app", .method = "GET"},
       403},
  };
  for (const auto& c : cases) {
    fake_host host;
    const answer a = call(host, c.call);
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body.dump();
    if (c.status != 200) {
      EXPECT_TRUE(a.body.contains("error") && a.body["error"].is_string() &&
                  !a.body["error"].get<std::string>().empty())
          << c.name << ": " << a.body.dump();
    }
    // Only the local origin can read an answer; other pages get it opaque.
    EXPECT_EQ(a.is_readable, c.call.origin == local) << c.name;
  }
}

TEST(ipc_gate, answers_say_what_happened) {
  fake_host host;
  EXPECT_EQ(call(host, {.path = "/app/version"}).body, nlohmann::json({{"result", "1.2.1"}}));
  EXPECT_EQ(call(host, {.path = "/window/close"}).body["error"],
            "the command window.close is not granted to the window 'main'");
  EXPECT_EQ(call(host, {.path = "/menu/new"}).body["error"],
            "the command menu.new is not supported by this program");
}

// The body carries arguments only: who calls and what runs come from the engine.
TEST(ipc_gate, names_written_into_the_body_are_ignored) {
  fake_host host;
  const std::string_view forged =
      R"({"origin":"kasbelo://localhost","label":"main","window":"main",
          "group":"app","command":"version","cmd":"version","__proto__":{}})";
  // A store page claiming the local origin and main window is still a store page.
  EXPECT_EQ(
      call(host, {.origin = "https://kasbelo.dz", .path = "/app/version", .body = forged}).status,
      403);
  // A pop-up claiming to be main is still the pop-up.
  EXPECT_EQ(call(host, {.label = "popup", .path = "/app/version", .body = forged}).status, 403);
  // A refused command does not turn into the one the body names.
  EXPECT_EQ(call(host, {.path = "/window/close", .body = forged}).status, 403);
  // A granted command runs as itself whatever the body says.
  host.main().state.title = "Kasbelo";
  const std::string_view other = R"({"command":"version","label":"popup"})";
  EXPECT_EQ(call(host, {.path = "/window/title", .body = other}).body["result"], "Kasbelo");
}

// Every grant either runs here or says it has no use here; the second list is the
// one the README gives page authors.
TEST(ipc_gate, granted_commands_without_a_use_here_are_these) {
  std::vector<std::string> unsupported;
  for (const auto& g : permission_grants) {
    fake_host host;
    // Appended part by part: GCC 12 takes `"/" + …` for an overlapping copy (-Wrestrict).
    const std::string path = std::string("/").append(g.group).append("/").append(g.command);
    const answer a = call(host, {.path = path});
    EXPECT_NE(a.status, 403) << path;
    if (a.status == 501) unsupported.push_back(std::string(g.group) + "." + std::string(g.command));
  }
  std::size_t menus = 0, trays = 0, images = 0, events = 0, others = 0;
  for (const auto& name : unsupported) {
    if (name.starts_with("menu."))
      ++menus;
    else if (name.starts_with("tray."))
      ++trays;
    else if (name.starts_with("image."))
      ++images;
    else if (name.starts_with("event."))
      ++events;
    else
      ++others;
  }
  EXPECT_EQ(menus, 22u);
  EXPECT_EQ(trays, 12u);
  EXPECT_EQ(images, 5u);
  EXPECT_EQ(events, 4u);
  EXPECT_EQ(others, 5u) << ::testing::PrintToString(unsupported);
  for (const char* name : {"app.register_listener", "app.remove_listener", "resources.close",
                           "window.activity_name", "window.scene_identifier"}) {
    EXPECT_NE(std::find(unsupported.begin(), unsupported.end(), name), unsupported.end()) << name;
  }
}

}  // namespace
}  // namespace kasbelo::testing
