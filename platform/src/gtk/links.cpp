// SPDX-License-Identifier: MIT
#include "links.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/popup_title.h"
#include "common/window_geometry.h"
#include "gtk_ptr.h"
#include "launcher.h"
#include "link_bars.h"
#include "url/url.h"

namespace platform::gtk {

namespace {

// WebKit's code for a load stopped by a content rule; not in its public enum.
constexpr int content_rule_blocked = 104;
// How long a refused load may take to fail before its hand-off is dropped.
constexpr guint pending_block_lifetime_ms = 10'000;
constexpr const char* popup_hooks_key = "kasbelo-link-hooks";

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

// Hands `target` over without waiting: the page's event returns at once. When nothing opens it,
// the merchant reads so above the page of `view`, as long as that is still in a window.
void hand_to_system(WebKitWebView* view, const std::string& target) {
  open_later(target, [held = retain(view)](const std::string& failure) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    tell_no_program_for_link(held.get());
  });
}

// Hands `target` over, after the merchant's yes to our question when `ask_first`.
void hand_over(WebKitWebView* view, const std::string& target, bool ask_first) {
  if (!ask_first) return hand_to_system(view, target);
  ask_to_open_elsewhere(view, target,
                        [held = retain(view), target] { hand_to_system(held.get(), target); });
}

// The first web view inside `widget`: a window's page.
WebKitWebView* web_view_in(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  const g_list_ptr children(gtk_container_get_children(GTK_CONTAINER(widget)));
  for (GList* c = children.get(); c; c = c->next) {
    if (WebKitWebView* found = web_view_in(GTK_WIDGET(c->data))) return found;
  }
  return nullptr;
}

// Destroys a window once the current signal is over (its views' hooks may be on the stack).
void destroy_soon(GtkWidget* toplevel) {
  using held_widget = g_object_ptr<GtkWidget>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer w) -> gboolean {
        gtk_widget_destroy(static_cast<held_widget*>(w)->get());
        return G_SOURCE_REMOVE;
      },
      hand_to_c(std::make_unique<held_widget>(retain(toplevel))), &destroy_handed<held_widget>);
}

// Sizes and places a pop-up as its page asked, within the work area of the opener's monitor.
void place_popup_window(GtkWindow* popup, WebKitWebView* view) {
  GdkRectangle asked{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &asked);
  window_features features;
  // WebKit leaves what the page did not ask for at zero.
  if (asked.width > 0) features.width = asked.width;
  if (asked.height > 0) features.height = asked.height;
  if (asked.x != 0 || asked.y != 0) {
    features.x = asked.x;
    features.y = asked.y;
  }
  GdkRectangle area{0, 0, 0, 0};
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(popup));
  GtkWindow* opener = gtk_window_get_transient_for(popup);
  GdkWindow* opener_window = opener ? gtk_widget_get_window(GTK_WIDGET(opener)) : nullptr;
  GdkMonitor* monitor = opener_window ? gdk_display_get_monitor_at_window(display, opener_window)
                                      : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  std::optional<screen_rect> over;
  if (opener_window) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(opener_window, &frame);
    over = screen_rect{frame.x, frame.y, frame.width, frame.height};
  }
  const popup_placement placed =
      place_popup(features, {area.x, area.y, area.width, area.height}, over);
  gtk_window_set_default_size(popup, placed.width, placed.height);
  if (placed.x && placed.y) gtk_window_move(popup, *placed.x, *placed.y);
}

}  // namespace

struct link_hooks::pending_block {
  link_hooks* owner;  // null once the web view is gone
  std::string id;
  std::string uri;  // without its fragment, as the failing load reports it
  // A redirect fails under the URI its load started with: one of those let through lately.
  std::vector<std::string> redirected_from;
  std::string hand_off;
  bool ask_first = false;                       // the merchant is asked before it is handed over
  g_object_ptr<WebKitPolicyDecision> decision;  // held until the rule is in place
  g_object_ptr<GCancellable> cancellable = adopt(g_cancellable_new());
  source_id expiry;
  bool has_rule = false;
  bool installed = false;

