// SPDX-License-Identifier: MIT
#include "downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "download_names.h"
#include "gtk_ptr.h"
#include "posix/unique_fd.h"

namespace platform::gtk {

namespace {

// How many numbered names are tried before a download is given up as unplaceable.
constexpr unsigned max_numbered_names = 10'000;

// Moves `from` to `to` unless `to` exists; atomic, so two downloads cannot take one name.
bool rename_without_replacing(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
  constexpr unsigned rename_noreplace = 1;  // RENAME_NOREPLACE
  if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), rename_noreplace) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // A file system without renameat2: a hard link fails just as atomically on a taken name.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  g_unlink(from.c_str());
  return true;
}

}  // namespace

std::string downloads_folder() {
  const gchar* home = g_get_home_dir();
  const gchar* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (special && g_path_is_absolute(special) && g_strcmp0(special, home) != 0) return special;
  g_string_ptr fallback(g_build_filename(home, "Downloads", nullptr));
  return fallback.get();
}

struct download_keeper::job {
  download_keeper* owner;
  g_object_ptr<WebKitDownload> download;
  std::string folder;
  std::string name;       // sanitised, chosen when the server's answer arrives
  std::string temp_path;  // what WebKit writes; empty until a destination is decided
  bool failed = false;
  bool is_announced = false;

  ~job() {
    g_signal_handlers_disconnect_by_data(download.get(), this);
    if (!temp_path.empty()) g_unlink(temp_path.c_str());  // gone already when it was completed
  }

  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* self = static_cast<job*>(data);
    self->name = safe_download_name(suggested ? suggested : "");
    if (!self->owner->m_gate) {
      self->place();
      return TRUE;
    }
    // The download waits, writing nothing, until it is decided; the job may be gone by then.
    self->owner->m_gate(download, [owner = self->owner, held = retain(download)](bool ok) {
      job* j = owner->job_of(held.get());
      if (!j) return;
      if (ok) {
        j->place();
      } else {
        webkit_download_cancel(held.get());
      }
    });
    return TRUE;  // WebKit's own choice of destination must not run
  }

  // Gives the download a destination of its own in the downloads folder, or cancels it.
  void place() {
    WebKitDownload* d = download.get();
    folder = downloads_folder();
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
      std::fprintf(stderr, "cannot save a download: the folder %s cannot be made\n",
                   folder.c_str());
      webkit_download_cancel(d);
      return;
    }
    // A hidden file of our own that nothing else can be using; WebKit may replace it.
    g_string_ptr pattern(
        g_build_filename(folder.c_str(), ("." + name + "-XXXXXX.part").c_str(), nullptr));
    const posix::unique_fd placeholder(g_mkstemp_full(pattern.get(), O_WRONLY | O_CLOEXEC, 0644));
    if (!placeholder) {
      std::fprintf(stderr, "cannot save a download in %s\n", folder.c_str());
      webkit_download_cancel(d);
      return;
    }
    temp_path = pattern.get();
    if (auto* o = owner->m_observer) {
      is_announced = true;
      o->download_started(d, name);
    }
    webkit_download_set_allow_overwrite(d, TRUE);
    webkit_download_set_destination(d, temp_path.c_str());
  }

  static void on_failed(WebKitDownload*, GError*, gpointer data) {
    static_cast<job*>(data)->failed = true;
  }

  static void on_progress(WebKitDownload* download, GParamSpec*, gpointer data) {
    auto* self = static_cast<job*>(data);
    if (auto* o = self->owner->m_observer; o && self->is_announced) {
      o->download_progressed(download, webkit_download_get_estimated_progress(download));
    }
  }

  // Comes after "failed" too: the end of every download.
  static void on_finished(WebKitDownload* download, gpointer data) {
    auto* self = static_cast<job*>(data);
    std::string saved;
    if (!self->failed && !self->temp_path.empty() && is_whole(download)) saved = self->keep();
    if (auto* o = self->owner->m_observer; o && self->is_announced) {
      if (saved.empty()) {
        o->download_failed(download, self->name);
      } else {
        o->download_saved(download, saved);
      }
    }
    download_keeper* owner = self->owner;
    // Only compared with the windows' views: a view already gone matches none.
    WebKitWebView* view = webkit_download_get_web_view(download);
    owner->forget(self);  // deletes this
    if (owner->m_on_ended) owner->m_on_ended(view);
  }

  // A server that hangs up early can end a download without an error: the length it promised
  // is the only sign that the file is cut short.
  static bool is_whole(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    const guint64 promised = response ? webkit_uri_response_get_content_length(response) : 0;
    return promised == 0 || webkit_download_get_received_data_length(download) == promised;
  }

  // Where the file went, or nothing when it could not be placed.
  std::string keep() {
    for (unsigned n = 0; n < max_numbered_names; ++n) {
      g_string_ptr target(
          g_build_filename(folder.c_str(), numbered_download_name(name, n).c_str(), nullptr));
      if (rename_without_replacing(temp_path, target.get())) {
        temp_path.clear();
        return target.get();
      }
      if (errno != EEXIST) break;
    }
    std::fprintf(stderr, "cannot save the download %s in %s\n", name.c_str(), folder.c_str());
    return {};
  }
};

download_keeper::download_keeper(WebKitWebContext* context) : m_context(context) {
  g_signal_connect(context, "download-started", G_CALLBACK(&download_keeper::on_started), this);
}

download_keeper::~download_keeper() {
  g_signal_handlers_disconnect_by_data(m_context, this);
  // Downloads still running when the program ends are cancelled; their jobs remove the files.
  for (auto& j : m_jobs) {
    g_signal_handlers_disconnect_by_data(j->download.get(), j.get());
    webkit_download_cancel(j->download.get());
  }
  m_jobs.clear();
}

void download_keeper::on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<download_keeper*>(data);
  auto j = std::make_unique<job>();
  j->owner = self;
  j->download = retain(download);
  g_signal_connect(download, "decide-destination", G_CALLBACK(&job::on_decide_destination),
                   j.get());
  g_signal_connect(download, "failed", G_CALLBACK(&job::on_failed), j.get());
  g_signal_connect(download, "finished", G_CALLBACK(&job::on_finished), j.get());
  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(&job::on_progress), j.get());
  self->m_jobs.push_back(std::move(j));
}

download_keeper::job* download_keeper::job_of(WebKitDownload* download) const {
  auto it = std::find_if(m_jobs.begin(), m_jobs.end(),
                         [&](const auto& j) { return j->download.get() == download; });
  return it == m_jobs.end() ? nullptr : it->get();
}

std::size_t download_keeper::running_for(WebKitWebView* view) const {
  return static_cast<std::size_t>(std::count_if(m_jobs.begin(), m_jobs.end(), [&](const auto& j) {
    return !j->temp_path.empty() && webkit_download_get_web_view(j->download.get()) == view;
  }));
}

void download_keeper::cancel_for(WebKitWebView* view) {
  std::vector<g_object_ptr<WebKitDownload>> of_view;
  for (const auto& j : m_jobs) {
    if (webkit_download_get_web_view(j->download.get()) == view) {
      of_view.push_back(retain(j->download.get()));
    }
  }
  // Each ends (failed, finished) while it is cancelled, which changes the list.
  for (const auto& d : of_view) webkit_download_cancel(d.get());
}

void download_keeper::forget(job* finished) {
  std::erase_if(m_jobs, [&](const auto& j) { return j.get() == finished; });
}

}  // namespace platform::gtk
