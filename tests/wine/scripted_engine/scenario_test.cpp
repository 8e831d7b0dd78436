// SPDX-License-Identifier: MIT
// The real program under Wine against the scripted engine: each test writes a scenario, runs
// Kasbelo-scripted.exe and reads what the engine saw (README.md has both formats).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/print_choices.h"
#include "common/user_texts.h"
#include "engine_objects.h"
#include "platform/assets.h"
#include "recorded_lines.h"
#include "text.h"
#include "win32_handle.h"

// After windows.h (engine_objects.h).
#include <winspool.h>

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using platform::win32::to_utf16;
using platform::win32::to_utf8;

constexpr std::string_view start_page = "http://kasbelo.localhost/index.html";
constexpr std::string_view store_page = "https://kasbelo.dz/?source=desktop";
constexpr std::string_view placeholder = "#fafaf3";  // the start page's background

// A path of the build machine as Wine's Z: drive sees it.
std::wstring windows_path(std::string_view unix_path) {
  std::wstring out = L"Z:" + to_utf16(unix_path);
  std::replace(out.begin(), out.end(), L'/', L'\\');
  return out;
}

std::filesystem::path work_folder() {
  return std::filesystem::path(windows_path(KASBELO_SCENARIO_FOLDER));
}

struct outcome {
  DWORD status = 0;
  bool timed_out = false;
  std::vector<json> lines;  // the transcript
  std::string errors;       // the program's standard error

  // Lines whose `key` is `value` (a call or an event of that name).
  std::vector<json> where(const char* key, std::string_view value) const {
    std::vector<json> out;
    for (const auto& line : lines) {
      if (line.value(key, "") == value) out.push_back(line);
    }
    return out;
  }
  std::vector<json> calls(std::string_view name) const { return where("call", name); }
  std::vector<json> events(std::string_view name) const { return where("event", name); }
  // Index of the first line from `from` on that `match` accepts; lines.size() when none.
  std::size_t find(const std::function<bool(const json&)>& match, std::size_t from = 0) const {
    for (std::size_t i = from; i < lines.size(); ++i) {
      if (match(lines[i])) return i;
    }
    return lines.size();
  }
  std::size_t find_call(std::string_view name, std::size_t from = 0) const {
    return find([&](const json& l) { return l.value("call", "") == name; }, from);
  }
  std::size_t find_event(std::string_view name, std::size_t from = 0) const {
    return find([&](const json& l) { return l.value("event", "") == name; }, from);
  }
  std::size_t find_step(std::string_view name) const {
    return find(
        [&](const json& l) { return l.contains("step") && l["step"].value("step", "") == name; });
  }
  std::string dump() const {
    std::string out;
    for (const auto& line : lines) out += line.dump() + "\n";
    return out + "stderr: " + errors;
  }
};

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs Kasbelo-scripted.exe on `scenario` (one JSON object a line) and waits for its end.
outcome play(const std::vector<json>& scenario, std::chrono::milliseconds patience = 30s) {
  const auto folder = work_folder();
  std::filesystem::create_directories(folder);
  const auto scenario_file = folder / L"scenario.jsonl";
  const auto transcript_file = folder / L"transcript.jsonl";
  const auto errors_file = folder / L"stderr.txt";
  {
    std::ofstream out(scenario_file, std::ios::binary | std::ios::trunc);
    for (const auto& line : scenario) out << line.dump() << "\n";
  }
  std::filesystem::remove(transcript_file);
  SetEnvironmentVariableW(L"KASBELO_ENGINE_SCENARIO", scenario_file.c_str());
  SetEnvironmentVariableW(L"KASBELO_ENGINE_TRANSCRIPT", transcript_file.c_str());

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  auto errors = platform::win32::adopt_file(CreateFileW(errors_file.c_str(), GENERIC_WRITE,
                                                        FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = errors.get();
  startup.hStdOutput = errors.get();
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + windows_path(KASBELO_SCRIPTED_EXE) + L"\"";
  outcome result;
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "cannot start " << KASBELO_SCRIPTED_EXE << ": " << GetLastError();
    return result;
  }
  platform::win32::unique_kernel_handle owned_process(process.hProcess), thread(process.hThread);
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(patience.count())) !=
      WAIT_OBJECT_0) {
    result.timed_out = true;
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, 5000);
  }
  GetExitCodeProcess(process.hProcess, &result.status);
  errors.reset();
  result.errors = read_text(errors_file);
  std::ifstream in(transcript_file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    result.lines.push_back(json::parse(line, nullptr, false));
  }
  return result;
}

// What every scenario ends with: no engine object left alive, every step played.
void expect_clean_end(const outcome& o) {
  ASSERT_FALSE(o.lines.empty()) << "no transcript";
  const json& end = o.lines.back();
  EXPECT_TRUE(end.value("end", false)) << o.dump();
  EXPECT_EQ(end.value("live_objects", -1), 0) << "objects still referenced at exit\n" << o.dump();
  EXPECT_EQ(end.value("steps_left", -1), 0) << o.dump();
  for (const auto& line : o.lines) {
    EXPECT_FALSE(line.contains("not_implemented")) << "the program called " << line.dump();
    EXPECT_FALSE(line.contains("scenario_error")) << line.dump();
    // A nested loop or modal UI inside a handler of the program's (the engine's README).
    EXPECT_FALSE(line.contains("reentrant")) << line.dump();
  }
}

std::string local_app_data() {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path))) {
    out = to_utf8(path);
  }
  CoTaskMemFree(path);
  return out;
}

json rect_size(const json& rect) {
  return json::array(
      {rect[2].get<int>() - rect[0].get<int>(), rect[3].get<int>() - rect[1].get<int>()});
}

TEST(scenario, start_up) {
  const outcome o = play({
      {{"step", "resize"}, {"width", 600}, {"height", 400}},
      {{"step", "dpi"}, {"dpi", 144}},
      {{"step", "navigate"}, {"uri", store_page}, {"user", false}},
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);

  // One environment, on the profile folder of the program's identifier.
  const auto environments = o.calls("create_environment");
  ASSERT_EQ(environments.size(), 1u) << o.dump();
  EXPECT_EQ(environments[0]["user_data_folder"], local_app_data() + "\\dz.kasbelo.store");

  // Both local origins are filtered and the handler is in place before the first load.
  const std::size_t first_navigate = o.find_call("navigate");
  ASSERT_LT(first_navigate, o.lines.size()) << o.dump();
  std::vector<std::string> filters;
  for (std::size_t i = 0; i < first_navigate; ++i) {
    if (o.lines[i].value("call", "") == "add_web_resource_requested_filter") {
      filters.push_back(o.lines[i]["uri"]);
    }
  }
  std::sort(filters.begin(), filters.end());
  EXPECT_EQ(filters,
            (std::vector<std::string>{"http://ipc.localhost/*", "http://kasbelo.localhost/*"}));
  EXPECT_LT(o.find_call("add_WebResourceRequested"), first_navigate);
  EXPECT_LT(o.find_call("add_NavigationStarting"), first_navigate);

  // The start page was asked for once, before any step, and served from the asset table.
  const std::size_t started = o.find_event("scenario_started");
  ASSERT_LT(started, o.lines.size()) << o.dump();
  std::vector<std::string> loads;
  for (std::size_t i = 0; i < started; ++i) {
    if (o.lines[i].value("call", "") == "navigate") loads.push_back(o.lines[i]["uri"]);
  }
  EXPECT_EQ(loads, std::vector<std::string>{std::string(start_page)});
  const auto served = o.find([](const json& l) {
    return l.value("event", "") == "web_resource_requested" && l["uri"] == start_page;
  });
  ASSERT_LT(served, started) << o.dump();
  const json& page = o.lines[served];
  const auto bytes = platform::embedded_assets().lookup("/index.html");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(page["status"], 200);
  EXPECT_EQ(page["content_type"], "text/html");
  EXPECT_EQ(page["headers"]["Access-Control-Allow-Origin"], "http://kasbelo.localhost");
  EXPECT_EQ(page["sha256"], kasbelo::engine::sha256_hex(*bytes));

  // The web view covers the client area: at first, after a resize and after a DPI change.
  for (const char* step : {"", "resize", "dpi"}) {
    const std::size_t from = *step ? o.find_step(step) : 0;
    ASSERT_LT(from, o.lines.size()) << step;
    const std::size_t fit = o.find_call("put_bounds", from);
    ASSERT_LT(fit, o.lines.size()) << "no put_bounds after step '" << step << "'\n" << o.dump();
    EXPECT_EQ(o.lines[fit]["bounds"], o.lines[fit]["parent_client"]) << step;
  }
  const auto resized = o.lines[o.find_call("put_bounds", o.find_step("resize"))]["bounds"];
  const auto scaled = o.lines[o.find_call("put_bounds", o.find_step("dpi"))]["bounds"];
  EXPECT_GT(rect_size(scaled)[0].get<int>(), rect_size(resized)[0].get<int>() * 5 / 4);

  // The placeholder shows from the start until the store commits, then the engine's white
  // (pixels read back from the window).
  const auto first_color = o.find_call("put_default_background_color");
  ASSERT_LT(first_color, first_navigate) << o.dump();
  EXPECT_EQ(o.lines[first_color]["color"], placeholder);
  const std::size_t store_committed = o.find([](const json& l) {
    return l.value("event", "") == "source_changed" && l["uri"] == store_page;
  });
  ASSERT_LT(store_committed, o.lines.size()) << o.dump();
  const auto whitened = o.find_call("put_default_background_color", store_committed);
  ASSERT_LT(whitened, o.lines.size()) << o.dump();
  EXPECT_EQ(o.lines[whitened]["color"], "#ffffff");
  std::vector<std::string> painted_before;
  for (std::size_t i = 0; i < whitened; ++i) {
    if (o.lines[i].value("event", "") == "painted") painted_before.push_back(o.lines[i]["color"]);
  }
  EXPECT_EQ(painted_before, std::vector<std::string>{std::string(placeholder)}) << o.dump();
  const auto repainted = o.find_event("painted", whitened);
  ASSERT_LT(repainted, o.lines.size()) << o.dump();
  EXPECT_EQ(o.lines[repainted]["color"], "#ffffff");
}

// The links the program handed to the system.
std::vector<std::string> wait_for_records(std::size_t count) {
  const std::filesystem::path file(windows_path(KASBELO_TEST_RECORD_FILE));
  (void)kasbelo::testing::wait_for_recorded_lines(file, count);
  // Anything more that was on its way arrives too, and fails the comparison.
  std::this_thread::sleep_for(500ms);
  auto lines = kasbelo::testing::recorded_lines(file);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Wine hands web and mail links to the recorder instead of a browser and a mail program.
void record_hand_offs() {
  const std::wstring recorder = L"" KASBELO_TEST_RECORDER;
  for (const wchar_t* list : {L"Browsers", L"Mailers"}) {
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", list, REG_SZ,
                    recorder.c_str(), static_cast<DWORD>((recorder.size() + 1) * sizeof(wchar_t)));
  }
  std::filesystem::remove(std::filesystem::path(windows_path(KASBELO_TEST_RECORD_FILE)));
}

json navigate(std::string_view uri, bool user) {
  return {{"step", "navigate"}, {"uri", uri}, {"user", user}};
}
json wait_for_next_gesture() { return {{"step", "wait_ms"}, {"ms", 1100}}; }

TEST(scenario, link_routing) {
  record_hand_offs();
  const outcome o = play({
      navigate("https://wa.me/213555?text=hi", true),
      navigate("https://wa.me/213555?text=again", true),  // the same click, seen again
      wait_for_next_gesture(),
      navigate("https://t.me/kasbelo", false),  // a script, not the user
      navigate(store_page, false),
      wait_for_next_gesture(),
      navigate("file:///C:/Windows/win.ini", true),
      wait_for_next_gesture(),
      navigate("mailto:shop@kasbelo.dz", true),
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);

  const struct {
    const char* uri;
    bool cancelled;
  } rows[] = {
      {"https://wa.me/213555?text=hi", true}, {"https://wa.me/213555?text=again", true},
      {"https://t.me/kasbelo", true},         {"https://kasbelo.dz/?source=desktop", false},
      {"file:///C:/Windows/win.ini", true},   {"mailto:shop@kasbelo.dz", true},
  };
  for (const auto& row : rows) {
    const auto seen = o.find([&](const json& l) {
      return l.value("event", "") == "navigation_starting" && l["uri"] == row.uri;
    });
    ASSERT_LT(seen, o.lines.size()) << row.uri << "\n" << o.dump();
    EXPECT_EQ(o.lines[seen]["cancel"], row.cancelled) << row.uri;
    // A cancelled navigation loads nothing; the store's commits.
    const auto committed = o.find([&](const json& l) {
      return l.value("event", "") == "source_changed" && l["uri"] == row.uri;
    });
    EXPECT_EQ(committed < o.lines.size(), !row.cancelled) << row.uri;
  }
  // Once per gesture, only for the user's own clicks, and never a file.
  EXPECT_EQ(wait_for_records(2),
            (std::vector<std::string>{"https://wa.me/213555?text=hi", "mailto:shop@kasbelo.dz"}));
}

json with(json step, const char* key, json value) {
  step[key] = std::move(value);
  return step;
}

json channel_request(std::string_view path, json origin, json body = "{}",
                     std::string_view method = "POST") {
  json step = {
      {"step", "request"}, {"uri", "http://ipc.localhost" + std::string(path)}, {"method", method}};
  if (!origin.is_null()) step["origin"] = origin;
  if (!body.is_null()) step["body"] = body;
  return step;
}

TEST(scenario, channel) {
  constexpr int unheard = -1;  // the request never reaches the program
  const struct {
    const char* name;
    json step;
    int status;  // 0: anything but a command's result
  } rows[] = {
      {"the local page of main", channel_request("/app/version", "http://kasbelo.localhost"), 200},
      {"the store", channel_request("/app/version", "https://kasbelo.dz"), 403},
      {"no origin", channel_request("/app/version", nullptr), 403},
      {"an opaque origin", channel_request("/app/version", "null"), 403},
      {"a frame of another origin",
       with(channel_request("/app/version", "https://frames.example"), "referer",
            "https://frames.example/widget"),
       403},
      {"no body", channel_request("/app/version", "http://kasbelo.localhost", nullptr), 400},
      {"a preflight",
       channel_request("/app/version", "http://kasbelo.localhost", nullptr, "OPTIONS"), 0},
      // A store pop-up the runtime opened itself, even claiming the local origin.
      {"a pop-up",
       with(channel_request("/app/version", "http://kasbelo.localhost"), "from", "popup"), unheard},
  };
  std::vector<json> scenario;
  for (const auto& row : rows) {
    if (row.step.value("from", "") == "popup") {
      scenario.push_back(
          {{"step", "new_window"}, {"uri", "https://www.kasbelo.dz/receipt/12"}, {"user", true}});
    }
    scenario.push_back(row.step);
  }
  scenario.push_back({{"step", "close"}});
  const outcome o = play(scenario);
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);

  // What became of each request to the channel, in order: answered, or left to the network.
  std::vector<json> answers;
  for (const auto& line : o.lines) {
    const std::string event = line.value("event", "");
    if ((event == "web_resource_requested" || event == "network_request") &&
        line["uri"].get<std::string>().starts_with("http://ipc.localhost/")) {
      answers.push_back(line);
    }
  }
  ASSERT_EQ(answers.size(), std::size(rows)) << o.dump();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const auto& row = rows[i];
    const json& answer = answers[i];
    EXPECT_EQ(answer["event"] == "network_request", row.status == unheard)
        << row.name << ": " << answer.dump();
    if (row.status == unheard) continue;
    const json body = json::parse(answer.value("body", ""), nullptr, false);
    if (row.status == 200) {
      EXPECT_EQ(answer["status"], 200) << row.name << ": " << answer.dump();
      EXPECT_EQ(body, json({{"result", "1.2.1"}})) << row.name;
      continue;
    }
    if (row.status) {
      EXPECT_EQ(answer["status"], row.status) << row.name << ": " << answer.dump();
    } else {
      EXPECT_NE(answer["status"], 200) << row.name << ": " << answer.dump();
    }
    // Refused: no command ran, nothing of one comes back.
    EXPECT_FALSE(body.is_object() && body.contains("result")) << row.name << ": " << answer.dump();
  }
}

