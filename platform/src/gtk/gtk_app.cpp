// SPDX-License-Identifier: MIT
#include "gtk_app.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine_environment.h"
#include "platform/fatal.h"
#include "platform/local_origin.h"

namespace platform {

std::string_view local_origin() { return "kasbelo://localhost"; }

namespace gtk {

namespace {

// A web context whose profile lives in <data>/<identifier> and whose cache lives
// in <cache>/<identifier>, so local storage and the store's offline copy survive
// restarts. When those folders cannot be had, WebKit's own default profile serves.
WebKitWebContext* make_persistent_context(const std::string& identifier, bool& owned) {
  const gchar* data_root = g_get_user_data_dir();
  const gchar* cache_root = g_get_user_cache_dir();
  if (!identifier.empty() && data_root && cache_root && g_path_is_absolute(data_root) &&
      g_path_is_absolute(cache_root)) {
    g_string_ptr data_dir(g_build_filename(data_root, identifier.c_str(), nullptr));
    g_string_ptr cache_dir(g_build_filename(cache_root, identifier.c_str(), nullptr));
    if (g_mkdir_with_parents(data_dir.get(), 0700) == 0 &&
        g_mkdir_with_parents(cache_dir.get(), 0700) == 0) {
      auto manager = adopt(webkit_website_data_manager_new(
          "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
      owned = true;
      return webkit_web_context_new_with_website_data_manager(manager.get());
    }
  }
  owned = false;
  return webkit_web_context_get_default();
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

}  // namespace

gtk_app::gtk_app(platform::context ctx) : app(std::move(ctx)) {}

gtk_app::~gtk_app() {
  m_windows.clear();
  m_downloads.reset();
  if (m_loop) g_main_loop_unref(m_loop);
  if (m_owns_web_context && m_web_context) g_object_unref(m_web_context);
}

result<void> gtk_app::start() {
  prefer_cpu_rendering_without_gpu();
  if (!gtk_init_check(nullptr, nullptr)) {
    return error{"cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)"};
  }
  // The window manager and the desktop read the application identifier from here.
  g_set_prgname(context().config.identifier.c_str());
  g_set_application_name(context().config.product_name.c_str());

  m_web_context = make_persistent_context(context().config.identifier, m_owns_web_context);
  g_string_ptr filters(g_build_filename(g_get_user_cache_dir(), context().config.identifier.c_str(),
                                        "content-filters", nullptr));
  m_filter_folder = filters.get();
  register_local_scheme(m_web_context, context().assets);
  m_downloads = std::make_unique<download_keeper>(m_web_context);
  m_loop = g_main_loop_new(nullptr, FALSE);
  return {};
}

int gtk_app::run_loop(setup_step setup) {
  struct ready_call {
    gtk_app* self;
    setup_step setup;
  };
  // The setup step runs from the loop itself, once the loop is ready.
  auto* call = new ready_call{this, setup};
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<ready_call*>(data);
        for (const auto& entry : c->self->context().config.windows) {
          if (!entry.create) continue;
          auto made = c->self->make_window_request(entry);
          auto built = made ? c->self->build_window(std::move(made.value()),
                                                    c->self->make_webview_request(entry))
                            : result<window*>(made.failure());
          if (!built) {
            fatal("failed to create window '" + entry.label + "': " + built.failure().message);
          }
        }
        if (auto done = c->setup(*c->self); !done) {
          fatal("failed to set up the application: " + done.failure().message);
        }
        return G_SOURCE_REMOVE;
      },
      call, [](gpointer data) { delete static_cast<ready_call*>(data); });
  g_main_loop_run(m_loop);
  return m_exit_status;
}

result<window*> gtk_app::build_window_impl(window_request window_half,
                                           webview_request webview_half) {
  auto w = std::make_unique<gtk_window>(*this, std::move(window_half), std::move(webview_half));
  window* raw = w.get();
  m_windows.push_back(std::move(w));
  return raw;
}

window* gtk_app::find_window_impl(std::string_view label) {
  auto it = std::find_if(m_windows.begin(), m_windows.end(),
                         [&](const auto& w) { return w->label() == label; });
  return it == m_windows.end() ? nullptr : it->get();
}

void gtk_app::request_exit_impl(int status) {
  m_exit_status = status;
  if (m_loop) g_main_loop_quit(m_loop);
}

void gtk_app::forget_window(gtk_window* w) {
  auto it =
      std::find_if(m_windows.begin(), m_windows.end(), [&](const auto& p) { return p.get() == w; });
  if (it == m_windows.end()) return;
  // GTK is still inside the destroy handler of this window: free it afterwards.
  auto* doomed = it->release();
  m_windows.erase(it);
  g_idle_add(
      [](gpointer p) -> gboolean {
        delete static_cast<gtk_window*>(p);
        return G_SOURCE_REMOVE;
      },
      doomed);
  // The last window closing ends the application, with status 0.
  if (m_windows.empty()) request_exit(0);
}

}  // namespace gtk

result<int> detail::run_backend(context ctx, std::vector<std::unique_ptr<plugin>> plugins,
                                setup_step setup) {
  gtk::gtk_app application(std::move(ctx));
  if (auto started = application.start(); !started) return started.failure();
  for (auto& p : plugins) {
    if (auto ok = p->initialize(application); !ok) {
      return error{"plugin '" + std::string(p->name()) +
                   "' failed to start: " + ok.failure().message};
    }
  }
  int status = application.run_loop(setup);
  for (auto& p : plugins) p->on_exit(application);
  return status;
}

}  // namespace platform
