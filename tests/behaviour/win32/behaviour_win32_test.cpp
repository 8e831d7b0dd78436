// SPDX-License-Identifier: MIT
// One row of behaviours.json played by Kasbelo-scripted.exe under Wine: the row becomes a
// scenario for the scripted engine, and what the engine saw is held against what the row expects
// of this backend. ctest runs one process per row (KASBELO_BEHAVIOUR_ROW names it).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "behaviour_table.h"
#include "common/user_texts.h"
#include "recorded_lines.h"
#include "text.h"
#include "webview2_sdk.h"
#include "win32_handle.h"

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using platform::win32::to_utf16;

constexpr std::string_view store = "https://kasbelo.dz";
constexpr std::string_view start_page = "http://kasbelo.localhost/index.html";

std::wstring windows_path(std::string_view unix_path) {
  std::wstring out = L"Z:" + to_utf16(unix_path);
  std::replace(out.begin(), out.end(), L'/', L'\\');
  return out;
}

struct run {
  DWORD status = 0;
  bool timed_out = false;
  std::vector<json> lines;
  std::string dump() const {
    std::string out;
    for (const auto& line : lines) out += line.dump() + "\n";
    return out;
  }
  std::vector<json> events(std::string_view name) const {
    std::vector<json> out;
    for (const auto& line : lines) {
      if (line.value("event", "") == name) out.push_back(line);
    }
    return out;
  }
};

// Runs the program on `scenario` (README.md of the scripted engine) and waits for its end.
run play(const std::vector<json>& scenario, const std::string& program) {
  const std::filesystem::path folder(windows_path(KASBELO_BEHAVIOUR_FOLDER));
  std::filesystem::create_directories(folder);
  const auto scenario_file = folder / L"scenario.jsonl";
  const auto transcript_file = folder / L"transcript.jsonl";
  {
    std::ofstream out(scenario_file, std::ios::binary | std::ios::trunc);
    for (const auto& line : scenario) out << line.dump() << "\n";
  }
  std::filesystem::remove(transcript_file);
  SetEnvironmentVariableW(L"KASBELO_ENGINE_SCENARIO", scenario_file.c_str());
  SetEnvironmentVariableW(L"KASBELO_ENGINE_TRANSCRIPT", transcript_file.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + windows_path(program) + L"\"";
  run result;
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "cannot start " << program << ": " << GetLastError();
    return result;
  }
  platform::win32::unique_kernel_handle owned(process.hProcess), thread(process.hThread);
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    result.timed_out = true;
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, 5000);
  }
  GetExitCodeProcess(process.hProcess, &result.status);
  std::ifstream in(transcript_file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    result.lines.push_back(json::parse(line, nullptr, false));
  }
  return result;
}

// Web pages are navigations of the page; other schemes are the ones the system launches a
// program for, which the runtime asks about unless the program cancels them.
bool is_web(std::string_view uri) {
  return uri.starts_with("http:") || uri.starts_with("https:") || uri.starts_with("file:");
}

// A store page's navigation that ends without its page, as the engine plays each way it can end.
// A refused connection and an untrusted certificate commit the runtime's error page first, as
// the runtime does; window.stop() and a download commit nothing.
std::vector<json> failed_load_steps(const kasbelo::behaviour::action& does) {
  const std::string base(store);
  const auto failed = [&](COREWEBVIEW2_WEB_ERROR_STATUS status, const std::string& uri) {
    return json{{"step", "network_error"},
                {"status", static_cast<int>(status)},
                {"error_page", true},
                {"uri", uri},
                {"user", does.clicked}};
  };
  if (does.failure == "refused") {
    return {failed(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, base + "/unreachable")};
  }
  if (does.failure == "certificate") {
    return {failed(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, base + "/untrusted")};
  }
  if (does.failure == "stopped") {
    return {{{"step", "navigate"}, {"uri", base + "/slow"}, {"user", does.clicked}, {"held", true}},
            {{"step", "stop"}}};
  }
  if (does.failure == "download") {
    return {{{"step", "download"}, {"uri", base + "/receipt.csv"}, {"user", does.clicked}}};
  }
  ADD_FAILURE() << "no steps for the failed load " << does.failure;
  return {};
}