json new_window(std::string_view uri, bool user) {
  return {{"step", "new_window"}, {"uri", uri}, {"user", user}};
}

// The decision on each pop-up, in the order they were asked for.
std::vector<json> pop_up_decisions(const outcome& o) { return o.events("new_window_requested"); }

TEST(scenario, pop_ups) {
  record_hand_offs();
  const struct {
    json step;
    bool handled;  // refused (the runtime opens nothing); otherwise its own pop-up opens
  } rows[] = {
      {new_window("https://www.kasbelo.dz/receipt/12", true), false},
      {new_window("https://wa.me/213555", true), true},  // handed over
      {new_window("blob:https://kasbelo.dz/3f2a", false), false},
      {new_window("about:blank", false), false},
      {new_window("https://m.me/kasbelo", false), true},  // a script's: refused, not handed over
  };
  std::vector<json> scenario;
  for (const auto& row : rows) {
    scenario.push_back(row.step);
    scenario.push_back(wait_for_next_gesture());
  }
  scenario.push_back({{"step", "close"}});
  const outcome o = play(scenario);
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);

  const auto decisions = pop_up_decisions(o);
  ASSERT_EQ(decisions.size(), std::size(rows)) << o.dump();
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    const auto& row = rows[i];
    EXPECT_EQ(decisions[i]["uri"], row.step["uri"]);
    EXPECT_EQ(decisions[i]["handled"], row.handled) << decisions[i].dump();
    EXPECT_EQ(decisions[i]["opens_own_popup"], !row.handled) << decisions[i].dump();
    EXPECT_EQ(decisions[i]["deferral_completions"], 1) << decisions[i].dump();
  }
  for (const auto& raised : o.events("new_window_raised")) {
    EXPECT_TRUE(raised["deferral_taken"]) << raised.dump();
  }
  EXPECT_EQ(wait_for_records(1), std::vector<std::string>{"https://wa.me/213555"});
}

// Without a deferral the program cannot decide later: it refuses rather than let the
// runtime open a window it never judged.
TEST(scenario, a_pop_up_without_a_deferral_is_refused) {
  const outcome o = play({
      {{"options", {{"deferral_hresult", "0x80004005"}}}},
      new_window("https://wa.me/213555", true),
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  const auto decisions = pop_up_decisions(o);
  ASSERT_EQ(decisions.size(), 1u) << o.dump();
  EXPECT_TRUE(decisions[0]["handled"]) << o.dump();
  EXPECT_FALSE(decisions[0]["opens_own_popup"]);
}

// Closing main: Close once, every handler the program added removed, exit 0, nothing left.
TEST(scenario, close) {
  const outcome o = play({{{"step", "close"}}});
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  EXPECT_EQ(o.calls("close").size(), 1u) << o.dump();
  const std::size_t closed = o.find_call("close");
  std::vector<std::string> added, removed;
  int environment_added = 0, environment_removed = 0;
  for (std::size_t i = 0; i < o.lines.size(); ++i) {
    const std::string call = o.lines[i].value("call", "");
    // The environment's BrowserProcessExited is the application's, not the window's: it goes
    // with the environment, after the window.
    if (call == "add_BrowserProcessExited" || call == "remove_BrowserProcessExited") {
      (call.starts_with("add_") ? environment_added : environment_removed) += 1;
      continue;
    }
    // Filters and document scripts are no handlers: they go with the web view.
    if (call.starts_with("add_") && call != "add_web_resource_requested_filter" &&
        call != "add_script_to_execute_on_document_created") {
      added.push_back(call.substr(4));
    }
    // Removed before Close: nothing can reach a window on its way out.
    if (call.starts_with("remove_") && i < closed) removed.push_back(call.substr(7));
  }
  EXPECT_EQ(environment_removed, environment_added) << o.dump();
  std::sort(added.begin(), added.end());
  std::sort(removed.begin(), removed.end());
  EXPECT_FALSE(added.empty());
  EXPECT_EQ(removed, added) << o.dump();
}

// A failure after the loop started (here the web view cannot be made) ends the process
// with the fatal status, and says why in one line.
TEST(scenario, a_late_failure_ends_the_process_with_101) {
  const outcome o = play({{{"options", {{"controller_hresult", "0x80004005"}}}}});
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 101u) << o.dump();
  EXPECT_NE(o.errors.find("the web view of window 'main' could not be created"), std::string::npos)
      << o.errors;
  EXPECT_EQ(std::count(o.errors.begin(), o.errors.end(), '\n'), 1) << o.errors;
  ASSERT_FALSE(o.lines.empty());
  EXPECT_EQ(o.lines.back().value("live_objects", -1), 0) << o.dump();
}

json fail(std::string_view kind) { return {{"step", "fail"}, {"kind", kind}}; }
json look() { return {{"step", "look"}}; }

// The top-level windows a person would see at each look step, in order.
std::vector<json> looks(const outcome& o) {
  std::vector<json> out;
  for (const auto& seen : o.events("looked")) out.push_back(seen["windows"]);
  return out;
}

// The buttons of a look whose text is `text`, in every window it saw.
std::size_t buttons_reading(const json& windows, std::string_view text) {
  std::size_t count = 0;
  for (const auto& window : windows) {
    for (const auto& child : window["children"]) {
      if (child["class"] == "Button" && child["text"] == text) ++count;
    }
  }
  return count;
}

// The URIs the program navigated to from line `from` up to line `to`.
std::vector<std::string> navigations_between(const outcome& o, std::size_t from,
                                             std::size_t to = std::string::npos) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < std::min(to, o.lines.size()); ++i) {
    if (o.lines[i].value("call", "") == "navigate") out.push_back(o.lines[i]["uri"]);
  }
  return out;
}
// Up to the window's close, whose own navigation asks the page's leave.
std::vector<std::string> navigations_after(const outcome& o, std::size_t from) {
  return navigations_between(o, from, o.find_step("close"));
}

// The lines where each step named `name` started, and where the step after it started.
std::vector<std::pair<std::size_t, std::size_t>> step_spans(const outcome& o,
                                                            std::string_view name) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < o.lines.size(); ++i) {
    if (!o.lines[i].contains("step") || o.lines[i]["step"].value("step", "") != name) continue;
    const std::size_t next = o.find([](const json& l) { return l.contains("step"); }, i + 1);
    out.emplace_back(i, next);
  }
  return out;
}

constexpr std::string_view routed_page = "https://kasbelo.dz/sales/42";
constexpr std::string_view retry_text = platform::texts::retry;

