// SPDX-License-Identifier: MIT
#include "link_hooks_gtk.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "gtk_ptr.h"
#include "url/url.h"

namespace platform::gtk {

namespace {

// WebKit's code for a load stopped by a content rule; not in its public enum.
constexpr int content_rule_blocked = 104;
// A frame's load that the rule let through leaves the rule behind; drop it after this.
constexpr guint pending_block_lifetime_ms = 10'000;
constexpr int popup_width = 800, popup_height = 600;

std::string without_fragment(std::string_view uri) {
  return std::string(uri.substr(0, uri.find('#')));
}

// A content-rule pattern that matches exactly `text`.
std::string exact_pattern(std::string_view text) {
  std::string out = "^";
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  out += '$';
  return out;
}

std::string top_frame_block_rule(const std::string& uri) {
  nlohmann::json rule = nlohmann::json::array({{
      {"trigger",
       {{"url-filter", exact_pattern(uri)},
        {"url-filter-is-case-sensitive", true},
        {"load-context", {"top-frame"}}}},
      {"action", {{"type", "block"}}},
  }});
  return rule.dump();
}

void launch_all(const std::vector<std::string>& targets) {
  for (const auto& t : targets) (void)launch_uri_now(t);  // failures are the handler's business
}

}  // namespace

struct link_hooks::pending_block {
  link_hooks* owner;  // null once the web view is gone
  std::string id;
  std::string uri;  // without its fragment, as the failing load reports it
  std::vector<std::string> launches;
  g_object_ptr<WebKitPolicyDecision> decision;  // held until the rule is in place
  g_object_ptr<GCancellable> cancellable = adopt(g_cancellable_new());
  guint expiry = 0;
  bool installed = false;

  ~pending_block() {
    if (expiry) g_source_remove(expiry);
  }
};

link_hooks::link_hooks(WebKitWebView* view, webview_request& hooks,
                       const std::string& filter_folder)
    : m_view(view), m_hooks(hooks) {
  m_filter_store = adopt(webkit_user_content_filter_store_new(filter_folder.c_str()));
  g_signal_connect(view, "decide-policy", G_CALLBACK(&link_hooks::on_decide_policy), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(&link_hooks::on_load_failed), this);
  g_signal_connect(view, "create", G_CALLBACK(&link_hooks::on_create), this);
}

link_hooks::~link_hooks() {
  if (m_view) g_signal_handlers_disconnect_by_data(m_view, this);
  for (auto& block : m_pending) {
    if (block->installed) continue;
    // The rule is still being compiled: its callback keeps the block until it runs.
    block->owner = nullptr;
    g_cancellable_cancel(block->cancellable.get());
  }
  m_pending.clear();
}

gboolean link_hooks::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  // New-window actions go on to "create"; responses keep WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  static_cast<link_hooks*>(self)->decide_navigation(decision);
  return TRUE;
}

void link_hooks::decide_navigation(WebKitPolicyDecision* decision) {
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));

  // A target our parser refuses is not put to the hook: it proceeds.
  auto target = url::parse(uri);
  if (!target) return webkit_policy_decision_use(decision);

  launch_capture capture;
  policy verdict;
  {
    scoped_launch_capture scope(capture);
    verdict = m_hooks.on_navigation(*target);
  }
  if (verdict == policy::allow) {
    webkit_policy_decision_use(decision);
    return launch_all(capture.targets);
  }
  const auto scheme = target->scheme();
  if (scheme != "http" && scheme != "https") {
    // Not a document WebKit could load in a frame: decide here and now.
    webkit_policy_decision_ignore(decision);
    return launch_all(capture.targets);
  }
  block_as_top_frame(decision, uri, std::move(capture.targets));
}