// The page's call of the native channel's command `name` (README.md: the same-origin path on
// Windows), from the current page.
json channel_call(std::string_view name) {
  return {{"step", "request"},
          {"uri", "http://kasbelo.localhost/ipc/" + std::string(name)},
          {"method", "POST"},
          {"mode", "cors"},
          {"body", "{}"}};
}

// A window_call row: the start page's calls, its way to the store, what the merchant does and a
// second copy, then a look at the windows.
std::vector<json> window_call_steps(const kasbelo::behaviour::action& does) {
  std::vector<json> steps;
  for (const auto& name : does.calls) steps.push_back(channel_call("window/" + name));
  steps.push_back({{"step", "navigate"}, {"uri", std::string(store) + "/"}, {"user", false}});
  if (does.merchant == "minimize") steps.push_back({{"step", "minimize"}});
  if (does.second_copy) steps.push_back({{"step", "second_copy"}});
  steps.push_back({{"step", "wait_ms"}, {"ms", 300}});
  steps.push_back({{"step", "look"}});
  steps.push_back({{"step", "close"}});
  return steps;
}

// The row's action as the scripted engine's steps.
std::vector<json> steps_of(const kasbelo::behaviour::action& does) {
  if (does.kind == "window_call") return window_call_steps(does);
  const std::string uri = does.uri.starts_with("/") ? std::string(store) + does.uri : does.uri;
  const json to_store = {{"step", "navigate"}, {"uri", std::string(store) + "/"}, {"user", false}};
  const json version_call = channel_call("app/version");
  std::vector<json> steps;
  if (does.kind == "channel" && does.caller == "start_page") steps.push_back(version_call);
  steps.push_back(to_store);                             // the start page's own way there
  steps.push_back({{"step", "wait_ms"}, {"ms", 1100}});  // the next gesture is the row's
  if (does.kind == "channel" && does.caller == "store_page") steps.push_back(version_call);
  if (does.kind == "link") {
    steps.push_back(
        {{"step", is_web(uri) ? "navigate" : "external"}, {"uri", uri}, {"user", does.clicked}});
  } else if (does.kind == "pop_up") {
    for (int i = 0; i < does.count; ++i) {
      steps.push_back({{"step", "new_window"}, {"uri", uri}, {"user", does.clicked}});
    }
  } else if (does.kind == "failed_load") {
    for (auto& step : failed_load_steps(does)) steps.push_back(std::move(step));
  } else if (does.kind == "notice_retry") {
    // The store cannot be reached; once the merchant retries, the start page finds it again.
    steps.push_back({{"step", "network_error"},
                     {"status", static_cast<int>(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT)},
                     {"error_page", true},
                     {"uri", std::string(store) + "/unreachable"},
                     {"user", does.clicked}});
    steps.push_back({{"step", "look"}});
    steps.push_back({{"step", "click"}, {"text", platform::texts::retry}});
    steps.push_back(to_store);
  } else if (does.kind == "close") {
    // The row's close is its last act, unless the merchant stays: then a plain close ends it.
    if (does.pop_up_open) {
      steps.push_back(
          {{"step", "new_window"}, {"uri", std::string(store) + "/receipt"}, {"user", true}});
    }
    if (does.guard.empty()) {
      steps.push_back({{"step", "close"}});
      return steps;
    }
    steps.push_back({{"step", "close"}, {"beforeunload", does.guard == "stay"}});
    if (does.guard == "leave") return steps;
  } else if (does.kind != "channel") {
    ADD_FAILURE() << "no steps for the action " << does.kind;
  }
  steps.push_back({{"step", "wait_ms"}, {"ms", 500}});
  steps.push_back({{"step", "look"}});
  steps.push_back({{"step", "close"}});
  return steps;
}