// A content process that keeps dying: the page again (where the merchant was, in-page route
// included), then the start page, then one notice over the view that stays one however often it
// dies, and whose retry brings the start page back.
TEST(scenario, a_dying_content_process_ends_on_one_notice) {
  const outcome o = play({
      navigate(store_page, false),
      {{"step", "route"}, {"uri", routed_page}},
      fail("render_exited"),
      fail("render_exited"),
      fail("render_exited"),
      fail("render_exited"),
      look(),
      fail("render_exited"),
      look(),
      {{"step", "click"}, {"text", retry_text}},
      look(),
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);

  const auto failures = o.where("event", "process_failed");
  ASSERT_EQ(failures.size(), 5u) << o.dump();
  // What each crash loaded, up to the next step.
  std::vector<std::vector<std::string>> loaded;
  const auto crashes = step_spans(o, "fail");
  ASSERT_EQ(crashes.size(), 5u) << o.dump();
  for (std::size_t i = 0; i < 4; ++i) {
    loaded.push_back(navigations_between(o, crashes[i].first, crashes[i].second));
  }
  EXPECT_EQ(
      loaded,
      (std::vector<std::vector<std::string>>{
          {std::string(routed_page)}, {std::string(routed_page)}, {std::string(start_page)}, {}}))
      << o.dump();

  const auto seen = looks(o);
  ASSERT_EQ(seen.size(), 3u) << o.dump();
  const auto words = platform::text_of(platform::notice::page_stopped);
  const std::string notice_text = std::string(words.title) + "\r\n\r\n" + std::string(words.hint);
  for (std::size_t i = 0; i < 2; ++i) {
    // The program's window alone (no dialog over it), covered by one notice with its retry.
    ASSERT_EQ(seen[i].size(), 1u) << seen[i].dump();
    EXPECT_EQ(buttons_reading(seen[i], retry_text), 1u) << seen[i].dump();
    const auto& shown = seen[i][0]["children"];
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [&](const json& child) { return child["text"] == notice_text; }),
              1)
        << seen[i].dump();
  }
  // The web view is hidden under the notice, and shown again by the retry, which loads the
  // start page.
  const std::size_t gave_up = crashes[3].first;
  const std::size_t hidden = o.find(
      [](const json& l) { return l.value("call", "") == "put_is_visible" && l["value"] == false; },
      gave_up);
  EXPECT_LT(hidden, o.find_step("look")) << o.dump();
  const std::size_t clicked = o.find_step("click");
  EXPECT_EQ(navigations_after(o, clicked), std::vector<std::string>{std::string(start_page)})
      << o.dump();
  EXPECT_LT(o.find(
                [](const json& l) {
                  return l.value("call", "") == "put_is_visible" && l["value"] == true;
                },
                clicked),
            o.lines.size())
      << o.dump();
  EXPECT_EQ(buttons_reading(seen[2], retry_text), 0u) << seen[2].dump();
}

constexpr std::string_view reload_text = platform::texts::reload_page;
constexpr std::string_view wait_text = platform::texts::wait;

json hang(int repeat = 1) {
  return {{"step", "fail"}, {"kind", "render_unresponsive"}, {"repeat", repeat}, {"every_ms", 300}};
}
json page_answers() { return {{"step", "page_answers"}}; }
// The program tells the merchant from its window's queue, after the engine's event.
json settle() { return {{"step", "wait_ms"}, {"ms", 100}}; }

// A hung page, which the runtime keeps reporting, gets one notice and nothing by itself: no
// reload loses the sale on it. "Wait" quiets this hang; a page that answers again takes its
// notice away; the notice's reload and F5 bring the page back in a new web view.
TEST(scenario, a_hung_page_gets_one_notice_and_is_reloaded_only_when_asked) {
  const outcome o = play({
      navigate(store_page, false),
      {{"step", "route"}, {"uri", routed_page}},
      hang(3),
      settle(),
      look(),  // one notice
      {{"step", "click"}, {"text", wait_text}},
      hang(2),
      settle(),
      look(),  // none: the merchant waits
      page_answers(),
      hang(),
      settle(),
      look(),  // a new hang: the notice again
      page_answers(),
      look(),  // gone by itself
      hang(),
      settle(),
      {{"step", "click"}, {"text", reload_text}},
      look(),
      hang(),
      settle(),
      {{"step", "accelerator_key"}, {"virtual_key", VK_F5}},
      look(),
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);

  const auto seen = looks(o);
  ASSERT_EQ(seen.size(), 6u) << o.dump();
  const std::vector<std::size_t> notices{1, 0, 1, 0, 0, 0};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].size(), 1u) << "a dialog over the window\n" << seen[i].dump();
    EXPECT_EQ(buttons_reading(seen[i], reload_text), notices[i]) << i << seen[i].dump();
    EXPECT_EQ(buttons_reading(seen[i], wait_text), notices[i]) << i << seen[i].dump();
  }
  // Nothing reloads by itself; each asked reload is a new web view on the page the merchant was.
  EXPECT_EQ(o.calls("reload").size(), 0u) << o.dump();
  const std::size_t clicked_reload = o.find([](const json& l) {
    return l.contains("step") && l["step"].value("text", "") == reload_text;
  });
  const std::size_t pressed = o.find_step("accelerator_key");
  ASSERT_LT(clicked_reload, pressed) << o.dump();
  EXPECT_EQ(navigations_between(o, o.find_step("route"), clicked_reload),
            std::vector<std::string>{})
      << o.dump();
  EXPECT_EQ(navigations_between(o, clicked_reload, pressed),
            std::vector<std::string>{std::string(routed_page)})
      << o.dump();
  EXPECT_EQ(navigations_after(o, pressed), std::vector<std::string>{std::string(routed_page)})
      << o.dump();
  EXPECT_EQ(o.calls("create_controller").size(), 3u) << o.dump();
  const auto keys = o.events("accelerator_key_pressed");
  ASSERT_EQ(keys.size(), 1u) << o.dump();
  EXPECT_TRUE(keys[0]["handled"]) << "the runtime's own reload would wait on the hung page";
}

