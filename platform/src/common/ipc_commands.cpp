// SPDX-License-Identifier: MIT
// The commands that have a use in this program, by "group.command". Granted commands missing
// from the table answer 501.
#include "common/ipc_commands.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "common/path_text.h"

#ifndef KASBELO_SHELL_VERSION
#error "the build defines KASBELO_SHELL_VERSION"
#endif

namespace platform::detail {

namespace {

using nlohmann::json;

using outcome = command_outcome;

// Handlers end in one of these three outcomes: 200 carries the JSON result, 400 says the arguments
// cannot be used, 500 says the window, the screen or the system could not deliver. find_command
// hands out a handler from the table below; the handler checks its arguments, reads what it needs
// through the call's scope and shapes the answer as JSON.
outcome ok(json value) { return {200, std::move(value)}; }
outcome bad_request(std::string message) { return {400, std::move(message)}; }
outcome failed(std::string message) { return {500, std::move(message)}; }

json to_json(physical_position p) { return {{"x", p.x}, {"y", p.y}}; }
json to_json(physical_size s) { return {{"width", s.width}, {"height", s.height}}; }
json to_json(const monitor_info& m) {
  // An unnamed monitor reports null, not an empty string.
  return {{"name", m.name.empty() ? json(nullptr) : json(m.name)},
          {"position", to_json(m.position)},
          {"size", to_json(m.size)},
          {"work_area",
           {{"position", to_json(m.work_area_position)}, {"size", to_json(m.work_area_size)}}},
          {"scale_factor", m.scale_factor}};
}
json monitor_or_null(const screen_state& s, std::optional<std::size_t> index) {
  // The index is checked against the list it comes with: no index, or 2 in a list of two monitors,
  // gives null instead of a read past the end.
  if (!index || *index >= s.monitors.size()) return nullptr;
  return to_json(s.monitors[*index]);
}

// A read of the caller's window state.
command_fn state_read(json (*pick)(const window_state&)) {
  // `pick` is a plain function pointer, so only lambdas without captures fit. It is copied into
  // the closure, which outlives this call inside the table. The state is read anew at each
  // command, and a failed read answers 500 without reaching `pick`.
  return [pick](const call_scope& call) {
    auto state = call.caller.read_state();
    if (!state) return failed(state.failure().message);
    return ok(pick(state.value()));
  };
}

// A read of the monitors around the caller's window.
command_fn screen_read(outcome (*pick)(const screen_state&, const json& arguments)) {
  // Unlike in state_read, `pick` returns a whole outcome, because a screen command may still
  // reject its arguments, as window.monitor_from_point does with a 400.
  return [pick](const call_scope& call) {
    auto screen = call.caller.read_screen();
    if (!screen) return failed(screen.failure().message);
    return pick(screen.value(), call.arguments);
  };
}

// The string argument `name`, or an error naming it.
result<std::string> string_argument(const json& arguments, const char* name) {
  auto it = arguments.find(name);
  // The end test must come first, since an end iterator may not be dereferenced. Nothing is
  // converted: the number 5 is refused, not turned into "5".
  if (it == arguments.end() || !it->is_string()) {
    return error{std::string("the argument '") + name + "' must be a string"};
  }
  return it->get<std::string>();
}

// The array-of-strings argument `name`.
result<std::vector<std::string>> strings_argument(const json& arguments, const char* name) {
  auto it = arguments.find(name);
  if (it == arguments.end() || !it->is_array()) {
    return error{std::string("the argument '") + name + "' must be an array of strings"};
  }
  std::vector<std::string> parts;
  for (const auto& item : *it) {
    // One item of another type fails the whole argument, so a handler never sees a shortened list.
    // An empty array passes and gives no parts.
    if (!item.is_string()) {
      return error{std::string("the argument '") + name + "' must be an array of strings"};
    }
    parts.push_back(item.get<std::string>());
  }
  return parts;
}

// A path command of one string argument "path".
command_fn on_path(std::string (*f)(std::string_view)) {
  return [f](const call_scope& call) {
    auto path = string_argument(call.arguments, "path");
    if (!path) return bad_request(path.failure().message);
    return ok(f(path.value()));
  };
}

// The folders a page may name, as pages spell them; "app…" ones are the system
// folder followed by the application identifier.
struct folder_name {
  std::string_view name;
  base_folder base;
  bool is_app_folder;
  // One more folder under the application's own, as "logs" for appLog; empty when there is none.
  std::string_view below = {};
};
// Names are matched exactly, case included, so "appdata" is unknown. Two names may share a base:
// "resource" and "executable" lead to the same folder, and appLog starts from local_data as
// appLocalData does.
constexpr folder_name folder_names[] = {
    {"home", base_folder::home, false},
    {"data", base_folder::data, false},
    {"localData", base_folder::local_data, false},
    {"config", base_folder::config, false},
    {"cache", base_folder::cache, false},
    {"document", base_folder::documents, false},
    {"download", base_folder::downloads, false},
    {"picture", base_folder::pictures, false},
    {"video", base_folder::videos, false},
    {"audio", base_folder::music, false},
    {"desktop", base_folder::desktop, false},
    {"public", base_folder::public_share, false},
    {"template", base_folder::templates, false},
    {"runtime", base_folder::runtime, false},
    {"temp", base_folder::temp, false},
    {"executable", base_folder::executable, false},
    {"resource", base_folder::executable, false},
    {"appData", base_folder::data, true},
    {"appLocalData", base_folder::local_data, true},
    {"appConfig", base_folder::config, true},
    {"appCache", base_folder::cache, true},
    {"appLog", base_folder::local_data, true, "logs"},
};

// Collects up to four parts and joins them in this order: the system folder, the application
// identifier, the entry's `below`, the caller's `path`. For "appLog" with the path "a.txt" these
// are the local data folder, the identifier, "logs" and "a.txt"; for "home" without a path, the
// home folder alone.
outcome resolve_directory_command(const call_scope& call) {
  auto name = string_argument(call.arguments, "directory");
  if (!name) return bad_request(name.failure().message);
  const folder_name* known = nullptr;
  for (const auto& f : folder_names) {
    // The scan runs on after a match, so of two entries with one name the later would win; keep
    // the names distinct. `known` points into the constant table and stays valid.
    if (f.name == name.value()) known = &f;
  }
  if (!known) return bad_request("there is no base directory named '" + name.value() + "'");
  // A name the table knows but this system has no folder for is a 500; a name the table lacks was
  // a 400 above.
  auto base = call.host.base_folder_path(known->base);
  if (!base) return failed("this system has no " + name.value() + " directory");
  std::vector<std::string> parts{*base};
  if (known->is_app_folder) parts.push_back(call.ctx.config.identifier);
  if (!known->below.empty()) parts.emplace_back(known->below);
  // Leaving `path` out is fine, but an explicit null is present and not a string, so it gets a
  // 400.
  if (auto extra = call.arguments.find("path"); extra != call.arguments.end()) {
    if (!extra->is_string()) return bad_request("the argument 'path' must be a string");
    parts.push_back(extra->get<std::string>());
  }
  return ok(detail::join_paths(parts));
}

outcome resolve_command(const call_scope& call) {
  auto parts = strings_argument(call.arguments, "paths");
  if (!parts) return bad_request(parts.failure().message);
  // With an error code, current_path reports a folder that was removed or cannot be read here
  // instead of throwing out of the handler.
  std::error_code failed_cwd;
  const auto cwd = std::filesystem::current_path(failed_cwd);
  if (failed_cwd) return failed("the current directory cannot be read: " + failed_cwd.message());
  // u8string gives UTF-8 on every system, where string() would use the native narrow encoding on
  // Windows. Its characters are char8_t, so they are copied one by one into the std::string that
  // resolve_paths is given.
  const std::u8string base = cwd.u8string();
  return ok(detail::resolve_paths(parts.value(), std::string(base.begin(), base.end())));
}

outcome join_command(const call_scope& call) {
  auto parts = strings_argument(call.arguments, "paths");
  if (!parts) return bad_request(parts.failure().message);
  // Works on the given parts alone; the current directory, which resolve_command reads, plays no
  // part.
  return ok(detail::join_paths(parts.value()));
}

outcome basename_command(const call_scope& call) {
  auto path = string_argument(call.arguments, "path");
  if (!path) return bad_request(path.failure().message);
  // Stays empty when `ext` is left out, so a missing `ext` and an empty one reach path_basename
  // alike.
  std::string suffix;
  if (auto ext = call.arguments.find("ext"); ext != call.arguments.end()) {
    if (!ext->is_string()) return bad_request("the argument 'ext' must be a string");
    suffix = ext->get<std::string>();
  }
  return ok(detail::path_basename(path.value(), suffix));
}

// Every command that runs here, by "group.command". Granted commands missing
// from this table answer 501.
const std::vector<std::pair<std::string_view, command_fn>>& commands() {
  // Built once, at the first call, and constant from then on. find_command returns pointers into
  // it, so the vector must not grow or be rebuilt later. The keys are views of string literals and
  // need no storage of their own.
  static const std::vector<std::pair<std::string_view, command_fn>> table{
      // The application.
      {"app.name", [](const call_scope& c) { return ok(c.ctx.package.name); }},
      {"app.version", [](const call_scope& c) { return ok(c.ctx.config.version); }},
      {"app.identifier", [](const call_scope& c) { return ok(c.ctx.config.identifier); }},
      // NOTE: the program is not packaged by an installer of ours, so no format is recorded.
      {"app.bundle_type", [](const call_scope&) { return ok(nullptr); }},
      {"app.shell_version", [](const call_scope&) { return ok(KASBELO_SHELL_VERSION); }},
      {"app.supports_multiple_windows", [](const call_scope&) { return ok(true); }},

      // The caller's own window: a page reads the window it is shown in.
      {"window.get_all_windows", [](const call_scope& c) { return ok(c.host.window_labels()); }},
      {"window.title", state_read([](const window_state& s) { return json(s.title); })},
      {"window.theme", state_read([](const window_state& s) {
         // Two answers only: whatever is not dark is reported as light.
         return json(s.theme == theme::dark ? "dark" : "light");
       })},
      {"window.scale_factor",
       state_read([](const window_state& s) { return json(s.scale_factor); })},
      {"window.inner_position",
       state_read([](const window_state& s) { return to_json(s.inner_position); })},
      {"window.outer_position",
       state_read([](const window_state& s) { return to_json(s.outer_position); })},
      {"window.inner_size",
       state_read([](const window_state& s) { return to_json(s.inner_size); })},
      {"window.outer_size",
       state_read([](const window_state& s) { return to_json(s.outer_size); })},
      {"window.is_always_on_top",
       state_read([](const window_state& s) { return json(s.is_always_on_top); })},
      {"window.is_closable", state_read([](const window_state& s) { return json(s.is_closable); })},
      {"window.is_decorated",
       state_read([](const window_state& s) { return json(s.is_decorated); })},
      {"window.is_enabled", state_read([](const window_state& s) { return json(s.is_enabled); })},
      {"window.is_focused", state_read([](const window_state& s) { return json(s.is_focused); })},
      {"window.is_fullscreen",
       state_read([](const window_state& s) { return json(s.is_fullscreen); })},
      {"window.is_maximizable",
       state_read([](const window_state& s) { return json(s.is_maximizable); })},
      {"window.is_maximized",
       state_read([](const window_state& s) { return json(s.is_maximized); })},
      {"window.is_minimizable",
       state_read([](const window_state& s) { return json(s.is_minimizable); })},
      {"window.is_minimized",
       state_read([](const window_state& s) { return json(s.is_minimized); })},
      {"window.is_resizable",
       state_read([](const window_state& s) { return json(s.is_resizable); })},
      {"window.is_visible", state_read([](const window_state& s) { return json(s.is_visible); })},
      {"window.cursor_position",
       screen_read([](const screen_state& s, const json&) { return ok(to_json(s.cursor)); })},
      {"window.current_monitor", screen_read([](const screen_state& s, const json&) {
         return ok(monitor_or_null(s, s.current));
       })},
      {"window.primary_monitor", screen_read([](const screen_state& s, const json&) {
         return ok(monitor_or_null(s, s.primary));
       })},
      {"window.available_monitors", screen_read([](const screen_state& s, const json&) {
         // Made an array at the start, so that a screen without monitors gives [] and not null.
         json all = json::array();
         for (const auto& m : s.monitors) all.push_back(to_json(m));
         return ok(std::move(all));
       })},
      {"window.monitor_from_point", screen_read([](const screen_state& s, const json& a) {
         auto x = a.find("x"), y = a.find("y");
         // Both presence tests stand before the type tests, which dereference the iterators.
         if (x == a.end() || y == a.end() || !x->is_number() || !y->is_number()) {
           return bad_request("the arguments 'x' and 'y' must be numbers");
         }
         const double px = x->get<double>(), py = y->get<double>();
         for (const auto& m : s.monitors) {
           // The left and top edges belong to a monitor, the right and bottom ones do not, so
           // neighbours never both claim a point: with one 1920 wide at x 0 and the next at x
           // 1920, the point x 1919.5 is on the first and 1920 on the second. The sums are made in
           // double, which keeps fractions comparable and cannot overflow an integer. Where
           // monitors overlap, the first in the list wins.
           if (px >= m.position.x && py >= m.position.y &&
               px < m.position.x + double(m.size.width) &&
               py < m.position.y + double(m.size.height)) {
             return ok(to_json(m));
           }
         }
         // A point outside all monitors is a normal answer, null with 200, not an error.
         return ok(nullptr);
       })},
      {"window.toggle_maximize",
       [](const call_scope& c) {
         auto done = c.caller.toggle_maximize();
         // Success carries null: the page is not told the new state and reads window.is_maximized
         // for it.
         return done ? ok(nullptr) : failed(done.failure().message);
       }},

      // The web view of the caller's window: one per window, labelled as it.
      {"webview.get_all_webviews",
       [](const call_scope& c) {
         json all = json::array();
         for (const auto& label : c.host.window_labels()) {
           all.push_back({{"label", label}, {"window_label", label}});
         }
         return ok(std::move(all));
       }},
      {"webview.webview_position",
       state_read([](const window_state& s) { return to_json(s.webview_position); })},
      {"webview.webview_size",
       state_read([](const window_state& s) { return to_json(s.webview_size); })},
      {"webview.toggle_devtools",
       [](const call_scope& c) {
         auto done = c.caller.toggle_devtools();
         return done ? ok(nullptr) : failed(done.failure().message);
       }},

      // Path texts; nothing here reads or writes the disk.
      {"path.resolve_directory", resolve_directory_command},
      {"path.resolve", resolve_command},
      {"path.normalize", on_path([](std::string_view p) { return detail::normalize_path(p); })},
      {"path.join", join_command},
      {"path.dirname", on_path([](std::string_view p) { return detail::path_dirname(p); })},
      {"path.extname", on_path([](std::string_view p) { return detail::path_extname(p); })},
      {"path.basename", basename_command},
      {"path.is_absolute",
       [](const call_scope& c) {
         // on_path takes only functions that return a string, so this yes-or-no answer checks its
         // argument itself.
         auto path = string_argument(c.arguments, "path");
         if (!path) return bad_request(path.failure().message);
         return ok(detail::path_is_absolute(path.value()));
       }},
  };
  return table;
}

}  // namespace

// Looks the name up and nothing more: whether the caller was granted the command is not decided
// here. Null means the table has no such command, so test the result before calling through it. A
// pointer that is returned stays valid until the program's static objects are destroyed.
const command_fn* find_command(std::string_view name) {
  for (const auto& [command_name, run] : commands()) {
    // `run` is bound by reference, so this is the address of the table's own entry. With a copy in
    // the loop, the pointer would dangle as soon as the function returned.
    if (command_name == name) return &run;
  }
  return nullptr;
}

}  // namespace platform::detail