  // A frame's load that the rule let through leaves the block behind; drop it after a while.
  void expire_later() {
    expiry.reset(g_timeout_add(
        pending_block_lifetime_ms,
        [](gpointer p) -> gboolean {
          auto* expired = static_cast<pending_block*>(p);
          (void)expired->expiry.release();  // ended by returning G_SOURCE_REMOVE
          expired->owner->retire(expired, false);
          return G_SOURCE_REMOVE;
        },
        this));
  }
  bool fails_as(const std::string& failed) const {
    return installed && (uri == failed || std::find(redirected_from.begin(), redirected_from.end(),
                                                    failed) != redirected_from.end());
  }
};

link_hooks::link_hooks(WebKitWebView* view, webview_request& hooks, std::string filter_folder,
                       std::shared_ptr<press_gestures> gestures, bool is_popup,
                       popup_fitter fit_popup)
    : m_view(view),
      m_hooks(hooks),
      m_filter_folder(std::move(filter_folder)),
      m_gestures(std::move(gestures)),
      m_is_popup(is_popup),
      m_fit_popup(std::move(fit_popup)) {
  m_filter_store = adopt(webkit_user_content_filter_store_new(m_filter_folder.c_str()));
  g_signal_connect(view, "decide-policy", G_CALLBACK(&link_hooks::on_decide_policy), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(&link_hooks::on_load_failed), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(&link_hooks::on_load_changed), this);
  g_signal_connect(view, "create", G_CALLBACK(&link_hooks::on_create), this);
  // Run before WebKit's own handlers, which see the same press.
  for (const char* press : {"button-press-event", "key-press-event", "touch-event"}) {
    g_signal_connect(view, press, G_CALLBACK(&link_hooks::on_press), this);
  }
}

link_hooks::~link_hooks() {
  if (m_view) g_signal_handlers_disconnect_by_data(m_view, this);
  for (auto& block : m_pending) {
    if (block->installed || !block->has_rule) continue;
    // The rule is still being compiled: its callback keeps the block until it runs.
    block->owner = nullptr;
    g_cancellable_cancel(block->cancellable.get());
  }
  m_pending.clear();
}

gboolean link_hooks::on_press(GtkWidget*, GdkEvent* event, gpointer self) {
  const GdkEventType type = gdk_event_get_event_type(event);
  if (type == GDK_BUTTON_PRESS || type == GDK_KEY_PRESS || type == GDK_TOUCH_BEGIN) {
    ++static_cast<link_hooks*>(self)->m_gestures->serial;
  }
  return FALSE;  // the page still gets the press
}

gboolean link_hooks::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  // New-window actions go on to "create"; responses keep WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  static_cast<link_hooks*>(self)->decide_navigation(decision);
  return TRUE;
}

void link_hooks::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* hooks = static_cast<link_hooks*>(self);
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_COMMITTED && uri && g_strcmp0(uri, "about:blank") != 0) {
    hooks->m_has_shown_a_page = true;
  }
}

detail::gesture link_hooks::gesture_of(WebKitNavigationAction* action) const {
  // WebKit carries a click's gesture over to the redirects of the load it started.
  if (!webkit_navigation_action_is_user_gesture(action)) return std::nullopt;
  return m_gestures->serial;
}

void link_hooks::decide_navigation(WebKitPolicyDecision* decision) {
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));

  const navigation_hook ask = [this](const url::url& target) {
    link_decision decided = m_hooks.on_navigation(target);
    // A pop-up may show only what the new-window policy would open in one.
    if (decided.answer == policy::deny || !m_is_popup) return decided;
    link_decision as_popup = m_hooks.on_new_window(target, {});
    if (!as_popup.hand_off) as_popup.hand_off = std::move(decided.hand_off);
    return as_popup;
  };
  link_decision decided =
      detail::decide_navigation_event(uri, ask, gesture_of(action), m_gestures->gate);
  if (decided.answer == policy::allow) {
    remember_allowed(uri);
    webkit_policy_decision_use(decision);
    if (decided.hand_off) hand_over(m_view, *decided.hand_off, decided.ask_first);
    return;
  }
  if (!decided.hand_off) {
    // Nothing to hand over: stop the load, whoever made it, and show nothing.
    return webkit_policy_decision_ignore(decision);
  }
  // Refused, so the parser took it.
  const auto target = url::parse(uri);
  const bool is_web = target && (target->scheme() == "http" || target->scheme() == "https");
  const bool is_redirect = webkit_navigation_action_is_redirect(action);
  hold_until_failure(decision, uri, is_redirect ? m_recently_allowed : std::vector<std::string>{},
                     std::move(*decided.hand_off), decided.ask_first, is_web);
}

