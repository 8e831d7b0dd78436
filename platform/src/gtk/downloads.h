// SPDX-License-Identifier: MIT
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::gtk {

// Takes every download of a web context out of WebKit's default handling, which writes the
// server's chosen name into the downloads folder and may replace a file already there.
//
// A download is written to a temporary file of its own in the user's downloads folder (XDG,
// created when missing) and, once complete, moved to its sanitised name with a rename that
// never replaces anything: a taken name becomes "name (1).ext", "name (2).ext", … A failed or
// cancelled download leaves nothing behind.
class download_keeper {
 public:
  // Told about each download as it goes, on the main thread; a download is announced once
  // started, then ends with either saved or failed.
  class observer {
   public:
    virtual ~observer() = default;
    // `name` is the safe name the file is meant to get.
    virtual void download_started(WebKitDownload* download, const std::string& name) = 0;
    // `fraction` in 0..1 as far as the server said how long the file is.
    virtual void download_progressed(WebKitDownload* download, double fraction) = 0;
    // `path` is where the file is now, under its final (perhaps numbered) name.
    virtual void download_saved(WebKitDownload* download, const std::string& path) = 0;
    virtual void download_failed(WebKitDownload* download, const std::string& name) = 0;
  };

  explicit download_keeper(WebKitWebContext* context);
  ~download_keeper();
  download_keeper(const download_keeper&) = delete;
  download_keeper& operator=(const download_keeper&) = delete;

  // One observer at most; null removes it. It must outlive the keeper or be removed first.
  void set_observer(observer* o) { m_observer = o; }

  // Decides whether a download may go on before anything is written: `decided` gets true to let
  // it, false to cancel it, once, perhaps later. Without a gate every download goes on.
  using gate = std::function<void(WebKitDownload*, std::function<void(bool)> decided)>;
  void set_gate(gate g) { m_gate = std::move(g); }

  // Downloads of pages of `view` being written (not those still waiting for their gate).
  std::size_t running_for(WebKitWebView* view) const;
  // Cancels every download of pages of `view`; each ends as a failure.
  void cancel_for(WebKitWebView* view);
  // Told after each download ends, however it ended, with the view it came from (may be null).
  void set_end_listener(std::function<void(WebKitWebView*)> ended) {
    m_on_ended = std::move(ended);
  }

  struct job;

 private:
  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  void forget(job* finished);
  job* job_of(WebKitDownload* download) const;

  WebKitWebContext* m_context;
  std::vector<std::unique_ptr<job>> m_jobs;
  observer* m_observer = nullptr;
  gate m_gate;
  std::function<void(WebKitWebView*)> m_on_ended;
};

// The folder downloads are saved in: the user's XDG downloads folder, or ~/Downloads when the
// user has none (or has it set to the home folder itself, which means "disabled").
std::string downloads_folder();

}  // namespace platform::gtk
