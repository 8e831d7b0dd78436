// SPDX-License-Identifier: MIT
// An application with windows that answer from fixed values, for the channel's tests.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "manifest/manifest.h"
#include "platform/ipc.h"

namespace kasbelo::testing {

// Stands in for the application and its windows so that channel requests can be answered without a
// real engine. A test sets the public fields of a fake window, then call() builds a context and a
// request and hands them to answer_ipc_request together with the fake host. The host finds windows
// by label, and the windows answer from their fields. What comes back is reduced to a status,
// parsed JSON and whether the local page may read it.
class fake_window final : public platform::window {
 public:
  explicit fake_window(std::string label) : window(entry_labelled(std::move(label))) {}
  // A resizable frame: the settings decide whether it maximizes.
  platform::window_state state = resizable_frame();
  platform::screen_state screen;
  // Once set, state reads fail and the window reports itself invisible, but the host still lists
  // it and finds it by label.
  bool is_gone = false;

 private:
  static platform::window_state resizable_frame() {
    platform::window_state s;
    s.is_resizable = true;
    return s;
  }
  // Static because it runs to build the argument of the base constructor, before any member of
  // this object exists.
  static platform::window_entry entry_labelled(std::string label) {
    platform::window_entry e;
    e.label = std::move(label);
    return e;
  }
  bool is_visible_impl() const override { return !is_gone; }
  platform::result<void> unminimize_impl() override { return {}; }
  platform::result<void> set_focus_impl() override { return {}; }
  platform::result<platform::window_state> read_state_impl() const override {
    if (is_gone) return platform::error{"the window is gone"};
    return state;
  }
  platform::result<platform::screen_state> read_screen_impl() const override { return screen; }
  platform::result<void> set_maximized_impl(bool maximized) override {
    // Written back into the same state that reads return, so a test can maximize through the
    // channel and then see the change.
    state.is_maximized = maximized;
    return {};
  }
};

class fake_host final : public platform::ipc_host {
 public:
  fake_host() {
    // "main" has to come first: main() returns the element at index 0 without looking at labels.
    windows.push_back(std::make_unique<fake_window>("main"));
    windows.push_back(std::make_unique<fake_window>("popup"));
  }
  // The label must match exactly, so "mainx" finds nothing and gives null. The host keeps
  // ownership of the window it returns.
  platform::window* find_window(std::string_view label) override {
    for (auto& w : windows) {
      if (w->label() == label) return w.get();
    }
    return nullptr;
  }
  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    labels.reserve(windows.size());
    for (auto& w : windows) labels.push_back(w->label());
    return labels;
  }
  // Only these two folders exist here; any other gives an empty result, which lets a test see what
  // happens when the system has no such folder.
  std::optional<std::string> base_folder_path(platform::base_folder which) override {
    if (which == platform::base_folder::data) return "/home/u/.local/share";
    if (which == platform::base_folder::local_data) return "/home/u/.local/share";
    return std::nullopt;
  }
  fake_window& main() { return *windows[0]; }

  std::vector<std::unique_ptr<fake_window>> windows;
};

// The program's context as far as the channel reads it.
inline platform::context program_context() {
  platform::context ctx;
  ctx.config.product_name = std::string(product_name);
  ctx.config.version = std::string(version_text);
  ctx.config.identifier = std::string(application_identifier);
  ctx.package.name = std::string(product_name);
  ctx.grants = permission_grants;
  return ctx;
}

inline constexpr std::string_view local = "kasbelo://localhost";

// One call from a page: what the engine would report for it.
struct page_call {
  // An empty optional means the request carried no origin at all, which is different from the text
  // "null" that an opaque origin sends.
  std::optional<std::string_view> origin = local;
  std::string_view label = "main";
  // These views do not own their text, so whatever they point to must live until call() returns.
  std::string_view path;
  std::string_view body = "";
  std::string_view method = "POST";
};

struct answer {
  int status;
  nlohmann::json body;
  bool is_readable;  // the local page may read it
};

inline answer call(fake_host& host, const page_call& c) {
  // Built afresh for each call, so nothing in the context carries over; state that lasts between
  // calls lives in the host.
  const platform::context ctx = program_context();
  const platform::ipc_request request{c.method, c.path, c.origin, c.label, c.body};
  platform::ipc_response r = platform::answer_ipc_request(ctx, local, request, host);
  bool readable = false;
  for (const auto& [name, value] : r.headers) {
    // Only a header equal to the local origin counts as readable; a wildcard would not.
    if (name == "Access-Control-Allow-Origin") readable = value == local;
  }
  // Parsing throws on text that is not JSON, so every answer, refusals included, must have a JSON
  // body for a test to go on.
  return {r.status, nlohmann::json::parse(r.body), readable};
}

}  // namespace kasbelo::testing