void link_hooks::remember_allowed(const std::string& uri) {
  constexpr std::size_t kept = 8;
  if (m_recently_allowed.size() == kept) m_recently_allowed.erase(m_recently_allowed.begin());
  m_recently_allowed.push_back(without_fragment(uri));
}

void link_hooks::hold_until_failure(WebKitPolicyDecision* decision, const std::string& uri,
                                    std::vector<std::string> redirected_from, std::string hand_off,
                                    bool ask_first, bool needs_rule) {
  auto block = std::make_shared<pending_block>();
  block->owner = this;
  block->id = "kasbelo-top-frame-" + std::to_string(++m_serial);
  block->uri = without_fragment(uri);
  block->redirected_from = std::move(redirected_from);
  block->hand_off = std::move(hand_off);
  block->ask_first = ask_first;
  block->has_rule = needs_rule;
  pending_block* raw = block.get();
  m_pending.push_back(block);

  if (!needs_rule) {
    // A scheme WebKit cannot load: the page's own navigation fails with "cannot show", a
    // frame's fails inside the frame.
    raw->installed = true;
    raw->expire_later();
    webkit_policy_decision_use(decision);
    return;
  }

  raw->decision = retain(decision);
  const std::string rule = top_frame_block_rule(raw->uri);
  g_bytes_ptr source(g_bytes_new(rule.data(), rule.size()));
  using shared_block = std::shared_ptr<pending_block>;
  webkit_user_content_filter_store_save(
      m_filter_store.get(), raw->id.c_str(), source.get(), raw->cancellable.get(),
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
          // Without the rule a frame cannot be told from the page, so fail closed: the load
          // stops and nothing is handed over.
          webkit_policy_decision_ignore(held.get());
          self->retire(b, false);
          return;
        }
        webkit_user_content_manager_add_filter(
            webkit_web_view_get_user_content_manager(self->m_view), filter.get());
        b->installed = true;
        b->expire_later();
        webkit_policy_decision_use(held.get());
      },
      hand_to_c(std::make_unique<shared_block>(block)));
}

void link_hooks::retire(pending_block* block, bool hand_over) {
  auto it = std::find_if(m_pending.begin(), m_pending.end(),
                         [&](const auto& p) { return p.get() == block; });
  if (it == m_pending.end()) return;
  std::shared_ptr<pending_block> owned = std::move(*it);
  m_pending.erase(it);
  if (owned->has_rule) {
    if (owned->installed) {
      webkit_user_content_manager_remove_filter_by_id(
          webkit_web_view_get_user_content_manager(m_view), owned->id.c_str());
    }
    // The compiled rule is a file in the cache folder: remove it for real (WebKit refuses a
    // removal without a callback). A failure leaves a stray file, nothing worse.
    webkit_user_content_filter_store_remove(
        m_filter_store.get(), owned->id.c_str(), nullptr,
        [](GObject* store, GAsyncResult* res, gpointer) {
          g_error_ptr failure;
          webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store),
                                                         res, failure.put());
        },
        nullptr);
  }
  if (!hand_over) return;
  // A pop-up whose first page went to the browser would stay open empty: it goes, and what is
  // said about the link is said in the window it was opened from.
  WebKitWebView* told = m_view;
  if (m_is_popup && !m_has_shown_a_page) {
    GtkWidget* popup = gtk_widget_get_toplevel(GTK_WIDGET(m_view));
    GtkWindow* opener =
        GTK_IS_WINDOW(popup) ? gtk_window_get_transient_for(GTK_WINDOW(popup)) : nullptr;
    WebKitWebView* opener_view = opener ? web_view_in(GTK_WIDGET(opener)) : nullptr;
    if (opener_view) told = opener_view;
    destroy_soon(popup);
  }
  platform::gtk::hand_over(told, owned->hand_off, owned->ask_first);
}

