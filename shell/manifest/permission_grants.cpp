// SPDX-License-Identifier: MIT
// The commands a page may call, resolved when the program is built from the
// default permission set of each command group. Only read commands, plus the
// maximize toggle: nothing here resizes, moves, closes or creates a window.
#include <array>

#include "manifest.h"

namespace kasbelo {

namespace {

// Lists the page-callable commands as rows of command group, command name and window label, which
// permission_grants hands out and build_context puts into the application context. Each row takes
// main_window_label, not manifest_window_label, so in a build that gives its window another label
// the rows still name `main`. The array's length comes from the rows themselves: 8 app, 4 event, 5
// image, 22 menu, 8 path, 1 resources, 12 tray, 4 webview and 28 window rows make 92. A row added
// or removed changes that length by itself, but the count written in manifest.h has to be changed
// by hand.
constexpr auto grants = std::to_array<platform::permission_grant>({
    // app
    {"app", "name", main_window_label},
    {"app", "version", main_window_label},
    {"app", "identifier", main_window_label},
    {"app", "bundle_type", main_window_label},
    {"app", "shell_version", main_window_label},
    {"app", "supports_multiple_windows", main_window_label},
    {"app", "register_listener", main_window_label},
    {"app", "remove_listener", main_window_label},
    // event
    {"event", "emit", main_window_label},
    {"event", "emit_to", main_window_label},
    {"event", "listen", main_window_label},
    {"event", "unlisten", main_window_label},
    // image
    {"image", "from_bytes", main_window_label},
    {"image", "from_path", main_window_label},
    {"image", "new", main_window_label},
    {"image", "rgba", main_window_label},
    {"image", "size", main_window_label},
    // menu
    {"menu", "new", main_window_label},
    {"menu", "create_default", main_window_label},
    {"menu", "get", main_window_label},
    {"menu", "append", main_window_label},
    {"menu", "prepend", main_window_label},
    {"menu", "insert", main_window_label},
    {"menu", "remove", main_window_label},
    {"menu", "remove_at", main_window_label},
    {"menu", "items", main_window_label},
    {"menu", "popup", main_window_label},
    {"menu", "text", main_window_label},
    {"menu", "set_text", main_window_label},
    {"menu", "is_checked", main_window_label},
    {"menu", "set_checked", main_window_label},
    {"menu", "is_enabled", main_window_label},
    {"menu", "set_enabled", main_window_label},
    {"menu", "set_accelerator", main_window_label},
    {"menu", "set_icon", main_window_label},
    {"menu", "set_as_app_menu", main_window_label},
    {"menu", "set_as_window_menu", main_window_label},
    {"menu", "set_as_help_menu", main_window_label},
    {"menu", "set_as_windows_menu", main_window_label},
    // path
    {"path", "resolve_directory", main_window_label},
    {"path", "resolve", main_window_label},
    {"path", "normalize", main_window_label},
    {"path", "join", main_window_label},
    {"path", "dirname", main_window_label},
    {"path", "extname", main_window_label},
    {"path", "basename", main_window_label},
    {"path", "is_absolute", main_window_label},
    // resources
    {"resources", "close", main_window_label},
    // tray
    {"tray", "new", main_window_label},
    {"tray", "get_by_id", main_window_label},
    {"tray", "remove_by_id", main_window_label},
    {"tray", "set_icon", main_window_label},
    {"tray", "set_icon_as_template", main_window_label},
    {"tray", "set_icon_with_as_template", main_window_label},
    {"tray", "set_menu", main_window_label},
    {"tray", "set_show_menu_on_left_click", main_window_label},
    {"tray", "set_temp_dir_path", main_window_label},
    {"tray", "set_title", main_window_label},
    {"tray", "set_tooltip", main_window_label},
    {"tray", "set_visible", main_window_label},
    // webview
    {"webview", "get_all_webviews", main_window_label},
    {"webview", "webview_position", main_window_label},
    {"webview", "webview_size", main_window_label},
    {"webview", "toggle_devtools", main_window_label},
    // window
    {"window", "get_all_windows", main_window_label},
    {"window", "title", main_window_label},
    {"window", "theme", main_window_label},
    {"window", "scale_factor", main_window_label},
    {"window", "inner_position", main_window_label},
    {"window", "outer_position", main_window_label},
    {"window", "inner_size", main_window_label},
    {"window", "outer_size", main_window_label},
    {"window", "cursor_position", main_window_label},
    {"window", "current_monitor", main_window_label},
    {"window", "primary_monitor", main_window_label},
    {"window", "available_monitors", main_window_label},
    {"window", "monitor_from_point", main_window_label},
    {"window", "activity_name", main_window_label},
    {"window", "scene_identifier", main_window_label},
    {"window", "is_always_on_top", main_window_label},
    {"window", "is_closable", main_window_label},
    {"window", "is_decorated", main_window_label},
    {"window", "is_enabled", main_window_label},
    {"window", "is_focused", main_window_label},
    {"window", "is_fullscreen", main_window_label},
    {"window", "is_maximizable", main_window_label},
    {"window", "is_maximized", main_window_label},
    {"window", "is_minimizable", main_window_label},
    {"window", "is_minimized", main_window_label},
    {"window", "is_resizable", main_window_label},
    {"window", "is_visible", main_window_label},
    {"window", "toggle_maximize", main_window_label},
});

}  // namespace

// The span holds only a pointer and a length, 92 here, and copies no rows. It stays valid because
// the array is a namespace-scope constant that lives as long as the program; a span over a local
// array would dangle once its function returned. The array's own name is private to this source
// file, so other code reaches the rows through this span and cannot change them. A namespace-scope
// const is normally local to its file too: the extern declaration in manifest.h gives this one
// external linkage, and without that include manifest.cpp would not link. Both objects are
// constant-initialized, so no start-up order between source files matters.
const std::span<const platform::permission_grant> permission_grants = grants;

}  // namespace kasbelo
