// SPDX-License-Identifier: MIT
// The table of behaviours (behaviours.json) as each backend's driver reads it: one row by name,
// with what that backend is expected to show once the row's declared differences apply.
#pragma once

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kasbelo::behaviour {

struct action {
  std::string kind;      // link, pop_up, failed_load, notice_retry, channel, close, window_call
  std::string uri;       // absolute, or a path of the store (starts with '/')
  bool clicked = false;  // the merchant's click; otherwise the page's own script
  int count = 1;         // pop-ups asked for by the one gesture
  // failed_load: how the store page's load ends: refused (nothing listens), certificate (one the
  // system does not trust), stopped (the page calls window.stop()), download (the answer is a file)
  std::string failure;
  // channel: who calls the native channel (app/version): start_page (the application's own
  // page, in the main window) or store_page
  std::string caller;
  // close: the store page guards against leaving, and the merchant answers "stay" or "leave"
  std::string guard;
  bool pop_up_open = false;  // close: a pop-up of the store's is open (the click opened it)
  // window_call: the window switches the program is built with turned off (`visible`, …), the
  // native channel's window commands the start page calls in order, what the merchant does then
  // ("minimize", or nothing), and whether the program is started again afterwards.
  std::vector<std::string> window_off;
  std::vector<std::string> calls;
  std::string merchant;
  bool second_copy = false;
};

// What the display shows of the window once a window_call row has played; nullopt: not looked at.
struct window_look {
  std::optional<bool> shown, minimized, maximized, focused;
  std::optional<bool> offers_maximize;  // its frame has a maximize button
};

struct expectation {
  std::vector<std::string> hand_offs;  // what goes to the system, in order
  // What follows, if looked at: "stays" (the page the merchant had, with no notice over it),
  // "start_page" (the program loads it), "notice" (held on the notice, no start page first).
  std::string page;
  // After the notice's retry: "start_page" (which then goes to the store), or empty.
  std::string after_retry;
  // What the caller's call of the native channel got: "answered", "refused", or empty.
  std::string channel;
  int pop_ups = 0;                 // windows opened for the page
  bool runtime_asks = false;       // the engine's own question before another program
  std::optional<int> exit_status;  // the program ends, with this status
  bool asks_to_leave = false;      // close: the merchant is asked first
  // window_call: each call's result as JSON text ("true", "null"), "error" for a refused call.
  std::vector<std::string> answers;
  window_look window;
};

struct row {
  std::string name;
  action does;
  expectation expected;
  std::string difference_key;  // the backend's declared difference, if any
};

inline nlohmann::json read_table(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
}

// The row `name` as `backend` ("gtk", "win32") must show it; nullopt when there is none.
inline std::optional<row> find_row(const nlohmann::json& table, std::string_view name,
                                   std::string_view backend) {
  if (!table.is_object() || !table.contains("behaviours")) return std::nullopt;
  for (const auto& entry : table["behaviours"]) {
    if (entry.value("name", "") != name) continue;
    row out;
    out.name = std::string(name);
    const auto& a = entry["action"];
    out.does.kind = a.value("kind", "");
    out.does.uri = a.value("uri", "");
    out.does.clicked = a.value("gesture", "click") == "click";
    out.does.count = a.value("count", 1);
    out.does.failure = a.value("failure", "");
    out.does.caller = a.value("caller", "");
    out.does.guard = a.value("guard", "");
    out.does.pop_up_open = a.value("pop_up_open", false);
    if (a.contains("window")) {
      for (const auto& [setting, on] : a["window"].items()) {
        if (on == false) out.does.window_off.push_back(setting);
      }
    }
    out.does.calls = a.value("calls", std::vector<std::string>{});
    out.does.merchant = a.value("merchant", "");
    out.does.second_copy = a.value("second_copy", false);
    nlohmann::json expected = entry["expect"];
    for (const auto& difference : entry.value("differences", nlohmann::json::array())) {
      if (difference.value("backend", "") != backend) continue;
      expected.update(difference["expect"]);
      out.difference_key = difference.value("key", "");
    }
    out.expected.hand_offs = expected.value("hand_offs", std::vector<std::string>{});
    out.expected.page = expected.value("page", "");
    out.expected.after_retry = expected.value("after_retry", "");
    out.expected.channel = expected.value("channel", "");
    out.expected.pop_ups = expected.value("pop_ups", 0);
    out.expected.runtime_asks = expected.value("runtime_asks", false);
    out.expected.asks_to_leave = expected.value("asks_to_leave", false);
    if (expected.contains("exit_status"))
      out.expected.exit_status = expected["exit_status"].get<int>();
    out.expected.answers = expected.value("answers", std::vector<std::string>{});
    const auto state = [&](const char* key) -> std::optional<bool> {
      if (!expected.contains("window") || !expected["window"].contains(key)) return std::nullopt;
      return expected["window"][key].get<bool>();
    };
    out.expected.window = {state("shown"), state("minimized"), state("maximized"), state("focused"),
                           state("offers_maximize")};
    return out;
  }
  return std::nullopt;
}

}  // namespace kasbelo::behaviour
