// SPDX-License-Identifier: MIT
#include "app.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine_environment.h"
#include "fatal_dialog.h"
#include "platform/fatal.h"
#include "platform/local_origin.h"
#include "posix/run_folder.h"
#include "posix/unique_fd.h"
#include "view_frame.h"

namespace platform {

std::string_view local_origin() { return "kasbelo://localhost"; }

namespace gtk {

namespace {

// Whether files can be written in `folder` now: a small file is made, written to disk and
// removed. A folder that exists may still be read-only or on a full disk.
bool can_write_in(const char* folder) {
  g_string_ptr probe(g_build_filename(folder, ".kasbelo-write-check-XXXXXX", nullptr));
  posix::unique_fd file(g_mkstemp(probe.get()));
  if (!file) return false;
  const std::string block(4096, '\0');
  const bool written =
      write(file.get(), block.data(), block.size()) == static_cast<ssize_t>(block.size()) &&
      fsync(file.get()) == 0;
  file.reset();
  g_unlink(probe.get());
  return written;
}

// A web context whose profile lives in <data>/<identifier> and whose cache lives in
// <cache>/<identifier>, so local storage and the store's offline copy survive restarts. When the
// profile folder cannot be written, the program still works on a profile kept in memory, and
// `unsaved_folder` names the folder so that the user can be told.
g_object_ptr<WebKitWebContext> make_persistent_context(const std::string& identifier,
                                                       std::optional<std::string>& unsaved_folder) {
  const gchar* data_root = g_get_user_data_dir();
  const gchar* cache_root = g_get_user_cache_dir();
  if (identifier.empty() || !data_root || !cache_root || !g_path_is_absolute(data_root) ||
      !g_path_is_absolute(cache_root)) {
    return retain(webkit_web_context_get_default());
  }
  g_string_ptr data_dir(g_build_filename(data_root, identifier.c_str(), nullptr));
  g_string_ptr cache_dir(g_build_filename(cache_root, identifier.c_str(), nullptr));
  // WebKit takes the folder as UTF-8 text: a name that is not (a Latin-1 "/home/josé") reaches it
  // as no folder at all, and nothing is kept although the folder itself can be written.
  if (!g_utf8_validate(data_dir.get(), -1, nullptr) ||
      g_mkdir_with_parents(data_dir.get(), 0700) != 0 || !can_write_in(data_dir.get())) {
    g_string_ptr shown(g_filename_display_name(data_dir.get()));
    std::fprintf(stderr, "cannot save anything in %s; nothing will be kept after this run\n",
                 shown.get());
    unsaved_folder = shown.get();
    auto in_memory = adopt(webkit_website_data_manager_new_ephemeral());
    return adopt(webkit_web_context_new_with_website_data_manager(in_memory.get()));
  }
  // A cache that cannot be had only costs speed: WebKit then caches what it can in memory.
  (void)g_mkdir_with_parents(cache_dir.get(), 0700);
  auto manager = adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  return adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
}

// Compiled content rules of the link hooks live in a private folder of this run's that can
// always be written: in the cache they failed when it was read-only or full. Rules that earlier
// runs left in the cache, and the folders of runs that were killed, are removed.
std::string make_filter_folder(const std::string& identifier) {
  std::error_code ignored;
  std::filesystem::remove_all(
      std::filesystem::path(g_get_user_cache_dir()) / identifier / "content-filters", ignored);
  if (auto folder = posix::make_run_folder(g_get_tmp_dir(), "kasbelo-rules-")) {
    return folder->string();
  }
  // No temporary folder at all: the store then refuses every rule, and refused links open nothing.
  return (std::filesystem::temp_directory_path(ignored) / "kasbelo-rules-unavailable").string();
}

// Whether GL can run on a GPU here (the machine has a DRM render node).
bool has_gpu_render_node() {
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", failed)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// Without a GPU, WebKit's GL runs on a software rasterizer: compositing pages through it and
// handing frames to the window as DMA-BUF cost more start-up time and memory (about 70 MB and a
// few hundred ms on the first paint) than painting on the CPU into shared memory.
// The shell process then has no use for GL at all, yet GDK probes GLX when it opens the display
// and WebKit looks for a GPU through EGL before it starts the web process; each loads the
// software driver (about 18 MB and 100 ms of CPU). GDK_GL stops the first; naming the render
// device stops the second, and a name that cannot be opened is the truth here: there is none.
// The web process keeps its own GL (WebGL still works). All of these are read before the display
// is opened and the first web view made.
void prefer_cpu_rendering_without_gpu() {
  if (has_gpu_render_node()) return;
  set_engine_variable("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
  set_engine_variable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  set_engine_variable("GDK_GL", "disable");
  set_engine_variable("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null/no-render-node");
}

// The settings GTK and WebKitGTK apply; the others must stay at their defaults.
constexpr auto honoured = [] {
  using enum detail::window_setting;
  return std::array{title,
                    width,
                    height,
                    min_width,
                    min_height,
                    max_width,
                    max_height,
                    x,
                    y,
                    center,
                    resizable,
                    maximizable,
                    closable,
                    fullscreen,
                    maximized,
                    visible,
                    focus,
                    focusable,
                    decorations,
                    always_on_top,
                    always_on_bottom,
                    skip_taskbar,
                    visible_on_all_workspaces,
                    background_color,
                    user_agent,
                    javascript_enabled,
                    devtools,
                    zoom_hotkeys_enabled};
}();

}  // namespace

std::span<const detail::window_setting> gtk_app::honoured_settings() const { return honoured; }

gtk_app::~gtk_app() {
  std::error_code ignored;
  if (!m_filter_folder.empty()) std::filesystem::remove_all(m_filter_folder, ignored);
}

result<void> gtk_app::start(const platform::context& ctx, detail::application_events& core) {
  m_context = &ctx;
  m_core = &core;
  prefer_cpu_rendering_without_gpu();
  if (!gtk_init_check(nullptr, nullptr)) {
    return error{"cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)"};
  }
  // The window manager and the desktop read the application identifier from here.
  g_set_prgname(context().config.identifier.c_str());
  g_set_application_name(context().config.product_name.c_str());
  // From here on a fatal failure can be shown, and logged in the profile folder.
  tell_fatal_failures(std::filesystem::path(g_get_user_data_dir()) / context().config.identifier);

  m_web_context = make_persistent_context(context().config.identifier, m_unsaved_data_folder);
  m_filter_folder = make_filter_folder(context().config.identifier);
  m_downloads = std::make_unique<download_keeper>(m_web_context.get());
  m_downloads->set_observer(&m_download_bars);
  // A window waiting to close for its downloads learns when each ends.
  m_downloads->set_end_listener([this](WebKitWebView* view) {
    gtk_window* of_view = nullptr;
    m_core->for_each_window([&](detail::backend_window& w) {
      if (auto& g = static_cast<gtk_window&>(w); g.view() == view) of_view = &g;
    });
    if (of_view) of_view->download_ended();
  });
  // A page may not start downloads without end: the view it came from decides.
  m_downloads->set_gate([](WebKitDownload* download, std::function<void(bool)> decided) {
    decide_download(webkit_download_get_web_view(download), std::move(decided));
  });
  g_string_ptr answers(g_build_filename(g_get_user_data_dir(), context().config.identifier.c_str(),
                                        "permissions.json", nullptr));
  m_permissions = std::make_unique<permission_keeper>(m_web_context.get(), answers.get());
  g_string_ptr printers(g_build_filename(g_get_user_data_dir(), context().config.identifier.c_str(),
                                         "printing.json", nullptr));
  m_printing = std::make_unique<print_keeper>(printers.get());
  // Before any web view exists, so that none is ever without the channel's rules.
  register_ipc_scheme(m_web_context.get(), *this);
  m_loop.reset(g_main_loop_new(nullptr, FALSE));
  return {};
}

result<void> gtk_app::serve_local_origin(const asset_table& assets) {
  register_local_scheme(m_web_context.get(), assets);
  return {};
}

int gtk_app::run_loop(std::function<void()> on_ready) {
  // The ready step runs from the loop itself, before anything else it has to do.
  // A quit before the loop got to the ready step leaves the source behind: its owner removes it.
  struct ready_call {
    std::function<void()> work;
    source_id source;
    static gboolean run(gpointer data) {
      auto* call = static_cast<ready_call*>(data);
      (void)call->source.release();  // ended by returning G_SOURCE_REMOVE
      call->work();
      return G_SOURCE_REMOVE;
    }
  } call{std::move(on_ready), {}};
  call.source.reset(g_idle_add_full(G_PRIORITY_HIGH, &ready_call::run, &call, nullptr));
  g_main_loop_run(m_loop.get());
  return m_exit_status;
}

void gtk_app::quit(int status) {
  m_exit_status = status;
  g_main_loop_quit(m_loop.get());
}

std::optional<std::string> gtk_app::base_folder_path(base_folder which) {
  auto text = [](const gchar* s) -> std::optional<std::string> {
    if (!s || !*s) return std::nullopt;
    return std::string(s);
  };
  auto special = [&](GUserDirectory d) { return text(g_get_user_special_dir(d)); };
  switch (which) {
    case base_folder::home:
      return text(g_get_home_dir());
    case base_folder::data:
    case base_folder::local_data:
      return text(g_get_user_data_dir());
    case base_folder::config:
      return text(g_get_user_config_dir());
    case base_folder::cache:
      return text(g_get_user_cache_dir());
    case base_folder::documents:
      return special(G_USER_DIRECTORY_DOCUMENTS);
    case base_folder::downloads:
      return special(G_USER_DIRECTORY_DOWNLOAD);
    case base_folder::pictures:
      return special(G_USER_DIRECTORY_PICTURES);
    case base_folder::videos:
      return special(G_USER_DIRECTORY_VIDEOS);
    case base_folder::music:
      return special(G_USER_DIRECTORY_MUSIC);
    case base_folder::desktop:
      return special(G_USER_DIRECTORY_DESKTOP);
    case base_folder::public_share:
      return special(G_USER_DIRECTORY_PUBLIC_SHARE);
    case base_folder::templates:
      return special(G_USER_DIRECTORY_TEMPLATES);
    case base_folder::runtime:
      return text(g_get_user_runtime_dir());
    case base_folder::temp:
      return text(g_get_tmp_dir());
    case base_folder::executable: {
      g_string_ptr exe(g_file_read_link("/proc/self/exe", nullptr));
      if (!exe) return std::nullopt;
      g_string_ptr folder(g_path_get_dirname(exe.get()));
      return text(folder.get());
    }
  }
  return std::nullopt;
}

result<std::unique_ptr<detail::backend_window>> gtk_app::build_window(
    window_request request, const std::string& start_url,
    std::optional<detail::first_background> background, detail::window_events& events) {
  return std::unique_ptr<detail::backend_window>(
      std::make_unique<gtk_window>(*this, std::move(request), start_url, background, events));
}

}  // namespace gtk

std::unique_ptr<detail::backend> detail::make_backend() { return std::make_unique<gtk::gtk_app>(); }

}  // namespace platform