// The buttons of a `look` that read `text`.
std::size_t buttons_reading(const json& looked, std::string_view text) {
  std::size_t count = 0;
  for (const auto& window : looked["windows"]) {
    for (const auto& child : window["children"]) {
      if (child["class"] == "Button" && child["text"] == text) ++count;
    }
  }
  return count;
}

// The links handed to the system, once those on their way have arrived.
std::vector<std::string> hand_offs(std::size_t expected) {
  const std::filesystem::path file(windows_path(KASBELO_TEST_RECORD_FILE));
  if (expected) (void)kasbelo::testing::wait_for_recorded_lines(file, expected);
  std::this_thread::sleep_for(500ms);
  return kasbelo::testing::recorded_lines(file);
}

// A window_call row: what the start page's calls got, and what the look saw of the window.
void expect_window_calls(const kasbelo::behaviour::row& row, const run& o) {
  std::vector<std::string> answers;
  for (const auto& request : o.events("web_resource_requested")) {
    if (request.value("uri", "").find("/ipc/window/") == std::string::npos) continue;
    const json body = json::parse(request.value("body", ""), nullptr, false);
    answers.push_back(request.value("status", 0) == 200 && body.contains("result")
                          ? body["result"].dump()
                          : "error");
  }
  EXPECT_EQ(answers, row.expected.answers) << o.dump();
  if (row.does.second_copy) {
    const auto ended = o.events("second_copy_ended");
    ASSERT_EQ(ended.size(), 1u) << o.dump();
    EXPECT_EQ(ended[0].value("status", -1), 0) << o.dump();
  }

  const auto looked = o.events("looked");
  ASSERT_EQ(looked.size(), 1u) << o.dump();
  std::optional<json> window;
  for (const auto& seen : looked[0]["windows"]) {
    if (seen.value("class", "") == "kasbelo.window") window = seen;
  }
  const auto& want = row.expected.window;
  EXPECT_EQ(window.has_value(), want.shown.value_or(true)) << o.dump();
  if (!window) return;
  const auto expect_flag = [&](const std::optional<bool>& flag, const char* key) {
    if (flag) {
      EXPECT_EQ(window->value(key, !*flag), *flag) << key << "\n" << o.dump();
    }
  };
  expect_flag(want.minimized, "minimized");
  expect_flag(want.maximized, "maximized");
  expect_flag(want.focused, "foreground");
  expect_flag(want.offers_maximize, "maximize_box");
}