// A close runs the page's beforeunload (the runtime asks the merchant itself): staying keeps the
// window and the page, every time, until the merchant chooses to leave.
TEST(scenario, a_close_asks_the_page_and_staying_keeps_the_window) {
  const outcome o = play({
      navigate(store_page, false),
      {{"step", "close"}, {"beforeunload", true}},
      look(),
      {{"step", "close"}, {"beforeunload", true}},
      look(),
      {{"step", "close"}, {"beforeunload", false}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  const auto asked = o.events("beforeunload_dialog");
  ASSERT_EQ(asked.size(), 3u) << "a close that never asked the page\n" << o.dump();
  EXPECT_EQ(asked[0]["stay"], true);
  EXPECT_EQ(asked[1]["stay"], true);
  EXPECT_EQ(asked[2]["stay"], false);
  const auto seen = looks(o);
  ASSERT_EQ(seen.size(), 2u) << o.dump();
  for (const auto& windows : seen) EXPECT_EQ(windows.size(), 1u) << windows.dump();
  // The web view closed once, after the merchant chose to leave.
  EXPECT_EQ(o.calls("close").size(), 1u) << o.dump();
  EXPECT_GT(o.find_call("close"), o.find_event("beforeunload_dialog", o.find_step("look") + 1))
      << o.dump();
}

// The browser process ends: a new environment and controller, the same hooks, and the page the
// merchant was on (an in-page route included).
TEST(scenario, a_browser_process_exit_comes_back_where_it_was) {
  const outcome o = play({
      navigate(store_page, false),
      {{"step", "route"}, {"uri", routed_page}},
      fail("browser_exited"),
      navigate("https://wa.me/213555", false),
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  EXPECT_EQ(o.calls("create_environment").size(), 2u) << o.dump();
  EXPECT_EQ(o.calls("create_controller").size(), 2u) << o.dump();
  const std::size_t exited = o.find_step("fail");
  ASSERT_LT(exited, o.lines.size()) << o.dump();
  const std::size_t back = o.find_call("navigate", exited);
  ASSERT_LT(back, o.lines.size()) << o.dump();
  EXPECT_EQ(o.lines[back]["uri"], routed_page);
  // The new web view has its hooks before its first load: the script's link is refused.
  EXPECT_LT(o.find_call("add_NavigationStarting", exited), back);
  EXPECT_LT(o.find_call("add_web_resource_requested_filter", exited), back);
  const auto refused = o.find([](const json& l) {
    return l.value("event", "") == "navigation_starting" && l["uri"] == "https://wa.me/213555";
  });
  ASSERT_LT(refused, o.lines.size()) << o.dump();
  EXPECT_TRUE(o.lines[refused]["cancel"].get<bool>());
}

// A browser that keeps ending is started again three times within a minute, then the program
// ends with the fatal status rather than restart it for ever.
TEST(scenario, a_browser_that_keeps_ending_is_given_up) {
  const outcome o = play({
      fail("browser_exited"),
      fail("browser_exited"),
      fail("browser_exited"),
      fail("browser_exited"),
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 101u) << o.dump();
  EXPECT_EQ(o.calls("create_environment").size(), 4u) << o.dump();
  EXPECT_NE(o.errors.find("the WebView2 browser process ended 4 times within a minute"),
            std::string::npos)
      << o.errors;
  ASSERT_FALSE(o.lines.empty());
  EXPECT_EQ(o.lines.back().value("live_objects", -1), 0) << o.dump();
}

json network_error(
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED) {
  return {{"step", "network_error"}, {"status", static_cast<int>(status)}};
}

// The store cannot be reached: the start page answers once per act of the merchant's (a link
// they follow counts), then a notice holds the window; a certificate the system does not trust
// holds at once, and a cancelled load is no failure.
TEST(scenario, the_store_unreachable_shows_the_start_page_then_holds) {
  const outcome o = play({
      navigate(store_page, false),
      navigate("https://kasbelo.dz/catalog", true),  // the merchant at work in the store
      network_error(),                               // → the start page
      navigate(store_page, false),
      navigate("https://kasbelo.dz/sales", true),  // the merchant follows a link
      network_error(),                             // → the start page again
      navigate(store_page, false),
      network_error(),  // the start page's own way back fails: hold
      look(),
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  std::vector<std::vector<std::string>> answers;
  for (const auto& [from, to] : step_spans(o, "network_error")) {
    answers.push_back(navigations_between(o, from, to));
  }
  EXPECT_EQ(answers, (std::vector<std::vector<std::string>>{
                         {std::string(start_page)}, {std::string(start_page)}, {"about:blank"}}))
      << o.dump();
  const auto seen = looks(o);
  ASSERT_EQ(seen.size(), 1u) << o.dump();
  EXPECT_EQ(seen[0].size(), 1u) << seen[0].dump();
  EXPECT_EQ(buttons_reading(seen[0], retry_text), 1u) << seen[0].dump();
}

TEST(scenario, an_untrusted_certificate_holds_and_a_cancelled_load_is_no_failure) {
  const outcome o = play({
      navigate(store_page, false),
      network_error(COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED),
      network_error(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID),
      look(),
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  const std::size_t scenario = o.find_event("scenario_started");
  EXPECT_EQ(navigations_after(o, scenario), std::vector<std::string>{"about:blank"}) << o.dump();
  const auto seen = looks(o);
  ASSERT_EQ(seen.size(), 1u) << o.dump();
  EXPECT_EQ(buttons_reading(seen[0], retry_text), 1u) << seen[0].dump();
}

// A late environment failure ends in one line and 101, with no dialog (the modal loop of one
// inside WebView2's completion would hang the program here); only a profile folder still held by
// a browser with other options is asked for again, and a folder let go in time is no failure.
TEST(scenario, late_environment_failures) {
  const struct {
    const char* name;
    const char* hresult;
    int failures;  // -1: every creation fails
    std::size_t creations;
    DWORD status;
  } rows[] = {
      {"a folder held to the end", "0x8007139F", -1, 4, 101},
      {"a folder let go in time", "0x8007139F", 2, 3, 0},
      {"another failure", "0x80004005", -1, 1, 101},
  };
  for (const auto& row : rows) {
    const outcome o =
        play({{{"options",
                {{"environment_hresult", row.hresult}, {"environment_failures", row.failures}}}},
              {{"step", "close"}}},
             20s);
    ASSERT_FALSE(o.timed_out) << row.name << "\n" << o.dump();
    EXPECT_EQ(o.status, row.status) << row.name << "\n" << o.dump();
    EXPECT_EQ(o.calls("create_environment").size(), row.creations) << row.name << "\n" << o.dump();
    if (row.status == 0) {
      expect_clean_end(o);
      continue;
    }
    EXPECT_NE(o.errors.find("the WebView2 environment could not be created"), std::string::npos)
        << row.name << ": " << o.errors;
    EXPECT_EQ(std::count(o.errors.begin(), o.errors.end(), '\n'), 1)
        << row.name << ": " << o.errors;
    ASSERT_FALSE(o.lines.empty());
    EXPECT_EQ(o.lines.back().value("live_objects", -1), 0) << row.name << "\n" << o.dump();
  }
}

// The program's own window in a look (its class), or null.
json main_window(const json& windows) {
  for (const auto& window : windows) {
    if (window["class"] == "kasbelo.window") return window;
  }
  return nullptr;
}

// A second copy hands its launch over and leaves with 0; the first brings its minimized window
// back, in front, with the web view focused.
TEST(scenario, a_second_copy_brings_the_window_back) {
  const outcome o = play({
      {{"step", "minimize"}},
      look(),
      {{"step", "second_copy"}},
      look(),
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  const auto ended = o.events("second_copy_ended");
  ASSERT_EQ(ended.size(), 1u) << o.dump();
  EXPECT_EQ(ended[0]["status"], 0) << o.dump();
  const auto seen = looks(o);
  ASSERT_EQ(seen.size(), 2u) << o.dump();
  const json before = main_window(seen[0]), after = main_window(seen[1]);
  ASSERT_FALSE(before.is_null()) << seen[0].dump();
  ASSERT_FALSE(after.is_null()) << seen[1].dump();
  EXPECT_TRUE(before["minimized"].get<bool>()) << before.dump();
  EXPECT_FALSE(after["minimized"].get<bool>()) << after.dump();
  EXPECT_TRUE(after["foreground"].get<bool>()) << after.dump();
  EXPECT_LT(o.find_call("move_focus", o.find_step("second_copy")), o.lines.size()) << o.dump();
}

// The shipped window on this screen: inside the work area (its caption reachable), developer
// tools off in a release build, and the web view told when the window moves.
TEST(scenario, the_window_fits_the_screen_and_follows_its_moves) {
  const outcome o = play({
      look(),
      {{"step", "move"}, {"x", 40}, {"y", 30}},
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  const auto seen = o.events("looked");
  ASSERT_EQ(seen.size(), 1u) << o.dump();
  const json window = main_window(seen[0]["windows"]);
  ASSERT_FALSE(window.is_null()) << seen[0].dump();
  const json& rect = window["rect"];
  const json& work = seen[0]["work_area"];
  EXPECT_GE(rect[0].get<int>(), work[0].get<int>()) << seen[0].dump();
  EXPECT_GE(rect[1].get<int>(), work[1].get<int>()) << seen[0].dump();
  EXPECT_LE(rect[2].get<int>(), work[2].get<int>()) << seen[0].dump();
  EXPECT_LE(rect[3].get<int>(), work[3].get<int>()) << seen[0].dump();

  const auto devtools = o.find([](const json& l) {
    return l.value("call", "") == "settings" && l["name"] == "AreDevToolsEnabled";
  });
  ASSERT_LT(devtools, o.find_call("navigate")) << o.dump();
#ifdef NDEBUG
  EXPECT_FALSE(o.lines[devtools]["value"].get<bool>());
#endif
  EXPECT_LT(o.find_call("notify_parent_window_position_changed", o.find_step("move")),
            o.lines.size())
      << o.dump();
}

// The local origin is the program's: a remote page can neither send the window there nor frame
// or fetch its pages, while the program's own loads of it go on.
TEST(scenario, a_remote_page_cannot_reach_the_local_origin) {
  const outcome o = play({
      navigate(store_page, false),
      navigate(start_page, true),  // the store sends the window to the start page
      {{"step", "request"},
       {"uri", start_page},
       {"method", "GET"},
       {"referer", "https://kasbelo.dz/"}},  // a frame of the store
      {{"step", "request"},
       {"uri", "http://kasbelo.localhost/index.html"},
       {"method", "GET"},
       {"origin", "https://kasbelo.dz"}},  // a fetch of the store
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  // The store's navigation, after the program's own load of the page at start-up (which the
  // runtime also calls user-initiated).
  const auto sent = o.find(
      [](const json& l) {
        return l.value("event", "") == "navigation_starting" && l["uri"] == start_page &&
               l["user"] == true;
      },
      o.find_event("scenario_started"));
  ASSERT_LT(sent, o.lines.size()) << o.dump();
  EXPECT_TRUE(o.lines[sent]["cancel"].get<bool>()) << o.lines[sent].dump();
  std::vector<int> statuses;
  for (const auto& [from, to] : step_spans(o, "request")) {
    for (std::size_t i = from; i < to; ++i) {
      if (o.lines[i].value("event", "") == "web_resource_requested") {
        statuses.push_back(o.lines[i].value("status", 0));
      }
    }
  }
  EXPECT_EQ(statuses, (std::vector<int>{403, 403})) << o.dump();
  // The program's own load of its start page (at start-up) was served.
  const auto first = o.find_event("web_resource_requested");
  ASSERT_LT(first, o.lines.size());
  EXPECT_EQ(o.lines[first]["status"], 200) << o.lines[first].dump();
}

// The local origin and the channel are the program's alone: a remote page frames neither, loads
// nothing of them without Origin and Referer, and cannot send the window to the channel; and a
// host that only starts like the local one is a remote page.
TEST(scenario, the_local_origin_is_the_programs_alone) {
  const outcome o = play({
      navigate("http://kasbelo.localhost.example.com/", true),
      navigate(store_page, false),
      {{"step", "frame"},
       {"uri", "http://kasbelo.localhost/"},
       {"referrer_policy", "no-referrer"}},  // <iframe referrerpolicy="no-referrer">
      {{"step", "frame"}, {"uri", "http://ipc.localhost/app/version"}},
      {{"step", "frame"}, {"uri", "https://pay.example/terminal"}},  // a payment frame loads
      {{"step", "request"},
       {"uri", "http://kasbelo.localhost/phoenix.webp"},
       {"mode", "no-cors"},
       {"referrer_policy", "no-referrer"}},  // <img referrerpolicy="no-referrer">
      navigate("http://ipc.localhost/app/version", true),
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);

  // Every local answer forbids framing and embedding by another origin.
  const auto served = o.find_event("web_resource_requested");
  ASSERT_LT(served, o.lines.size()) << o.dump();
  EXPECT_EQ(o.lines[served]["request_headers"]["Sec-Fetch-Site"], "none");
  const json& headers = o.lines[served]["headers"];
  EXPECT_EQ(headers.value("Content-Security-Policy", ""), "frame-ancestors 'self'");
  EXPECT_EQ(headers.value("X-Frame-Options", ""), "SAMEORIGIN");
  EXPECT_EQ(headers.value("Cross-Origin-Resource-Policy", ""), "same-origin");

  // A look-alike host is a remote page: the placeholder goes once it commits.
  const auto look_alike = o.find([](const json& l) {
    return l.value("event", "") == "source_changed" &&
           l["uri"] == "http://kasbelo.localhost.example.com/";
  });
  ASSERT_LT(look_alike, o.lines.size()) << o.dump();
  const auto store_shown = o.find([](const json& l) {
    return l.value("event", "") == "source_changed" && l["uri"] == store_page;
  });
  EXPECT_LT(o.find_call("put_default_background_color", look_alike), store_shown) << o.dump();

  // Frames of the store: ours are cancelled before anything is asked for, others go on.
  std::vector<std::pair<std::string, bool>> frames;
  for (const auto& f : o.events("frame_navigation_starting")) {
    frames.emplace_back(f["uri"], f["cancel"].get<bool>());
  }
  EXPECT_EQ(frames,
            (std::vector<std::pair<std::string, bool>>{{"http://kasbelo.localhost/", true},
                                                       {"http://ipc.localhost/app/version", true},
                                                       {"https://pay.example/terminal", false}}))
      << o.dump();
  // An image with neither Origin nor Referer is refused by what the runtime says of its site.
  const auto [image_from, image_to] = step_spans(o, "request")[0];
  const auto image = o.find_event("web_resource_requested", image_from);
  ASSERT_LT(image, image_to) << o.dump();
  EXPECT_FALSE(o.lines[image]["request_headers"].contains("Referer"));
  EXPECT_EQ(o.lines[image]["request_headers"]["Sec-Fetch-Site"], "cross-site");
  EXPECT_EQ(o.lines[image]["status"], 403) << o.lines[image].dump();
  // The store cannot send the window to the channel.
  const auto to_channel = o.find([](const json& l) {
    return l.value("event", "") == "navigation_starting" &&
           l["uri"] == "http://ipc.localhost/app/version";
  });
  ASSERT_LT(to_channel, o.lines.size()) << o.dump();
  EXPECT_TRUE(o.lines[to_channel]["cancel"].get<bool>()) << o.lines[to_channel].dump();
}

// A link nothing on the till can open: the click's event returns at once (the launch runs after
// it, with no box of the system's), the merchant reads one line of ours, and the page goes on.
TEST(scenario, a_link_nothing_can_open_never_holds_the_page) {
  const outcome o = play({
      navigate(store_page, false),
      navigate("tel:+213555000111", true),  // no phone program on this till
      wait_for_next_gesture(),
      {{"step", "new_window"}, {"uri", "geo:36.7538,3.0588"}, {"user", true}},  // a map pop-up
      {{"step", "wait_ms"}, {"ms", 500}},
      look(),
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);

  const auto call = o.find([](const json& l) {
    return l.value("event", "") == "navigation_starting" && l["uri"] == "tel:+213555000111";
  });
  ASSERT_LT(call, o.lines.size()) << o.dump();
  EXPECT_TRUE(o.lines[call]["cancel"].get<bool>());
  const auto map = o.events("new_window_requested");
  ASSERT_EQ(map.size(), 1u) << o.dump();
  EXPECT_TRUE(map[0]["handled"].get<bool>());
  EXPECT_EQ(map[0]["deferral_completions"], 1);

  const auto seen = looks(o);
  ASSERT_EQ(seen.size(), 1u) << o.dump();
  std::size_t dialogs = 0, our_notice = 0;
  for (const auto& window : seen[0]) {
    if (window["class"] == "#32770") ++dialogs;
    for (const auto& child : window["children"]) {
      if (child["text"] == platform::texts::no_program_for_link) ++our_notice;
    }
  }
  EXPECT_EQ(dialogs, 0u) << seen[0].dump();
  EXPECT_EQ(our_notice, 1u) << seen[0].dump();
}

// Programs the store does not usually send people to are the runtime's to ask about; the
// system's program-starting schemes never leave.
TEST(scenario, other_programs_are_the_runtimes_question_and_some_never_leave) {
  const outcome o = play({
      navigate(store_page, false),
      {{"step", "external"}, {"uri", "skype:kasbelo?call"}, {"user", true}},
      wait_for_next_gesture(),
      {{"step", "external"}, {"uri", "ms-officecmd:{}"}, {"user", true}},
      wait_for_next_gesture(),
      {{"step", "external"}, {"uri", "search-ms:query=invoice"}, {"user", true}},
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  expect_clean_end(o);
  // The clicks. The runtime's failed completion of the first (CONNECTION_ABORTED, no error page)
  // is no failed load: the store stays, nothing navigates.
  std::vector<std::pair<std::string, bool>> cancelled;
  for (const auto& [from, to] : step_spans(o, "external")) {
    const auto n = o.find_event("navigation_starting", from);
    ASSERT_LT(n, to) << o.dump();
    cancelled.emplace_back(o.lines[n]["uri"], o.lines[n]["cancel"].get<bool>());
    EXPECT_EQ(navigations_between(o, from, to), std::vector<std::string>{}) << o.dump();
  }
  EXPECT_EQ(cancelled,
            (std::vector<std::pair<std::string, bool>>{{"skype:kasbelo?call", false},
                                                       {"ms-officecmd:{}", true},
                                                       {"search-ms:query=invoice", true}}))
      << o.dump();
  const auto prompts = o.events("runtime_prompt");
  ASSERT_EQ(prompts.size(), 1u) << o.dump();
  EXPECT_EQ(prompts[0]["uri"], "skype:kasbelo?call");
}

// The program's profile folder as Windows names it.
std::string profile_folder() { return local_app_data() + "\\dz.kasbelo.store"; }

std::string log_text() {
  const auto file = std::filesystem::path(to_utf16(profile_folder())) / L"kasbelo.log";
  return read_text(file);
}

// Every way the program can fail to go on is told in one window of its own words (the engine
// reads it and presses OK), written to the profile's log, and ends with 101.
TEST(scenario, every_fatal_failure_is_told_in_one_window_then_101) {
  using platform::fatal_failure;
  const struct {
    const char* name;
    json options;
    std::vector<json> steps;
    fatal_failure told;
  } rows[] = {
      {"runtime missing",
       {{"environment_call_hresult", "0x80070002"}},
       {},
       fatal_failure::runtime_missing},
      {"folder access denied",
       {{"environment_call_hresult", "0x80070005"}},
       {},
       fatal_failure::profile_denied},
      {"disk full", {{"environment_call_hresult", "0x80070070"}}, {}, fatal_failure::profile_full},
      {"a file where the folder goes",
       {{"environment_call_hresult", "0x80070050"}},
       {},
       fatal_failure::profile_denied},
      {"folder in use",
       {{"environment_call_hresult", "0x8007139F"}},
       {},
       fatal_failure::profile_in_use},
      {"runtime cannot start",
       {{"environment_call_hresult", "0x80004005"}},
       {},
       fatal_failure::runtime_failed},
      {"folder held to the end",
       {{"environment_hresult", "0x8007139F"}},
       {},
       fatal_failure::profile_in_use},
      {"controller aborted",
       {{"controller_hresult", "0x80004004"}},
       {},
       fatal_failure::runtime_failed},
      {"browser keeps ending",
       json::object(),
       {fail("browser_exited"), fail("browser_exited"), fail("browser_exited"),
        fail("browser_exited")},
       fatal_failure::engine_kept_stopping},
  };
  for (const auto& row : rows) {
    std::filesystem::remove(std::filesystem::path(to_utf16(profile_folder())) / L"kasbelo.log");
    std::vector<json> scenario = {{{"options", row.options}}};
    scenario.insert(scenario.end(), row.steps.begin(), row.steps.end());
    const outcome o = play(scenario, 20s);
    ASSERT_FALSE(o.timed_out) << row.name << "\n" << o.dump();
    EXPECT_EQ(o.status, 101u) << row.name << "\n" << o.dump();
    const auto dialogs = o.events("dialog");
    ASSERT_EQ(dialogs.size(), 1u) << row.name << "\n" << o.dump();
    const auto words = platform::text_of(row.told);
    EXPECT_EQ(dialogs[0]["title"], platform::texts::program_name) << row.name;
    EXPECT_TRUE(dialogs[0].value("right_to_left", false)) << row.name;
    std::string shown;
    for (const auto& text : dialogs[0]["texts"]) shown += text.get<std::string>() + "\n";
    EXPECT_NE(shown.find(words.title), std::string::npos) << row.name << "\n" << shown;
    EXPECT_NE(shown.find(words.hint), std::string::npos) << row.name << "\n" << shown;
    const bool names_folder = row.told == fatal_failure::profile_denied ||
                              row.told == fatal_failure::profile_full ||
                              row.told == fatal_failure::profile_in_use;
    EXPECT_EQ(shown.find(profile_folder()) != std::string::npos, names_folder) << row.name << "\n"
                                                                               << shown;
    // The same words, on one line, in the log support asks for.
    const std::string log = log_text();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << row.name << "\n" << log;
    EXPECT_NE(log.find(words.hint), std::string::npos) << row.name << "\n" << log;
    // One fatal line on standard error, as ever.
    std::size_t fatal_lines = 0;
    for (std::size_t at = 0; (at = o.errors.find("' failed at ", at)) != std::string::npos; ++at) {
      ++fatal_lines;
    }
    EXPECT_EQ(fatal_lines, 1u) << row.name << ": " << o.errors;
    ASSERT_FALSE(o.lines.empty());
    EXPECT_EQ(o.lines.back().value("live_objects", -1), 0) << row.name << "\n" << o.dump();
  }
}

// The navigation_completed lines of navigations that ended without their page, by id.
std::vector<json> failed_completions(const outcome& o) {
  std::vector<json> out;
  for (const auto& line : o.events("navigation_completed")) {
    if (!line.value("success", true)) out.push_back(line);
  }
  return out;
}

// An export, window.stop(), a cancelled link and an external scheme end their navigations
// without a page (CONNECTION_ABORTED, OPERATION_CANCELED), as the runtime ends them: the sale on
// the page stays, nothing navigates, and the file is downloaded once, by the runtime's list.
TEST(scenario, a_download_leaves_the_sale_where_it_was) {
  constexpr std::string_view export_uri = "https://kasbelo.dz/sales/42/export.csv";
  const outcome o = play({
      navigate(store_page, false),
      {{"step", "route"}, {"uri", routed_page}},
      {{"step", "download"}, {"uri", export_uri}, {"user", true}},
      wait_for_next_gesture(),
      // A page still loading when the merchant's page calls window.stop().
      with(navigate("https://kasbelo.dz/sales/43", true), "held", true),
      {{"step", "stop"}},
      wait_for_next_gesture(),
      navigate("https://wa.me/213555", true),  // handed over: the navigation is cancelled
      look(),
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  const std::size_t routed = o.find_step("route");
  ASSERT_LT(routed, o.lines.size()) << o.dump();
  EXPECT_EQ(navigations_after(o, routed), std::vector<std::string>{}) << o.dump();
  std::vector<int> statuses;
  for (const auto& line : failed_completions(o)) statuses.push_back(line["web_error_status"]);
  EXPECT_EQ(statuses, (std::vector<int>{COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
                                        COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
                                        COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED}))
      << o.dump();
  const auto downloads = o.events("download_starting");
  ASSERT_EQ(downloads.size(), 1u) << o.dump();
  EXPECT_EQ(downloads[0]["uri"], export_uri);
  // The last page committed is the sale's, and no notice covers it.
  const auto commits = o.events("source_changed");
  ASSERT_FALSE(commits.empty());
  EXPECT_EQ(commits.back()["uri"], routed_page);
  const auto seen = looks(o);
  ASSERT_EQ(seen.size(), 1u) << o.dump();
  EXPECT_EQ(buttons_reading(seen[0], retry_text), 0u) << seen[0].dump();
}

// A redirect is one navigation (one id, NavigationStarting again for each hop); a failure is
// booked at the hop that failed, and that is the page the start page's way back returns to; a
// newer navigation ends an older one still running.
TEST(scenario, redirects_and_replaced_navigations_are_booked_by_id) {
  constexpr std::string_view hop = "https://www.kasbelo.dz/ar/orders";
  json redirected = navigate("https://kasbelo.dz/orders", true);
  redirected["redirects"] = {hop};
  redirected["held"] = true;
  const outcome o = play({
      navigate(store_page, false),
      with(navigate("https://kasbelo.dz/slow", false), "held", true),
      redirected,                   // the merchant's click: ends the slow one
      network_error(),              // the hop cannot be reached: the start page
      navigate(store_page, false),  // the start page's way back to the store
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  // The slow one, the hop, and the start page's own navigation the way back replaced.
  const auto failed = failed_completions(o);
  ASSERT_EQ(failed.size(), 3u) << o.dump();
  EXPECT_EQ(failed[2]["web_error_status"], COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
  EXPECT_EQ(failed[0]["uri"], "https://kasbelo.dz/slow");
  EXPECT_EQ(failed[0]["web_error_status"], COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
  // The older navigation ended before the newer one's NavigationStarting.
  const auto newer = o.find([](const json& l) {
    return l.value("event", "") == "navigation_starting" && l["uri"] == "https://kasbelo.dz/orders";
  });
  EXPECT_LT(o.find([](const json& l) {
    return l.value("event", "") == "navigation_completed" && l["uri"] == "https://kasbelo.dz/slow";
  }),
            newer);
  const auto hop_seen = o.find([&](const json& l) {
    return l.value("event", "") == "navigation_starting" && l["uri"] == hop;
  });
  ASSERT_LT(hop_seen, o.lines.size()) << o.dump();
  EXPECT_TRUE(o.lines[hop_seen].value("redirected", false));
  EXPECT_EQ(o.lines[hop_seen]["id"], o.lines[newer]["id"]);
  EXPECT_EQ(failed[1]["uri"], hop);
  const auto way_back = step_spans(o, "navigate").back();
  EXPECT_EQ(navigations_between(o, way_back.first, way_back.second),
            std::vector<std::string>{std::string(hop)})
      << o.dump();
}

// The runtime's error page commits for a connection that was really cut: that is a failure
// (the start page), even with the status a download ends with.
TEST(scenario, a_committed_error_page_is_a_failed_load) {
  json cut = network_error(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
  cut["error_page"] = true;
  const outcome o = play({
      navigate(store_page, false),
      with(navigate("https://kasbelo.dz/orders", true), "held", true),  // the merchant's click
      cut,
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  const auto error_page = o.find([](const json& l) {
    return l.value("event", "") == "content_loading" && l.value("error_page", false);
  });
  ASSERT_LT(error_page, o.lines.size()) << o.dump();
  EXPECT_EQ(navigations_after(o, error_page), std::vector<std::string>{std::string(start_page)})
      << o.dump();
}

// Where the runtime delivers no body of a cross-origin POST (tracker #2943), the local page's
// call still reaches its command at the channel's same-origin path.
TEST(scenario, the_channel_works_without_a_cross_origin_body) {
  json same_origin = channel_request("/app/version", "http://kasbelo.localhost");
  same_origin["uri"] = "http://kasbelo.localhost/ipc/app/version";
  const outcome o = play({
      {{"options", {{"cross_origin_post_body", "absent"}}}},
      same_origin,
      channel_request("/app/version", "http://kasbelo.localhost"),
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  std::vector<int> statuses;
  for (const auto& [from, to] : step_spans(o, "request")) {
    for (std::size_t i = from; i < to; ++i) {
      if (o.lines[i].value("event", "") == "web_resource_requested") {
        statuses.push_back(o.lines[i].value("status", 0));
        if (statuses.size() == 1) {
          EXPECT_EQ(json::parse(o.lines[i].value("body", ""), nullptr, false),
                    json({{"result", "1.2.1"}}));
        }
      }
    }
  }
  // The cross-origin call without its body is refused as the channel says (400), not run.
  EXPECT_EQ(statuses, (std::vector<int>{200, 400})) << o.dump();
}

constexpr std::string_view frame_text = platform::texts::reload_page;

// A frame's process dies (a payment frame): the page and the sale on it stay in view, with a
// notice above it whose button reloads the page; nothing reloads by itself. Other helper
// processes come back by themselves and are left alone.
TEST(scenario, a_crashed_frame_is_told_never_reloaded_by_itself) {
  json frame = fail("frame_render_exited");
  frame["frames"] = {{{"name", "payment"}, {"source", "https://pay.example/checkout"}}};
  const outcome o = play({
      navigate(store_page, false),
      {{"step", "route"}, {"uri", routed_page}},
      fail("gpu"),
      fail("utility"),
      frame,
      look(),
      {{"step", "click"}, {"text", std::string(frame_text)}},
      look(),
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  const std::size_t crashed = o.find_step("fail");
  const std::size_t clicked = o.find_step("click");
  ASSERT_LT(clicked, o.lines.size()) << o.dump();
  EXPECT_EQ(navigations_between(o, crashed, clicked), std::vector<std::string>{}) << o.dump();
  EXPECT_EQ(navigations_after(o, clicked), std::vector<std::string>{std::string(routed_page)})
      << o.dump();
  const auto seen = looks(o);
  ASSERT_EQ(seen.size(), 2u) << o.dump();
  EXPECT_EQ(buttons_reading(seen[0], frame_text), 1u) << seen[0].dump();
  EXPECT_EQ(buttons_reading(seen[1], frame_text), 0u) << seen[1].dump();
  // The page stays visible below the notice: the view was never hidden for it.
  for (std::size_t i = crashed; i < clicked; ++i) {
    const auto& line = o.lines[i];
    if (line.value("call", "") == "put_is_visible") {
      EXPECT_TRUE(line["value"].get<bool>()) << line.dump();
    }
  }
}

// The browser dies while a controller is being made, and later the old browser holds the
// profile folder for a while: the program recovers as from any browser exit, and asks for a new
// environment only once the old browser has let the folder go.
TEST(scenario, a_browser_exit_during_creation_and_a_busy_folder_are_waited_out) {
  json busy = fail("browser_exited");
  busy["profile_busy_ms"] = 1500;
  json during = fail("browser_exited");
  during["during"] = "controller_creation";
  const outcome o = play({
      navigate(store_page, false),
      during,
      busy,
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  // One failed controller (E_ABORT), then a good one; no environment was refused.
  std::vector<long> controllers;
  for (const auto& line : o.events("controller_completed")) controllers.push_back(line["hresult"]);
  EXPECT_EQ(controllers, (std::vector<long>{0, static_cast<long>(E_ABORT), 0})) << o.dump();
  for (const auto& line : o.events("environment_completed")) {
    EXPECT_EQ(line["hresult"], 0) << o.dump();
  }
  // Each new environment is asked for from the old browser's BrowserProcessExited (the event's
  // line follows what its handlers did).
  const auto environments = o.calls("create_environment");
  ASSERT_EQ(environments.size(), 3u) << o.dump();
  std::size_t from = o.find_step("fail");
  for (int i = 0; i < 2; ++i) {
    const std::size_t asked = o.find_call("create_environment", from);
    ASSERT_LT(asked + 1, o.lines.size()) << o.dump();
    EXPECT_EQ(o.lines[asked + 1].value("event", ""), "browser_process_exited") << o.dump();
    from = asked + 1;
  }
  const auto back = o.find_call("navigate", o.find_step("fail"));
  ASSERT_LT(back, o.lines.size()) << o.dump();
  EXPECT_EQ(o.lines[back]["uri"], store_page);
}

// Minimized, the view is hidden (put_IsVisible) rather than sized to nothing, and shown again
// when the window comes back; under a notice the keys go to its button, where Tab keeps them and
// Enter presses it; a pop-up request still waiting when the window goes is refused, its deferral
// completed.
TEST(scenario, the_window_hides_its_view_and_keeps_keys_under_a_notice) {
  const outcome o = play({
      navigate(store_page, false),
      {{"step", "minimize"}},
      {{"step", "second_copy"}},  // brings the window back
      network_error(COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID),  // a notice
      {{"step", "key"}, {"vk", VK_TAB}},
      {{"step", "key"}, {"vk", VK_RETURN}},
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  const std::size_t minimized = o.find_step("minimize");
  const std::size_t back = o.find_step("second_copy");
  std::vector<bool> shown;
  for (std::size_t i = minimized; i < o.find_step("network_error"); ++i) {
    const auto& line = o.lines[i];
    if (line.value("call", "") == "put_is_visible") shown.push_back(line["value"]);
    if (line.value("call", "") == "put_bounds" && i < back) {
      EXPECT_NE(rect_size(line["bounds"]), json::array({0, 0})) << line.dump();
    }
  }
  EXPECT_EQ(shown, (std::vector<bool>{false, true})) << o.dump();
  const auto keys = o.events("key");
  ASSERT_EQ(keys.size(), 2u) << o.dump();
  for (const auto& key : keys) {
    EXPECT_EQ(key["to_class"], "Button") << key.dump();
    EXPECT_EQ(key["to_text"], std::string(retry_text)) << key.dump();
  }
  // Enter pressed the retry: the start page.
  const std::size_t enter =
      o.find([](const json& l) { return l.value("event", "") == "key" && l["vk"] == VK_RETURN; });
  EXPECT_EQ(navigations_after(o, enter), std::vector<std::string>{std::string(start_page)})
      << o.dump();
}

// The runtime calls the program's own loads user-initiated; they are no act of the merchant's,
// so they give the start page no second answer: a store that fails again, long after the start
// page sent the window back and with no act of the merchant's since, holds on the notice.
TEST(scenario, the_programs_own_loads_are_no_act_of_the_merchant) {
  const outcome o = play(
      {
          navigate(store_page, false),
          with(navigate("https://kasbelo.dz/orders", true), "held", true),  // the merchant
          network_error(),                                                  // → the start page
          navigate(store_page, false),  // its way back: the program loads the failed page
          {{"step", "wait_ms"}, {"ms", 10500}},
          network_error(),  // fails again, nobody having done anything: hold
          {{"step", "close"}},
      },
      40s);
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  const auto failures = step_spans(o, "network_error");
  ASSERT_EQ(failures.size(), 2u) << o.dump();
  EXPECT_EQ(navigations_between(o, failures[0].first, failures[0].second),
            std::vector<std::string>{std::string(start_page)})
      << o.dump();
  EXPECT_EQ(navigations_between(o, failures[1].first, failures[1].second),
            std::vector<std::string>{"about:blank"})
      << o.dump();
}

constexpr std::string_view close_anyway_text = platform::texts::close_anyway;

// A close while a download runs (DownloadStarting reported it, and it has not ended) asks the
// merchant: "wait" keeps the window, which closes by itself once the download has ended, "close
// anyway" cancels it first; a download that has ended holds nothing.
TEST(scenario, a_running_download_keeps_the_window_until_it_ends_or_the_merchant_cancels_it) {
  constexpr std::string_view file = "https://kasbelo.dz/sales/42/export.csv";
  const json running = {
      {"step", "download"}, {"uri", file}, {"user", true}, {"bytes", 4096}, {"held", true}};
  const struct {
    const char* name;
    std::vector<json> steps;
    std::vector<std::size_t> questions;  // at each look: 1 while the question shows
    const char* download_ends;           // "completed", or "interrupted" by the merchant's cancel
  } rows[] = {
      {"wait",
       {running,
        {{"step", "close"}},
        settle(),
        look(),
        {{"step", "click"}, {"text", wait_text}},
        look(),
        {{"step", "download_finish"}}},
       {1, 0},
       "completed"},
      {"close anyway",
       {running,
        {{"step", "close"}},
        settle(),
        look(),
        {{"step", "click"}, {"text", close_anyway_text}}},
       {1},
       "interrupted"},
      {"ended before the close",
       {with(running, "held", false), {{"step", "close"}}},
       {},
       "completed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<json> scenario{navigate(store_page, false)};
    scenario.insert(scenario.end(), row.steps.begin(), row.steps.end());
    const outcome o = play(scenario);
    ASSERT_FALSE(o.timed_out) << o.dump();
    EXPECT_EQ(o.status, 0u) << o.dump();
    expect_clean_end(o);

    const auto started = o.events("download_starting");
    ASSERT_EQ(started.size(), 1u) << o.dump();
    EXPECT_EQ(started[0]["handlers"], 1) << "the program does not follow downloads";
    EXPECT_TRUE(started[0]["runtime_download_list"]) << "the runtime's own list shows it";
    const auto ended = o.events("download_state_changed");
    ASSERT_EQ(ended.size(), 1u) << o.dump();
    EXPECT_EQ(ended[0]["state"], row.download_ends) << o.dump();
    const bool cancelled = std::string_view(row.download_ends) == "interrupted";
    EXPECT_EQ(ended[0]["interrupt_reason"],
              cancelled ? COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED
                        : COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE);
    EXPECT_EQ(o.calls("cancel_download").size(), cancelled ? 1u : 0u) << o.dump();
    // The web view closes once, after the download ended or the program cancelled it.
    ASSERT_EQ(o.calls("close").size(), 1u) << o.dump();
    const std::size_t closed = o.find_call("close");
    EXPECT_LT(cancelled ? o.find_call("cancel_download") : o.find_event("download_state_changed"),
              closed)
        << o.dump();

    const auto seen = looks(o);
    ASSERT_EQ(seen.size(), row.questions.size()) << o.dump();
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].size(), 1u) << "a dialog over the window\n" << seen[i].dump();
      EXPECT_EQ(buttons_reading(seen[i], wait_text), row.questions[i]) << seen[i].dump();
      EXPECT_EQ(buttons_reading(seen[i], close_anyway_text), row.questions[i]) << seen[i].dump();
      const auto& shown = seen[i][0]["children"];
      EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                              [](const json& child) {
                                return child["text"].get<std::string>().starts_with(
                                    platform::texts::download_running_at_close);
                              }),
                static_cast<long>(row.questions[i]))
          << seen[i].dump();
    }
  }
}

// Under the hung page's notice the keyboard focus is on its button, where the web view sees no
// key: F5 there reloads the page all the same, in a new web view on the page the merchant was.
TEST(scenario, f5_on_the_hung_page_notice_reloads) {
  const outcome o = play({
      navigate(store_page, false),
      {{"step", "route"}, {"uri", routed_page}},
      hang(),
      settle(),
      {{"step", "key"}, {"vk", VK_F5}},
      settle(),
      look(),
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  const auto keys = o.events("key");
  ASSERT_EQ(keys.size(), 1u) << o.dump();
  EXPECT_EQ(keys[0]["to_class"], "Button") << keys[0].dump();
  EXPECT_EQ(navigations_between(o, o.find_step("key"), o.find_step("look")),
            std::vector<std::string>{std::string(routed_page)})
      << o.dump();
  EXPECT_EQ(o.calls("create_controller").size(), 2u) << o.dump();
  const auto seen = looks(o);
  ASSERT_EQ(seen.size(), 1u) << o.dump();
  EXPECT_EQ(buttons_reading(seen[0], reload_text), 0u) << seen[0].dump();
}

}  // namespace

namespace printing {

json print(bool pressed = false) { return {{"step", "print"}, {"user", pressed}}; }
json print_in_frame() { return {{"step", "print"}, {"frame", true}}; }
constexpr std::string_view receipt_printer = "Receipts-80";

// The profile's file of chosen printers, kept for the store (or removed with no printer).
void choose_printer(std::optional<std::string_view> printer) {
  const std::filesystem::path file =
      std::filesystem::path(to_utf16(local_app_data())) / L"dz.kasbelo.store" / L"printing.json";
  std::filesystem::remove(file);
  if (!printer) return;
  std::filesystem::create_directories(file.parent_path());
  platform::detail::print_choice choice;
  choice.printer = std::string(*printer);
  choice.paper = "roll-80";
  choice.paper_width_mm = 80;
  choice.paper_height_mm = 200;
  choice.margin_top_mm = choice.margin_bottom_mm = 2;
  choice.margin_left_mm = choice.margin_right_mm = 3;
  choice.copies = 2;
  ASSERT_TRUE(platform::detail::print_choices(file).keep("https://kasbelo.dz", choice));
}

// Whether some window of a look shows a child reading `text`.
bool shows_text(const json& windows, std::string_view text) {
  for (const auto& window : windows) {
    for (const auto& child : window["children"]) {
      if (child["text"] == text) return true;
    }
  }
  return false;
}

// Before a printer is kept, the store's print() shows the runtime's dialog: once per page load
// on its own, again after a press of the merchant's; nothing prints without it.
TEST(scenario, the_store_prints_through_the_dialog_until_a_printer_is_kept) {
  choose_printer(std::nullopt);
  const outcome o = play({
      navigate(store_page, false),
      print(),
      print(),           // on its own again: refused, no second dialog
      print(true),       // after a press: the merchant's
      print_in_frame(),  // a frame's receipt: the runtime's own print
      {{"step", "close"}},
  });
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  // The page's print() is forwarded from its first document on.
  EXPECT_LT(o.find_call("add_script_to_execute_on_document_created"), o.find_call("navigate"))
      << o.dump();
  const auto spans = step_spans(o, "print");
  ASSERT_EQ(spans.size(), 4u) << o.dump();
  const auto dialogs_in = [&](std::pair<std::size_t, std::size_t> span) {
    std::size_t n = 0;
    for (std::size_t i = span.first; i < span.second; ++i) {
      n += o.lines[i].value("call", "") == "show_print_ui";
    }
    return n;
  };
  EXPECT_EQ(dialogs_in(spans[0]), 1u) << o.dump();
  EXPECT_EQ(dialogs_in(spans[1]), 0u) << o.dump();
  EXPECT_EQ(dialogs_in(spans[2]), 1u) << o.dump();
  EXPECT_EQ(dialogs_in(spans[3]), 0u) << o.dump();
  const auto frame_dialogs = o.events("print_dialog");
  ASSERT_FALSE(frame_dialogs.empty()) << o.dump();
  EXPECT_EQ(frame_dialogs.back()["by"], "frame") << o.dump();
  EXPECT_TRUE(o.calls("print_async").empty()) << o.dump();
}

// Once a printer is kept for the store, its print() goes straight to it with the kept settings,
// and says so; a second one within the second is refused with one bar. Another origin's page
// and a frame never print without the dialog.
TEST(scenario, a_kept_printer_takes_the_stores_receipts_and_nothing_else) {
  choose_printer(receipt_printer);
  const outcome o = play({
      {{"options", {{"printers", {receipt_printer}}}}},
      navigate(store_page, false),
      print(),
      settle(),
      look(),
      print(),  // within the second: refused, told once
      print(),
      settle(),
      look(),
      print_in_frame(),
      navigate("https://example.com/shop", true),
      print(),
      {{"step", "close"}},
  });
  choose_printer(std::nullopt);
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);

  const auto prints = o.calls("print_async");
  ASSERT_EQ(prints.size(), 1u) << o.dump();
  const json& settings = prints[0]["settings"];
  EXPECT_EQ(settings["printer_name"], receipt_printer);
  EXPECT_EQ(settings["copies"], 2);
  EXPECT_NEAR(settings["page_width"].get<double>(), 80 / 25.4, 1e-6);
  EXPECT_NEAR(settings["page_height"].get<double>(), 200 / 25.4, 1e-6);
  EXPECT_NEAR(settings["margins"][1].get<double>(), 3 / 25.4, 1e-6);
  EXPECT_NEAR(settings["scale_factor"].get<double>(), 1.0, 1e-9);
  EXPECT_EQ(settings["header_and_footer"], false);
  const auto completed = o.events("print_completed");
  ASSERT_EQ(completed.size(), 1u) << o.dump();
  EXPECT_EQ(completed[0]["status"], "succeeded");

  const auto seen = looks(o);
  ASSERT_EQ(seen.size(), 2u) << o.dump();
  EXPECT_TRUE(
      shows_text(seen[0], platform::texts::with_name(platform::texts::printed_on, receipt_printer)))
      << seen[0].dump();
  EXPECT_TRUE(shows_text(seen[1], platform::texts::print_too_often)) << seen[1].dump();

  // The frame's and the other origin's prints: the dialog, never the printer.
  const auto dialogs = o.events("print_dialog");
  ASSERT_EQ(dialogs.size(), 2u) << o.dump();
  EXPECT_EQ(dialogs[0]["by"], "frame");
  EXPECT_EQ(dialogs[1]["by"], "show_print_ui");
  EXPECT_GT(o.find_call("show_print_ui"), o.find_step("navigate")) << o.dump();
}

// A kept printer that is gone, or that fails the job, or a print asked while the last one still
// runs: the merchant is told at once, with the dialog a press away, and the keys go back to the
// page.
TEST(scenario, a_failed_direct_print_shows_the_bar_with_the_dialog) {
  struct failure {
    const char* name;
    json options;
    std::vector<json> steps;
    const char* status;
  };
  const json printers = {receipt_printer};
  const failure cases[] = {
      {"printer gone", {{"printers", {"Another"}}}, {print()}, "printer_unavailable"},
      {"printer fails",
       {{"printers", printers}, {"failing_printers", printers}},
       {print()},
       "other_error"},
      {"print still running",
       {{"printers", printers}, {"print_ms", 3000}},
       {print(), {{"step", "wait_ms"}, {"ms", 1100}}, print()},
       "other_error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    choose_printer(receipt_printer);
    std::vector<json> scenario = {{{"options", c.options}}, navigate(store_page, false)};
    scenario.insert(scenario.end(), c.steps.begin(), c.steps.end());
    scenario.push_back(settle());
    scenario.push_back(look());
    scenario.push_back({{"step", "click"}, {"text", platform::texts::print_with_dialog}});
    scenario.push_back({{"step", "close"}});
    const outcome o = play(scenario);
    choose_printer(std::nullopt);
    ASSERT_FALSE(o.timed_out) << o.dump();
    EXPECT_EQ(o.status, 0u) << o.dump();
    expect_clean_end(o);
    const std::size_t failed = o.find([&](const json& l) {
      return l.value("event", "") == "print_completed" && l["status"] == c.status;
    });
    ASSERT_LT(failed, o.lines.size()) << o.dump();
    // The keys go back to the page from the failed print's completion (written after it).
    const std::size_t last_print = step_spans(o, "print").back().first;
    EXPECT_LT(o.find_call("move_focus", last_print), failed) << o.dump();
    const auto seen = looks(o);
    ASSERT_EQ(seen.size(), 1u) << o.dump();
    EXPECT_TRUE(shows_text(
        seen[0], platform::texts::with_name(platform::texts::print_failed, receipt_printer)))
        << seen[0].dump();
    EXPECT_EQ(buttons_reading(seen[0], platform::texts::print_with_dialog), 1u) << seen[0].dump();
    EXPECT_GT(o.find_call("show_print_ui"), o.find_step("click")) << o.dump();
    EXPECT_LT(o.find_call("show_print_ui"), o.lines.size()) << o.dump();
  }
}

// An 80 mm receipt roll, 200 mm a page, with 3 mm it cannot print on at each edge (lengths in
// points): the least a PostScript printer description says.
constexpr char receipt_roll_ppd[] = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "RECEIPT.PPD"
*Manufacturer: "Kasbelo"
*Product: "(Receipts)"
*ModelName: "Receipt roll 80"
*ShortNickName: "Receipt roll 80"
*NickName: "Receipt roll 80"
*PSVersion: "(3010) 0"
*OpenUI *PageSize: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Roll80
*PageSize Roll80/80 mm roll: "<</PageSize[226.77 566.93]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: Roll80
*PageRegion Roll80/80 mm roll: "<</PageSize[226.77 566.93]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: Roll80
*ImageableArea Roll80/80 mm roll: "8.50 8.50 218.27 558.43"
*DefaultPaperDimension: Roll80
*PaperDimension Roll80/80 mm roll: "226.77 566.93"
)ppd";

// The receipt printer installed and made the user's default printer for as long as it lives, the
// way a driver's installer does (AddPrinterDriverEx, AddPrinter, and the per-user "Device" value
// that GetDefaultPrinter reads); Wine's PostScript driver answers for it. Removed afterwards.
class default_receipt_printer {
 public:
  default_receipt_printer() {
    remove();  // what a run that ended half way left
    std::wstring folder(MAX_PATH, L'\0');
    DWORD size = 0;
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder.data()),
                                    static_cast<DWORD>(folder.size() * sizeof(wchar_t)), &size)) {
      ADD_FAILURE() << "no printer driver folder: " << GetLastError();
      return;
    }
    folder.resize(wcslen(folder.c_str()));
    m_description = folder + L"\\kasbelo-receipt-80.ppd";
    std::ofstream(std::filesystem::path(m_description), std::ios::binary) << receipt_roll_ppd;
    const std::wstring name = to_utf16(receipt_printer);
    std::wstring wine_driver = L"wineps.drv", raw = L"RAW", port = L"FILE:",
                 processor = L"WinPrint";
    DRIVER_INFO_3W driver{};
    driver.cVersion = 3;
    driver.pName = const_cast<LPWSTR>(name.c_str());
    driver.pDriverPath = wine_driver.data();
    driver.pConfigFile = wine_driver.data();
    driver.pDataFile = m_description.data();
    driver.pDefaultDataType = raw.data();
    if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&driver), 0)) {
      ADD_FAILURE() << "cannot add the receipt printer's driver: " << GetLastError();
      return;
    }
    PRINTER_INFO_2W printer{};
    printer.pPrinterName = const_cast<LPWSTR>(name.c_str());
    printer.pPortName = port.data();
    printer.pDriverName = const_cast<LPWSTR>(name.c_str());
    printer.pPrintProcessor = processor.data();
    printer.pDatatype = raw.data();
    HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&printer));
    if (!added) {
      ADD_FAILURE() << "cannot add the receipt printer: " << GetLastError();
      return;
    }
    ClosePrinter(added);
    const std::wstring device = name + L",winspool," + port;
    const LSTATUS set =
        RegSetKeyValueW(HKEY_CURRENT_USER, device_key, L"Device", REG_SZ, device.c_str(),
                        static_cast<DWORD>((device.size() + 1) * sizeof(wchar_t)));
    EXPECT_EQ(set, ERROR_SUCCESS) << "cannot make the receipt printer the default one";
  }
  ~default_receipt_printer() { remove(); }
  default_receipt_printer(const default_receipt_printer&) = delete;
  default_receipt_printer& operator=(const default_receipt_printer&) = delete;

 private:
  void remove() {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, device_key, L"Device");
    HANDLE printer = nullptr;
    std::wstring name = to_utf16(receipt_printer);
    if (OpenPrinterW(name.data(), &printer, nullptr)) {
      DeletePrinter(printer);
      ClosePrinter(printer);
    }
    DeletePrinterDriverW(nullptr, nullptr, name.data());
    if (!m_description.empty()) DeleteFileW(m_description.c_str());
  }

  static constexpr wchar_t device_key[] =
      L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
  std::wstring m_description;
};

// The first print of the store shows the dialog, then the bar offers the default printer: "yes"
// keeps it, with its paper, and the next receipt goes straight to it; "no" keeps nothing and the
// next receipt shows the dialog again.
TEST(scenario, the_offer_after_the_dialog_keeps_the_default_printer_or_nothing) {
  const default_receipt_printer installed;
  if (::testing::Test::HasFailure()) return;
  const std::filesystem::path kept_file =
      std::filesystem::path(to_utf16(local_app_data())) / L"dz.kasbelo.store" / L"printing.json";
  const std::string offer =
      platform::texts::with_name(platform::texts::print_directly_offer, receipt_printer);
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "yes" : "no");
    choose_printer(std::nullopt);
    const outcome o = play({
        {{"options", {{"printers", {receipt_printer}}}}},
        navigate(store_page, false),
        print(),
        settle(),
        look(),
        {{"step", "close_print_dialog"}},
        {{"step", "click"}, {"text", accepted ? platform::texts::yes : platform::texts::no}},
        wait_for_next_gesture(),
        print(true),
        settle(),
        {{"step", "close"}},
    });
    const auto kept = platform::detail::print_choices(kept_file).for_origin("https://kasbelo.dz");
    choose_printer(std::nullopt);
    ASSERT_FALSE(o.timed_out) << o.dump();
    EXPECT_EQ(o.status, 0u) << o.dump();
    expect_clean_end(o);
    const auto seen = looks(o);
    ASSERT_EQ(seen.size(), 1u) << o.dump();
    EXPECT_TRUE(shows_text(seen[0], offer)) << seen[0].dump();
    EXPECT_EQ(buttons_reading(seen[0], platform::texts::yes), 1u) << seen[0].dump();
    EXPECT_TRUE(o.events("click_missed").empty()) << o.dump();
    const auto spans = step_spans(o, "print");
    ASSERT_EQ(spans.size(), 2u) << o.dump();
    EXPECT_LT(o.find_call("show_print_ui", spans[0].first), spans[0].second) << o.dump();
    const auto prints = o.calls("print_async");
    if (accepted) {
      ASSERT_TRUE(kept.has_value()) << o.dump();
      EXPECT_EQ(kept->printer, receipt_printer);
      EXPECT_NEAR(kept->paper_width_mm, 80, 0.5);
      EXPECT_NEAR(kept->paper_height_mm, 200, 0.5);
      EXPECT_NEAR(kept->margin_left_mm, 3, 0.5);
      ASSERT_EQ(prints.size(), 1u) << o.dump();
      EXPECT_GT(o.find_call("print_async"), spans[1].first) << o.dump();
      EXPECT_EQ(prints[0]["settings"]["printer_name"], receipt_printer) << o.dump();
      EXPECT_NEAR(prints[0]["settings"]["page_width"].get<double>(), 80 / 25.4, 0.02);
    } else {
      EXPECT_FALSE(kept.has_value()) << o.dump();
      EXPECT_TRUE(prints.empty()) << o.dump();
      EXPECT_LT(o.find_call("show_print_ui", spans[1].first), spans[1].second) << o.dump();
    }
  }
}

// While a printer is kept, the store page's menu offers to stop printing directly; choosing it
// forgets the printer: the menu no longer offers it and the next receipt shows the dialog.
TEST(scenario, the_page_menu_stops_printing_directly) {
  choose_printer(receipt_printer);
  const std::string stop(platform::texts::stop_printing_directly);
  const outcome o = play({
      {{"options", {{"printers", {receipt_printer}}}}},
      navigate(store_page, false),
      {{"step", "context_menu"}, {"choose", stop}},
      settle(),
      {{"step", "context_menu"}},
      print(),
      settle(),
      {{"step", "close"}},
  });
  const std::filesystem::path kept_file =
      std::filesystem::path(to_utf16(local_app_data())) / L"dz.kasbelo.store" / L"printing.json";
  const auto kept = platform::detail::print_choices(kept_file).for_origin("https://kasbelo.dz");
  choose_printer(std::nullopt);
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  const auto menus = o.events("context_menu");
  ASSERT_EQ(menus.size(), 2u) << o.dump();
  const auto offers_stop = [&](const json& menu) {
    return std::count(menu["items"].begin(), menu["items"].end(), stop);
  };
  EXPECT_EQ(offers_stop(menus[0]), 1) << menus[0].dump();
  EXPECT_EQ(menus[0]["items"].front(), "Back") << "the runtime's own items stay first";
  EXPECT_EQ(offers_stop(menus[1]), 0) << menus[1].dump();
  const auto chosen = o.events("context_menu_chosen");
  ASSERT_EQ(chosen.size(), 1u) << o.dump();
  EXPECT_EQ(chosen[0]["handlers"], 1) << o.dump();
  EXPECT_FALSE(kept.has_value()) << o.dump();
  EXPECT_TRUE(o.calls("print_async").empty()) << o.dump();
  EXPECT_LT(o.find_call("show_print_ui", step_spans(o, "print").front().first), o.lines.size())
      << o.dump();
}

// A frame of the page loads `uri`, whose document is `html`, asking for paper of `page_mm`.
json frame_with(std::string_view uri, const std::string& html,
                std::optional<std::pair<double, double>> page_mm = std::nullopt) {
  json step = {{"step", "frame"}, {"uri", uri}, {"html", html}};
  if (page_mm) step["page_mm"] = {page_mm->first, page_mm->second};
  return step;
}

constexpr char frame_receipt[] =
    "<!DOCTYPE html><html><head><style>@page { size: 58mm 120mm }</style></head>"
    "<body><p>Receipt 42</p></body></html>";

// Once a printer is kept, a receipt printed from a store frame prints alone, directly, on the
// paper its @page asks for: from a web view of the program's that is never shown, runs no script
// and is closed afterwards. A frame of another origin gets its own dialog, never the printer.
TEST(scenario, a_store_frames_receipt_prints_alone_and_directly_and_no_other_frame_does) {
  choose_printer(receipt_printer);
  const outcome o = play({
      {{"options", {{"printers", {receipt_printer}}}}},
      navigate(store_page, false),
      frame_with("https://kasbelo.dz/receipts/42", frame_receipt, std::make_pair(58.0, 120.0)),
      print_in_frame(),
      settle(),
      look(),
      {{"step", "wait_ms"}, {"ms", 1100}},
      frame_with("https://ads.example.com/banner", "<p>Buy now</p>"),
      print_in_frame(),
      {{"step", "close_print_dialog"}},
      {{"step", "close"}},
  });
  choose_printer(std::nullopt);
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);

  // The frame's document alone, on the kept printer with its settings and the frame's paper.
  const auto prints = o.calls("print_async");
  ASSERT_EQ(prints.size(), 1u) << o.dump();
  const std::string printed = prints[0].value("html", "");
  EXPECT_NE(printed.find("Receipt 42"), std::string::npos) << prints[0].dump();
  EXPECT_EQ(prints[0]["source"], "about:blank") << prints[0].dump();
  const json& settings = prints[0]["settings"];
  EXPECT_EQ(settings["printer_name"], receipt_printer);
  EXPECT_EQ(settings["copies"], 2);
  EXPECT_NEAR(settings["page_width"].get<double>(), 58 / 25.4, 1e-6);
  EXPECT_NEAR(settings["page_height"].get<double>(), 120 / 25.4, 1e-6);
  EXPECT_NEAR(settings["margins"][1].get<double>(), 3 / 25.4, 1e-6);
  const auto completed = o.events("print_completed");
  ASSERT_EQ(completed.size(), 1u) << o.dump();
  EXPECT_EQ(completed[0]["status"], "succeeded");

  // A second web view that shows nothing and runs no script, loaded from the handed document
  // and closed once printed.
  // (Made from the frame's message handler, so before the message's line.)
  const std::size_t made = o.find_call("create_controller", o.find_step("print"));
  ASSERT_LT(made, o.lines.size()) << o.dump();
  EXPECT_LT(o.find_call("put_is_visible", made), o.find_call("navigate_to_string", made));
  const std::size_t scripts_off = o.find(
      [&](const json& l) {
        return l.value("call", "") == "settings" && l["name"] == "IsScriptEnabled" &&
               l["value"] == false;
      },
      made);
  EXPECT_LT(scripts_off, o.find_call("navigate_to_string", made)) << o.dump();
  EXPECT_FALSE(o.lines[o.find_call("put_is_visible", made)]["value"].get<bool>()) << o.dump();
  EXPECT_GT(o.find_call("close", o.find_event("print_completed")), o.find_event("print_completed"));
  EXPECT_LT(o.find_call("close", o.find_event("print_completed")), o.find_step("close"))
      << "the hidden view is closed once printed: " << o.dump();
  EXPECT_EQ(o.find_call("show_print_ui"), o.lines.size()) << o.dump();
  const auto seen = looks(o);
  ASSERT_EQ(seen.size(), 1u) << o.dump();
  EXPECT_TRUE(
      shows_text(seen[0], platform::texts::with_name(platform::texts::printed_on, receipt_printer)))
      << seen[0].dump();

  // The other origin's frame: told to print itself, which is the runtime's dialog on the frame.
  const auto dialogs = o.events("print_dialog");
  ASSERT_EQ(dialogs.size(), 1u) << o.dump();
  EXPECT_EQ(dialogs[0]["by"], "frame");
  const auto answers = o.calls("frame_post_web_message");
  ASSERT_EQ(answers.size(), 1u) << o.dump();
  EXPECT_EQ(answers[0]["message"]["kasbelo"], "print-dialog");
  EXPECT_EQ(o.calls("create_controller").size(), 2u) << o.dump();
}

// A store frame's receipt goes to the frame's own dialog (never the printer, never the page's
// dialog, which would print the page around it) before a printer is kept, and with one kept when
// its document is more than the hidden web view can load (NavigateToString's 2 MB).
TEST(scenario,
     a_store_frames_receipt_prints_through_its_own_dialog_without_a_printer_or_over_2_mb) {
  struct frame_case {
    const char* name;
    bool chosen;
    std::string html;
  };
  const frame_case cases[] = {
      {"no printer kept yet", false, frame_receipt},
      {"a document over 2 MB", true,
       "<html><body><p>" + std::string(std::size_t{2} * 1024 * 1024 + 10, 'x') +
           "</p></body></html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    choose_printer(c.chosen ? std::optional<std::string_view>(receipt_printer) : std::nullopt);
    const outcome o = play({
        {{"options", {{"printers", {receipt_printer}}}}},
        navigate(store_page, false),
        frame_with("https://kasbelo.dz/receipts/42", c.html),
        print_in_frame(),
        {{"step", "close_print_dialog"}},
        {{"step", "close"}},
    });
    choose_printer(std::nullopt);
    ASSERT_FALSE(o.timed_out) << o.dump();
    EXPECT_EQ(o.status, 0u) << o.dump();
    expect_clean_end(o);
    const auto dialogs = o.events("print_dialog");
    ASSERT_EQ(dialogs.size(), 1u) << o.dump();
    EXPECT_EQ(dialogs[0]["by"], "frame");
    EXPECT_TRUE(o.calls("print_async").empty()) << o.dump();
    EXPECT_TRUE(o.calls("show_print_ui").empty()) << o.dump();
    EXPECT_TRUE(o.calls("navigate_to_string").empty()) << o.dump();
    EXPECT_EQ(o.calls("create_controller").size(), 1u) << o.dump();
  }
}

// A store frame's direct print that fails (its printer fails the job) shows the same bar as the
// page's; its button prints the frame through the frame's own dialog, and the hidden web view is
// closed all the same.
TEST(scenario, a_store_frames_failed_direct_print_shows_the_bar_and_the_frames_dialog) {
  choose_printer(receipt_printer);
  const json printers = {receipt_printer};
  const outcome o = play({
      {{"options", {{"printers", printers}, {"failing_printers", printers}}}},
      navigate(store_page, false),
      frame_with("https://kasbelo.dz/receipts/42", frame_receipt),
      print_in_frame(),
      settle(),
      look(),
      {{"step", "click"}, {"text", platform::texts::print_with_dialog}},
      {{"step", "close"}},
  });
  choose_printer(std::nullopt);
  ASSERT_FALSE(o.timed_out) << o.dump();
  EXPECT_EQ(o.status, 0u) << o.dump();
  expect_clean_end(o);
  const std::size_t failed = o.find([](const json& l) {
    return l.value("event", "") == "print_completed" && l["status"] == "other_error";
  });
  ASSERT_LT(failed, o.lines.size()) << o.dump();
  EXPECT_LT(o.find_call("close", failed), o.find_step("click")) << o.dump();
  const auto seen = looks(o);
  ASSERT_EQ(seen.size(), 1u) << o.dump();
  EXPECT_TRUE(shows_text(
      seen[0], platform::texts::with_name(platform::texts::print_failed, receipt_printer)))
      << seen[0].dump();
  const auto dialogs = o.events("print_dialog");
  ASSERT_EQ(dialogs.size(), 1u) << o.dump();
  EXPECT_EQ(dialogs[0]["by"], "frame");
  EXPECT_GT(o.find_event("print_dialog"), o.find_step("click")) << o.dump();
}

}  // namespace printing
