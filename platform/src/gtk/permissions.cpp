// SPDX-License-Identifier: MIT
#include "permissions.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include "common/user_texts.h"
#include "message_bar.h"
#include "texts_ar.h"
#include "url/url.h"
#include "view_frame.h"

namespace platform::gtk {

namespace {

constexpr std::string_view notifications_kind = "notifications";
// More than one download that a page starts on its own.
constexpr std::string_view downloads_kind = "automatic-downloads";

struct request_kind {
  std::string_view kind;  // the key in the remembered answers
  const char* what;       // what the question says the page wants
};

// The kinds the user is asked about; anything else keeps WebKit's own answer (a refusal).
std::optional<request_kind> kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return std::nullopt;
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    if (audio && video)
      return request_kind{"camera-microphone", texts::permission_camera_and_microphone};
    if (video) return request_kind{"camera", texts::permission_camera};
    if (audio) return request_kind{"microphone", texts::permission_microphone};
    return std::nullopt;
  }
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    return request_kind{notifications_kind, texts::permission_notifications};
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    return request_kind{"geolocation", texts::permission_location};
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    return request_kind{"clipboard-read", texts::permission_clipboard};
  }
  return std::nullopt;
}

void settle(WebKitPermissionRequest* request, bool is_allowed) {
  if (is_allowed) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

void free_origin_list(GList* l) {
  g_list_free_full(l, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}
using origin_list = detail::unique_pointer<GList, free_origin_list>;

}  // namespace

permission_keeper::permission_keeper(WebKitWebContext* context, std::string file)
    : m_context(context), m_file(std::move(file)) {
  g_string_ptr text;
  gsize length = 0;
  if (g_file_get_contents(m_file.c_str(), text.put(), &length, nullptr)) {
    auto parsed = nlohmann::json::parse(std::string_view(text.get(), length), nullptr, false);
    // Keep only well-formed answers; a damaged file means nothing is remembered.
    if (parsed.is_object()) {
      for (auto& [origin, kinds] : parsed.items()) {
        if (!kinds.is_object()) continue;
        for (auto& [kind, answer] : kinds.items()) {
          if (answer.is_boolean()) m_answers[origin][kind] = answer.get<bool>();
        }
      }
    }
  }
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(&permission_keeper::on_initialize_notifications), this);
}

permission_keeper::~permission_keeper() { g_signal_handlers_disconnect_by_data(m_context, this); }

std::optional<bool> permission_keeper::remembered(const std::string& origin,
                                                  std::string_view kind) const {
  auto o = m_answers.find(origin);
  if (o == m_answers.end()) return std::nullopt;
  auto k = o->find(kind);
  if (k == o->end() || !k->is_boolean()) return std::nullopt;
  return k->get<bool>();
}

void permission_keeper::remember(const std::string& origin, std::string_view kind,
                                 bool is_allowed) {
  m_answers[origin][std::string(kind)] = is_allowed;
  save();
  if (kind == notifications_kind) hand_notifications_to_webkit();
}

bool permission_keeper::knows(const std::string& origin) const {
  auto o = m_answers.find(origin);
  return o != m_answers.end() && !o->empty();
}

void permission_keeper::forget(const std::string& origin) {
  if (!m_answers.contains(origin)) return;
  const bool had_notifications = m_answers[origin].contains(notifications_kind);
  m_answers.erase(origin);
  save();
  if (had_notifications) hand_notifications_to_webkit();
}

WebKitPermissionState permission_keeper::state_of(const std::string& origin,
                                                  std::string_view name) const {
  // The Permissions API's names, and the kinds answers are kept under (one question may have
  // asked for the camera and the microphone together).
  std::vector<std::string_view> kinds;
  if (name == "camera" || name == "microphone") {
    kinds = {name, "camera-microphone"};
  } else if (name == "geolocation" || name == notifications_kind || name == "clipboard-read") {
    kinds = {name};
  }
  for (std::string_view kind : kinds) {
    if (auto answer = remembered(origin, kind)) {
      return *answer ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED;
    }
  }
  return WEBKIT_PERMISSION_STATE_PROMPT;
}