void link_hooks::block_as_top_frame(WebKitPolicyDecision* decision, std::string uri,
                                    std::vector<std::string> launches) {
  auto block = std::make_shared<pending_block>();
  block->owner = this;
  block->id = "kasbelo-top-frame-" + std::to_string(++m_serial);
  block->uri = without_fragment(uri);
  block->launches = std::move(launches);
  block->decision = retain(decision);
  m_pending.push_back(block);

  const std::string rule = top_frame_block_rule(block->uri);
  g_bytes_ptr source(g_bytes_new(rule.data(), rule.size()));
  using shared_block = std::shared_ptr<pending_block>;
  webkit_user_content_filter_store_save(
      m_filter_store.get(), block->id.c_str(), source.get(), block->cancellable.get(),
      [](GObject* store, GAsyncResult* res, gpointer data) {
        const auto kept = take_back<shared_block>(data);
        pending_block* b = kept->get();
        g_error_ptr failure;
        content_filter_ptr filter(webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(store), res, failure.put()));
        if (!b->owner) return;  // the web view went away meanwhile
        link_hooks* self = b->owner;
        auto held = std::move(b->decision);
        if (!filter) {
          // Without the rule we cannot tell page from frame; a refused web link
          // is nearly always the page's own, so treat it as one.
          webkit_policy_decision_ignore(held.get());
          self->retire(b, true);
          return;
        }
        webkit_user_content_manager_add_filter(
            webkit_web_view_get_user_content_manager(self->m_view), filter.get());
        b->installed = true;
        b->expiry = g_timeout_add(
            pending_block_lifetime_ms,
            [](gpointer p) -> gboolean {
              auto* expired = static_cast<pending_block*>(p);
              expired->expiry = 0;
              expired->owner->retire(expired, false);
              return G_SOURCE_REMOVE;
            },
            b);
        webkit_policy_decision_use(held.get());
      },
      hand_to_c(std::make_unique<shared_block>(block)));
}

void link_hooks::retire(pending_block* block, bool open_launches) {
  auto it = std::find_if(m_pending.begin(), m_pending.end(),
                         [&](const auto& p) { return p.get() == block; });
  if (it == m_pending.end()) return;
  std::shared_ptr<pending_block> owned = std::move(*it);
  m_pending.erase(it);
  if (owned->installed) {
    webkit_user_content_manager_remove_filter_by_id(
        webkit_web_view_get_user_content_manager(m_view), owned->id.c_str());
  }
  webkit_user_content_filter_store_remove(m_filter_store.get(), owned->id.c_str(), nullptr, nullptr,
                                          nullptr);
  if (open_launches) launch_all(owned->launches);
}

gboolean link_hooks::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* failure,
                                    gpointer self) {
  auto* hooks = static_cast<link_hooks*>(self);
  if (!failure || failure->domain != WEBKIT_POLICY_ERROR) return FALSE;
  const std::string failed = without_fragment(uri ? uri : "");
  for (auto& block : hooks->m_pending) {
    if (block->installed && block->uri == failed) {
      // The page itself was about to leave for this link: hand it over now.
      hooks->retire(block.get(), true);
      return TRUE;  // no error page: the page stays as it was
    }
  }
  return failure->code == content_rule_blocked ? TRUE : FALSE;
}

GtkWidget* link_hooks::on_create(WebKitWebView* view, WebKitNavigationAction* action,
                                 gpointer self) {
  auto* hooks = static_cast<link_hooks*>(self);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A target our parser refuses gets no window and is not handed over.
  auto target = url::parse(uri ? uri : "");
  if (!target) return nullptr;
  if (hooks->m_hooks.on_new_window(*target, window_features{}) == policy::deny) return nullptr;

  // The pop-up belongs to the web view: its own top-level window, shown when
  // WebKit says it is ready and destroyed when its page closes it.
  GtkWidget* popup_view = webkit_web_view_new_with_related_view(view);
  GtkWidget* popup = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(popup), popup_width, popup_height);
  gtk_window_set_transient_for(GTK_WINDOW(popup),
                               GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))));
  gtk_container_add(GTK_CONTAINER(popup), popup_view);
  g_signal_connect(popup_view, "ready-to-show", G_CALLBACK(+[](GtkWidget* v, gpointer) {
                     gtk_widget_show_all(gtk_widget_get_toplevel(v));
                   }),
                   nullptr);
  g_signal_connect(popup_view, "close", G_CALLBACK(+[](GtkWidget* v, gpointer) {
                     gtk_widget_destroy(gtk_widget_get_toplevel(v));
                   }),
                   nullptr);
  g_signal_connect(popup_view, "notify::title", G_CALLBACK(+[](GObject* v, GParamSpec*, gpointer) {
                     const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(v));
                     gtk_window_set_title(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(v))),
                                          title ? title : "");
                   }),
                   nullptr);
  return popup_view;
}

}  // namespace platform::gtk
