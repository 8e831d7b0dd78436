// SPDX-License-Identifier: MIT
// Fuzzes the channel's request decoder and the commands behind it. The data is a request as
// "<method> <path>\n<body>", answered for the local page of `main`. What must hold:
// - the decoder refuses or returns lower-case names and an object of arguments;
// - every answer is a JSON object: {"result": …} with 200, {"error": "<text>"} otherwise, and a
//   status among 200, 400, 403, 500 and 501;
// - the same request from a store page is refused with 403.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/ipc_request.h"
#include "platform/ipc.h"

namespace {

void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "invariant broken: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

class fuzz_window final : public platform::window {
 public:
  fuzz_window() : window(main_entry()) {}

 private:
  static platform::window_entry main_entry() {
    platform::window_entry e;
    e.label = "main";
    return e;
  }
  bool is_visible_impl() const override { return true; }
  platform::result<void> unminimize_impl() override { return {}; }
  platform::result<void> set_focus_impl() override { return {}; }
  // A resizable frame, so that the settings decide whether it maximizes.
  platform::result<platform::window_state> read_state_impl() const override {
    platform::window_state s;
    s.is_resizable = true;
    return s;
  }
  platform::result<platform::screen_state> read_screen_impl() const override {
    platform::screen_state s;
    s.monitors.push_back({"m", {-10, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1});
    s.current = 0;
    return s;
  }
  platform::result<void> set_maximized_impl(bool) override { return {}; }
};

class fuzz_host final : public platform::ipc_host {
 public:
  platform::window* find_window(std::string_view label) override {
    return label == "main" ? &m_main : nullptr;
  }
  std::vector<std::string> window_labels() override { return {"main"}; }
  std::optional<std::string> base_folder_path(platform::base_folder which) override {
    if (which == platform::base_folder::temp) return std::nullopt;
    return "/home/u";
  }

 private:
  fuzz_window m_main;
};

// A few grants of each kind: commands that run, one without a use here.
constexpr platform::permission_grant grants[] = {
    {"app", "version", "main"},
    {"window", "title", "main"},
    {"window", "monitor_from_point", "main"},
    {"window", "toggle_maximize", "main"},
    {"path", "resolve_directory", "main"},
    {"path", "resolve", "main"},
    {"path", "normalize", "main"},
    {"path", "join", "main"},
    {"path", "dirname", "main"},
    {"path", "extname", "main"},
    {"path", "basename", "main"},
    {"path", "is_absolute", "main"},
    {"menu", "new", "m*"},
};

void check_answer(const platform::ipc_response& r, std::string_view input) {
  if (r.status != 200 && r.status != 400 && r.status != 403 && r.status != 500 && r.status != 501) {
    fail("unexpected status", input);
  }
  const auto body = nlohmann::json::parse(r.body, nullptr, false);
  if (!body.is_object() || body.size() != 1) fail("answer is not a one-member object", r.body);
  if (r.status == 200 ? !body.contains("result")
                      : !(body.contains("error") && body["error"].is_string())) {
    fail("answer does not match its status", r.body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return 0;
  const std::size_t newline = text.find('\n', space);
  const std::string_view method = text.substr(0, space);
  const std::string_view path = text.substr(
      space + 1, newline == std::string_view::npos ? std::string_view::npos : newline - space - 1);
  const std::string_view body =
      newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);

  if (auto call = platform::detail::decode_ipc_call(method, path, body)) {
    for (char c : call->group + call->command) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
        fail("decoded name outside [a-z0-9_]", text);
      }
    }
    if (!call->arguments.is_object()) fail("arguments are not an object", text);
  }

  platform::context ctx;
  ctx.config.version = "1.2.1";
  ctx.config.identifier = "dz.kasbelo.store";
  ctx.grants = grants;
  fuzz_host host;
  const std::string_view local = "kasbelo://localhost";
  check_answer(platform::answer_ipc_request(ctx, local, {method, path, local, "main", body}, host),
               text);
  const auto refused = platform::answer_ipc_request(
      ctx, local, {method, path, "https://kasbelo.dz", "main", body}, host);
  check_answer(refused, text);
  if (refused.status != 403) fail("a store page was not refused", text);
  return 0;
}