void permission_keeper::save() const {
  const std::string text = m_answers.dump(2) + "\n";
  g_error_ptr failure;
  // Written to a temporary file and renamed over the old one: never half a file.
  if (!g_file_set_contents_full(m_file.c_str(), text.data(), static_cast<gssize>(text.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, failure.put())) {
    std::fprintf(stderr, "%s\n",
                 error_from("cannot remember a permission answer", failure.get()).message.c_str());
  }
}

void permission_keeper::on_initialize_notifications(WebKitWebContext*, gpointer self) {
  static_cast<permission_keeper*>(self)->hand_notifications_to_webkit();
}

void permission_keeper::hand_notifications_to_webkit() {
  GList* allowed = nullptr;
  GList* refused = nullptr;
  for (auto& [origin, kinds] : m_answers.items()) {
    auto k = kinds.find(notifications_kind);
    if (k == kinds.end()) continue;
    WebKitSecurityOrigin* o = webkit_security_origin_new_for_uri(origin.c_str());
    if (!o) continue;
    if (k->get<bool>()) {
      allowed = g_list_prepend(allowed, o);
    } else {
      refused = g_list_prepend(refused, o);
    }
  }
  origin_list allowed_owner(allowed), refused_owner(refused);
  webkit_web_context_initialize_notification_permissions(m_context, allowed, refused);
}

struct permission_asker::question {
  std::function<void(bool)> settle;  // tells the page, once
  g_object_ptr<GtkWidget> bar;       // held: the user may close it before answering
  GtkWidget* remember = nullptr;
  std::string origin;
  std::string kind;

  ~question() {
    if (settle) settle(false);  // an unanswered question is a refusal
    gtk_widget_destroy(bar.get());
  }
};

permission_asker::permission_asker(WebKitWebView* view, permission_keeper* keeper,
                                   permission_hook may_ask)
    : m_view(view), m_keeper(keeper), m_may_ask(std::move(may_ask)) {
  g_signal_connect(view, "permission-request", G_CALLBACK(&permission_asker::on_request), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(&permission_asker::on_load_changed), this);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(&permission_asker::on_query), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(&permission_asker::on_context_menu), this);
}

std::optional<std::string> permission_asker::asking_origin() const {
  const char* uri = webkit_web_view_get_uri(m_view);
  auto page = url::parse(uri ? uri : "");
  if (!page || !m_may_ask || m_may_ask(*page) != policy::allow) return std::nullopt;
  return page->origin();
}

gboolean permission_asker::on_query(WebKitWebView*, WebKitPermissionStateQuery* query,
                                    gpointer data) {
  auto* self = static_cast<permission_asker*>(data);
  WebKitSecurityOrigin* asker = webkit_permission_state_query_get_security_origin(query);
  g_string_ptr origin(asker ? webkit_security_origin_to_string(asker) : nullptr);
  const char* name = webkit_permission_state_query_get_name(query);
  // Pages that may not ask are refused without a question, so they read "denied".
  WebKitPermissionState state = WEBKIT_PERMISSION_STATE_DENIED;
  if (origin && name && self->asking_origin() == origin.get()) {
    state = self->m_keeper ? self->m_keeper->state_of(origin.get(), name)
                           : WEBKIT_PERMISSION_STATE_PROMPT;
  }
  webkit_permission_state_query_finish(query, state);
  return TRUE;
}

gboolean permission_asker::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                           WebKitHitTestResult*, gpointer data) {
  auto* self = static_cast<permission_asker*>(data);
  const auto origin = self->asking_origin();
  if (!self->m_keeper || !origin || !self->m_keeper->knows(*origin)) return FALSE;
  // The action lives as long as the menu's item; the keeper outlives every view.
  auto action = adopt(g_simple_action_new("kasbelo-forget-permissions", nullptr));
  g_signal_connect_data(
      action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer forget) {
        (*static_cast<std::function<void()>*>(forget))();
      }),
      // The menu goes before its view, and with it the asker.
      hand_to_c(std::make_unique<std::function<void()>>([self, o = *origin] { self->forget(o); })),
      +[](gpointer forget, GClosure*) { destroy_handed<std::function<void()>>(forget); },
      G_CONNECT_DEFAULT);
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                       G_ACTION(action.get()), texts::forget_permissions, nullptr));
  return FALSE;
}