gboolean link_hooks::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* failure,
                                    gpointer self) {
  auto* hooks = static_cast<link_hooks*>(self);
  const std::string failed = without_fragment(uri ? uri : "");
  for (auto& block : hooks->m_pending) {
    if (block->fails_as(failed)) {
      // The page itself was about to leave for this link: hand it over now.
      hooks->retire(block.get(), true);
      return TRUE;  // no error page: the page stays as it was
    }
  }
  return failure && failure->domain == WEBKIT_POLICY_ERROR && failure->code == content_rule_blocked;
}

GtkWidget* link_hooks::on_create(WebKitWebView* view, WebKitNavigationAction* action,
                                 gpointer self) {
  auto* hooks = static_cast<link_hooks*>(self);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const detail::gesture by = hooks->gesture_of(action);
  const link_decision decided = detail::decide_new_window_event(
      uri ? uri : "", window_features{}, hooks->m_hooks.on_new_window, by, hooks->m_gestures->gate);
  if (decided.hand_off) hand_over(view, *decided.hand_off, decided.ask_first);
  if (decided.answer == policy::deny) return nullptr;
  if (!hooks->m_gestures->gate.claim_popup(by)) return nullptr;
  return hooks->make_popup(view);
}

GtkWidget* link_hooks::make_popup(WebKitWebView* opener) {
  // The pop-up belongs to the web view: its own top-level window, shown when WebKit says it is
  // ready and destroyed when its page closes it or its opener's window goes.
  GtkWidget* popup_view = webkit_web_view_new_with_related_view(opener);
  GtkWidget* popup = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(popup), default_popup_width, default_popup_height);
  gtk_window_set_transient_for(GTK_WINDOW(popup),
                               GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(opener))));
  gtk_window_set_destroy_with_parent(GTK_WINDOW(popup), TRUE);
  if (m_fit_popup) {
    m_fit_popup(GTK_WINDOW(popup), WEBKIT_WEB_VIEW(popup_view));
  } else {
    gtk_container_add(GTK_CONTAINER(popup), popup_view);
  }

  // Its navigations and pop-ups answer to the same hooks and the same gestures as the opener's.
  auto popup_hooks = std::make_unique<link_hooks>(WEBKIT_WEB_VIEW(popup_view), m_hooks,
                                                  m_filter_folder, m_gestures, true, m_fit_popup);
  g_object_set_data_full(G_OBJECT(popup_view), popup_hooks_key, hand_to_c(std::move(popup_hooks)),
                         &destroy_handed<link_hooks>);

  // By now WebKit has set the size and position the page asked for.
  g_signal_connect(popup_view, "ready-to-show", G_CALLBACK(+[](GtkWidget* v, gpointer) {
                     GtkWidget* window = gtk_widget_get_toplevel(v);
                     place_popup_window(GTK_WINDOW(window), WEBKIT_WEB_VIEW(v));
                     gtk_widget_show_all(window);
                   }),
                   nullptr);
  g_signal_connect(popup_view, "close", G_CALLBACK(+[](GtkWidget* v, gpointer) {
                     gtk_widget_destroy(gtk_widget_get_toplevel(v));
                   }),
                   nullptr);
  g_signal_connect(
      popup_view, "notify::title", G_CALLBACK(+[](GObject* v, GParamSpec*, gpointer) {
        auto* view = WEBKIT_WEB_VIEW(v);
        const char* title = webkit_web_view_get_title(view);
        const char* uri = webkit_web_view_get_uri(view);
        const auto page = url::parse(uri ? uri : "");
        const char* program = g_get_application_name();
        const std::string shown = detail::popup_title(
            title ? title : "", page ? page->host().value_or("") : "", program ? program : "");
        gtk_window_set_title(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(v))), shown.c_str());
      }),
      nullptr);
  return popup_view;
}

}  // namespace platform::gtk