TEST(behaviour, win32) {
  const char* name = std::getenv("KASBELO_BEHAVIOUR_ROW");
  ASSERT_NE(name, nullptr) << "KASBELO_BEHAVIOUR_ROW names the row";
  const auto row = kasbelo::behaviour::find_row(
      kasbelo::behaviour::read_table(KASBELO_BEHAVIOUR_TABLE), name, "win32");
  ASSERT_TRUE(row) << "no row " << name << " in " << KASBELO_BEHAVIOUR_TABLE;

  const std::wstring recorder = L"" KASBELO_TEST_RECORDER;
  for (const wchar_t* list : {L"Browsers", L"Mailers"}) {
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", list, REG_SZ,
                    recorder.c_str(), static_cast<DWORD>((recorder.size() + 1) * sizeof(wchar_t)));
  }
  std::filesystem::remove(std::filesystem::path(windows_path(KASBELO_TEST_RECORD_FILE)));

  // Kasbelo-scripted.exe, or its build with the row's window switches off (CMakeLists.txt).
  const char* program = std::getenv("KASBELO_BEHAVIOUR_PROGRAM");
  ASSERT_NE(program, nullptr) << "KASBELO_BEHAVIOUR_PROGRAM names the program";
  const run o = play(steps_of(row->does), program);
  ASSERT_FALSE(o.timed_out) << o.dump();
  ASSERT_FALSE(o.lines.empty()) << "no transcript";
  const auto& end = o.lines.back();
  EXPECT_EQ(end.value("steps_left", -1), 0) << o.dump();
  EXPECT_EQ(end.value("live_objects", -1), 0) << o.dump();
  for (const auto& line : o.lines) {
    EXPECT_FALSE(line.contains("scenario_error") || line.contains("reentrant")) << line.dump();
  }
  // Every row ends with a close the page lets go: the program ends, with success.
  EXPECT_EQ(o.status, static_cast<DWORD>(row->expected.exit_status.value_or(0))) << o.dump();
  // The runtime's question before the page is left (a navigation the close starts).
  EXPECT_EQ(o.events("beforeunload_dialog").size(), row->expected.asks_to_leave ? 1u : 0u)
      << o.dump();
  if (row->does.kind == "close" && !row->expected.exit_status) {
    // The merchant stayed: nothing closed the web view before the plain close that ends the row.
    std::size_t last_close = 0, first_closed = o.lines.size();
    for (std::size_t i = 0; i < o.lines.size(); ++i) {
      const auto& line = o.lines[i];
      if (line.contains("step") && line["step"].value("step", "") == "close") last_close = i;
      if (line.value("call", "") == "close" && first_closed == o.lines.size()) first_closed = i;
    }
    EXPECT_GT(first_closed, last_close) << o.dump();
  }

  if (row->does.kind == "window_call") {
    expect_window_calls(*row, o);
    return;
  }

  EXPECT_EQ(hand_offs(row->expected.hand_offs.size()), row->expected.hand_offs) << o.dump();

  int pop_ups = 0;
  for (const auto& decision : o.events("new_window_requested")) {
    if (decision.value("opens_own_popup", false)) ++pop_ups;
  }
  EXPECT_EQ(pop_ups, row->expected.pop_ups) << o.dump();
  EXPECT_EQ(o.events("runtime_prompt").size(), row->expected.runtime_asks ? 1u : 0u) << o.dump();

  // What the program itself loaded after the store page came, up to the close (whose own
  // navigation asks the page whether it may leave).
  std::vector<std::string> loads;
  bool started = false;
  for (const auto& line : o.lines) {
    if (line.contains("step") && line["step"].value("step", "") == "close") break;
    if (line.contains("step") && line["step"].value("step", "") == "wait_ms") started = true;
    if (started && line.value("call", "") == "navigate") loads.push_back(line["uri"]);
  }
  // The program's loads name what followed: none (the page stays), the start page, or
  // about:blank under the notice; then, after the notice's retry, the start page.
  const auto& want = row->expected;
  std::vector<std::string> expected_loads;
  if (want.page == "start_page") expected_loads.emplace_back(start_page);
  if (want.page == "notice") expected_loads.emplace_back("about:blank");
  if (want.after_retry == "start_page") expected_loads.emplace_back(start_page);
  if (!want.page.empty()) {
    EXPECT_EQ(loads, expected_loads) << o.dump();
  }
  // What the merchant saw: the notice with its retry button, before the retry and after it.
  std::vector<std::size_t> retry_buttons;
  for (const auto& looked : o.events("looked")) {
    retry_buttons.push_back(buttons_reading(looked, platform::texts::retry));
  }
  std::vector<std::size_t> expected_buttons;
  if (!want.after_retry.empty()) expected_buttons.push_back(1);
  if (row->does.kind == "close") {
    // A close ends its row, but for a merchant who stays: no notice either way.
    expected_buttons.assign(retry_buttons.size(), 0);
  } else {
    expected_buttons.push_back(want.page == "notice" && want.after_retry.empty() ? 1 : 0);
  }
  EXPECT_EQ(retry_buttons, expected_buttons) << o.dump();

  // What the page's calls of the native channel got: answered (200) or refused (403).
  std::vector<std::string> channel;
  for (const auto& request : o.events("web_resource_requested")) {
    if (request.value("uri", "").find("/ipc/") == std::string::npos) continue;
    const int status = request.value("status", 0);
    channel.emplace_back(status == 200   ? "answered"
                         : status == 403 ? "refused"
                                         : "status " + std::to_string(status));
  }
  EXPECT_EQ(channel, want.channel.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{want.channel})
      << o.dump();
}

}  // namespace