void permission_asker::forget(const std::string& origin) {
  // WebKit keeps a location grant for as long as its page lives, and a web process keeps the
  // notification answers it started with: neither has a call that takes it back. Those end with
  // the page's process, which the merchant is offered to restart (the page comes back).
  const bool engine_keeps_a_grant = m_keeper->remembered(origin, "geolocation") == true ||
                                    m_keeper->remembered(origin, notifications_kind) == true ||
                                    m_allowed_on_page.contains("geolocation") ||
                                    m_allowed_on_page.contains(notifications_kind);
  m_keeper->forget(origin);
  m_allowed_on_page.clear();
  if (engine_keeps_a_grant) offer_restart_after_forgetting();
  // What was granted stops now, not at the next load: the camera and the microphone go off (and
  // WebKit forgets the page's grant with them, so its permission query asks the keeper again).
  if (webkit_web_view_get_camera_capture_state(m_view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE) {
    webkit_web_view_set_camera_capture_state(m_view, WEBKIT_MEDIA_CAPTURE_STATE_NONE);
  }
  if (webkit_web_view_get_microphone_capture_state(m_view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE) {
    webkit_web_view_set_microphone_capture_state(m_view, WEBKIT_MEDIA_CAPTURE_STATE_NONE);
  }
}

void permission_asker::offer_restart_after_forgetting() {
  message_bar& bar = message_bar::make();
  bar.set_text(texts::forgotten_after_reload);
  // Ended from here, the process is ended by the API with no window asking: each view on it loads
  // its page again, as after a crash, in a process that starts with what is now remembered.
  bar.add_button(platform::texts::reload_page.data(), true, [view = m_view, &bar] {
    bar.close();
    webkit_web_view_terminate_web_process(view);
  });
  if (!show_bar(m_view, bar.widget(), bar_edge::top)) gtk_widget_destroy(bar.widget());
}

permission_asker::~permission_asker() {
  g_signal_handlers_disconnect_by_data(m_view, this);
  m_open.clear();
}

gboolean permission_asker::on_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                      gpointer data) {
  auto* self = static_cast<permission_asker*>(data);
  const auto kind = kind_of(request);
  if (!kind) return FALSE;

  // The page asking is the view's document (frames need the page's leave to ask at all).
  auto asking = self->asking_origin();
  if (!asking) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  std::string origin = std::move(*asking);
  const char* uri = webkit_web_view_get_uri(view);
  auto page = url::parse(uri ? uri : "");
  if (self->m_keeper) {
    if (auto answer = self->m_keeper->remembered(origin, kind->kind)) {
      settle(request, *answer);
      return TRUE;
    }
  }
  if (self->m_allowed_on_page.contains(kind->kind)) {
    settle(request, true);
    return TRUE;
  }
  auto held = retain(request);
  std::function<void(bool)> tell_page = [held](bool is_allowed) { settle(held.get(), is_allowed); };
  // WebKit holds the whole page (keys, painting) while a clipboard read waits for its answer: that
  // read is refused at once, and the question stays for the next one, which an "allow" lets
  // through.
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    webkit_permission_request_deny(request);
    tell_page = [self, kind = std::string(kind->kind)](bool is_allowed) {
      if (is_allowed) self->m_allowed_on_page.insert(kind);
    };
  }
  self->ask(std::move(tell_page), std::move(origin),
            std::string(page ? page->host().value_or("") : ""), kind->kind, kind->what);
  return TRUE;
}

void permission_asker::ask_about_downloads(std::function<void(bool)> tell_page) {
  auto origin = asking_origin();
  if (!origin) {
    tell_page(false);
    return;
  }
  const char* uri = webkit_web_view_get_uri(m_view);
  auto page = url::parse(uri ? uri : "");
  ask(std::move(tell_page), std::move(*origin), std::string(page ? page->host().value_or("") : ""),
      downloads_kind, texts::permission_downloads);
}

std::optional<bool> permission_asker::remembered_for_downloads() const {
  auto origin = asking_origin();
  if (!origin || !m_keeper) return std::nullopt;
  return m_keeper->remembered(*origin, downloads_kind);
}

void permission_asker::ask(std::function<void(bool)> tell_page, std::string origin,
                           const std::string& host, std::string_view kind, const char* what) {
  auto q = std::make_unique<question>();
  question* raw = q.get();
  q->settle = std::move(tell_page);
  q->origin = std::move(origin);
  q->kind = kind;

  message_bar& bar = message_bar::make();
  q->bar = retain(bar.widget());
  std::string text = format_with_isolate(texts::permission_question, host);
  text.replace(text.find("%s"), 2, what);
  bar.set_text(text);
  bar.add_button(texts::allow, true, [this, raw] { answer(raw, true); });
  bar.add_button(texts::deny, false, [this, raw] { answer(raw, false); });
  q->remember = bar.add_check(texts::remember, false);
  // Closing the bar answers "no", for this time only: the page must not wait for ever.
  bar.on_close([this, raw] { answer(raw, false, false); });
  if (!show_bar(m_view, bar.widget(), bar_edge::top)) {
    m_open.push_back(std::move(q));
    answer(raw, false);  // no window to ask in
    return;
  }
  m_open.push_back(std::move(q));
}

void permission_asker::answer(question* q, bool is_allowed, bool may_remember) {
  auto it = std::find_if(m_open.begin(), m_open.end(), [&](const auto& p) { return p.get() == q; });
  if (it == m_open.end()) return;
  std::unique_ptr<question> done = std::move(*it);
  m_open.erase(it);
  std::exchange(done->settle, nullptr)(is_allowed);
  if (m_keeper && may_remember && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(done->remember))) {
    m_keeper->remember(done->origin, done->kind, is_allowed);
  }
}

void permission_asker::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A question belongs to the page that asked; a new page drops it (refused).
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* self = static_cast<permission_asker*>(data);
  self->m_open.clear();
  self->m_allowed_on_page.clear();
}

}  // namespace platform::gtk
