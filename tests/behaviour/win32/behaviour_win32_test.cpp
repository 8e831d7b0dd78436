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
#include <string>
#include <thread>
#include <vector>

#include "behaviour_table.h"
#include "recorded_lines.h"
#include "text.h"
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
run play(const std::vector<json>& scenario) {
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
  std::wstring command = L"\"" + windows_path(KASBELO_SCRIPTED_EXE) + L"\"";
  run result;
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "cannot start " << KASBELO_SCRIPTED_EXE << ": " << GetLastError();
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

// The row's action as the scripted engine's steps.
std::vector<json> steps_of(const kasbelo::behaviour::action& does) {
  const std::string uri = does.uri.starts_with("/") ? std::string(store) + does.uri : does.uri;
  std::vector<json> steps{
      {{"step", "navigate"}, {"uri", std::string(store) + "/"}, {"user", false}},
      {{"step", "wait_ms"}, {"ms", 1100}}};  // the next gesture is the row's
  if (does.kind == "link") {
    steps.push_back(
        {{"step", is_web(uri) ? "navigate" : "external"}, {"uri", uri}, {"user", does.clicked}});
  } else if (does.kind == "pop_up") {
    for (int i = 0; i < does.count; ++i) {
      steps.push_back({{"step", "new_window"}, {"uri", uri}, {"user", does.clicked}});
    }
  } else if (does.kind == "unreachable_link") {
    steps.push_back({{"step", "network_error"},
                     {"uri", std::string(store) + "/unreachable"},
                     {"user", does.clicked}});
  } else if (does.kind != "close") {
    ADD_FAILURE() << "no steps for the action " << does.kind;
  }
  steps.push_back({{"step", "wait_ms"}, {"ms", 500}});
  steps.push_back({{"step", "close"}});
  return steps;
}

// The links handed to the system, once those on their way have arrived.
std::vector<std::string> hand_offs(std::size_t expected) {
  const std::filesystem::path file(windows_path(KASBELO_TEST_RECORD_FILE));
  if (expected) (void)kasbelo::testing::wait_for_recorded_lines(file, expected);
  std::this_thread::sleep_for(500ms);
  return kasbelo::testing::recorded_lines(file);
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

  const run o = play(steps_of(row->does));
  ASSERT_FALSE(o.timed_out) << o.dump();
  ASSERT_FALSE(o.lines.empty()) << "no transcript";
  const auto& end = o.lines.back();
  EXPECT_EQ(end.value("steps_left", -1), 0) << o.dump();
  EXPECT_EQ(end.value("live_objects", -1), 0) << o.dump();
  for (const auto& line : o.lines) {
    EXPECT_FALSE(line.contains("scenario_error") || line.contains("reentrant")) << line.dump();
  }
  // Every row ends with a close without a guard: the program ends, with success.
  EXPECT_EQ(o.status, static_cast<DWORD>(row->expected.exit_status.value_or(0))) << o.dump();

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
  if (row->expected.page == "stays") {
    EXPECT_EQ(loads, std::vector<std::string>{}) << o.dump();
  } else if (row->expected.page == "start_page") {
    EXPECT_EQ(loads, std::vector<std::string>{std::string(start_page)}) << o.dump();
  }
}

}  // namespace
