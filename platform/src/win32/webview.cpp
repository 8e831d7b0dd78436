// SPDX-License-Identifier: MIT
// The web view inside a window: its creation and restarts, the engine's events it answers,
// the placeholder colour and the loads the core asks for.
#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "app.h"
#include "common/load_failures.h"
#include "common/local_navigation.h"
#include "common/local_url.h"
#include "ipc_channel.h"
#include "load_failure.h"
#include "local_origin.h"
#include "platform/launcher.h"
#include "platform/local_origin.h"
#include "printing.h"
#include "text.h"
#include "webview_settings.h"
#include "window.h"

namespace platform::win32 {

namespace {

// The navigation a close sets off to run the page's beforeunload.
bool is_close_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
  co_string uri;
  return SUCCEEDED(args->get_Uri(uri.put())) && std::wstring_view(uri.get()) == L"about:blank";
}

}  // namespace

void win32_window::request_web_view() {
  // The window may be gone (closed by its user) before WebView2 answers.
  std::weak_ptr<win32_window*> alive = m_alive;
  m_owner.with_environment([this, alive](ICoreWebView2Environment* environment) {
    if (alive.expired()) return;
    auto keep = retain(environment);
    auto completed = make_com<controller_completed_handler>(
        [this, alive, keep](HRESULT status, ICoreWebView2Controller* controller) -> HRESULT {
          if (alive.expired()) return S_OK;
          if (FAILED(status) || !controller) {
            // The browser may have died while making it: asked again from a new environment.
            if (m_owner.retry_failed_controller(FAILED(status) ? status : E_POINTER)) {
              request_web_view();
              return S_OK;
            }
            m_owner.fail_late(
                fatal_failure::runtime_failed,
                error_from("the web view of window '" + label() + "' could not be created", status)
                    .message);
            return S_OK;
          }
          m_owner.controller_made();
          attach(keep.get(), controller);
          return S_OK;
        });
    HRESULT asked = environment->CreateCoreWebView2Controller(m_window.get(), completed.get());
    if (FAILED(asked)) {
      m_owner.fail_late(
          fatal_failure::runtime_failed,
          error_from("the web view of window '" + label() + "' could not be requested", asked)
              .message);
    }
  });
}

void win32_window::restart_page(const std::string& url) {
  m_queued_loads.assign(1, url);
  restart_web_view();
}

void win32_window::ask_page_to_close() {
  if (!m_view) {
    // No page yet to ask; from the queue, as an answer would come.
    PostMessageW(m_window.get(), page_let_go_message, 0, 0);
    return;
  }
  m_asking_page_to_close = true;
  m_view->Navigate(L"about:blank");
}

void win32_window::probe_page() {
  if (m_probing || !m_view) return;
  std::weak_ptr<win32_window*> alive = m_alive;
  auto answered = make_com<execute_script_completed_handler>([this, alive](HRESULT, LPCWSTR) {
    if (alive.expired()) return S_OK;
    m_probing = false;
    m_events.on_page_responsiveness(*this, true);
    return S_OK;
  });
  m_probing = SUCCEEDED(m_view->ExecuteScript(L"0", answered.get()));
}

void win32_window::restart_web_view() {
  m_probing = false;  // the old page's answer never comes
  forget_handlers();
  if (m_controller) m_controller->Close();
  m_controller.reset();
  m_view.reset();
  refuse_popups();
  // What the old web view had started will never complete.
  m_navigations.clear();
  const std::string& page = m_source.empty() ? m_last_load : m_source;
  if (m_queued_loads.empty() && !page.empty()) m_queued_loads.push_back(page);
  request_web_view();
}

void win32_window::attach(ICoreWebView2Environment* environment,
                          ICoreWebView2Controller* controller) {
  m_controller = retain(controller);
  m_controller->get_CoreWebView2(m_view.put());
  if (!m_view) return m_owner.core().on_fatal("the web view of '" + label() + "' is missing");
  // A notice shown meanwhile keeps covering the window; a minimized window shows nothing.
  m_controller->put_IsVisible(is_covered() || m_minimized ? FALSE : TRUE);
  fit_web_view();
  if (m_view_background) {
    // What the view shows until a page paints its own background (and under pages without one).
    if (auto controller2 = m_controller.as<ICoreWebView2Controller2>()) {
      const auto& c = *m_view_background;
      controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.a, c.r, c.g, c.b});
    }
  }

  com_ptr<ICoreWebView2Settings> engine_settings;
  if (SUCCEEDED(m_view->get_Settings(engine_settings.put())) && engine_settings) {
    apply_webview_settings(*engine_settings.get(), settings());
  }

  subscribe(
      m_view, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
      make_com<navigation_starting_handler>([this](ICoreWebView2*,
                                                   ICoreWebView2NavigationStartingEventArgs* args) {
        if (m_asking_page_to_close && is_close_navigation(args)) {
          // The page's beforeunload let it go. It stays while the window closes.
          m_asking_page_to_close = false;
          args->put_Cancel(TRUE);
          PostMessageW(m_window.get(), page_let_go_message, 0, 0);
          return S_OK;
        }
        const bool own = note_navigation(args);
        if (refuse_foreign_local_navigation(args)) return S_OK;
        return on_navigation_starting(args, m_webview.on_navigation, m_gestures, m_launches, own);
      }).get());
  // A frame of another origin's page never shows the program's own pages or its channel: the
  // local origin's headers forbid it too, but nothing of it is even requested.
  subscribe(
      m_view, &ICoreWebView2::add_FrameNavigationStarting,
      &ICoreWebView2::remove_FrameNavigationStarting,
      make_com<navigation_starting_handler>([this](ICoreWebView2*,
                                                   ICoreWebView2NavigationStartingEventArgs* args) {
        co_string uri;
        if (SUCCEEDED(args->get_Uri(uri.put())) &&
            !detail::may_frame(to_utf8(uri.get()), m_source, {local_origin(), ipc_origin})) {
          args->put_Cancel(TRUE);
        }
        return S_OK;
      }).get());
  subscribe(
      m_view, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
      make_com<new_window_requested_handler>([this](
                                                 ICoreWebView2*,
                                                 ICoreWebView2NewWindowRequestedEventArgs* args) {
        auto pending = begin_new_window(args);
        if (!pending) return S_OK;
        // Decided from the window's message queue, after this handler returns. Kept here, not in
        // the message: a window that goes first still completes the deferral (refuse_popups).
        m_pending_popups.push_back(std::move(*pending));
        if (!PostMessageW(m_window.get(), new_window_message, 0, 0)) refuse_popups();
        return S_OK;
      }).get());

  // The local origin and the page-to-native channel are answered here.
  for (std::string_view origin : {local_origin(), ipc_origin}) filter_requests_for(m_view, origin);
  auto env = retain(environment);
  subscribe(
      m_view, &ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
      make_com<web_resource_requested_handler>(
          [this, env](ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) {
            const response_factory make_response = [&env](IStream* content, int status,
                                                          const std::wstring& reason,
                                                          const std::wstring& headers) {
              com_ptr<ICoreWebView2WebResourceResponse> response;
              env->CreateWebResourceResponse(content, status, reason.c_str(), headers.c_str(),
                                             response.put());
              return response;
            };
            // The caller is the window whose web view sent the request, never what it wrote.
            const std::string_view caller = sender == m_view.get() ? label() : std::string_view();
            bool is_channel = false;
            if (HRESULT answered =
                    on_ipc_request(args, caller, m_owner.context(), local_origin(),
                                   m_owner.core().channel_host(), make_response, &is_channel);
                FAILED(answered) || is_channel) {
              return answered;
            }
            if (!m_owner.assets()) return S_OK;
            return on_web_resource_requested(args, *m_owner.assets(), local_origin(), make_response,
                                             take_own_document(args));
          })
          .get());

  subscribe(m_view, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
            make_com<process_failed_handler>([this](ICoreWebView2*,
                                                    ICoreWebView2ProcessFailedEventArgs* args) {
              COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
              if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
              switch (kind) {
                case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
                  // Every web view of the environment went with it: make them anew.
                  m_owner.restart_browser();
                  break;
                case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
                  m_events.on_web_process_crashed(*this);
                  break;
                case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
                  // The frames show the runtime's error page; the page around them still works.
                  m_events.on_frame_process_crashed(*this);
                  break;
                case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
                  // Reported again every few seconds while the page stays hung; the merchant is
                  // told once (hung_page.h), from the window's queue.
                  PostMessageW(m_window.get(), unresponsive_message, 0, 0);
                  break;
                default:
                  // Frames' and helpers' processes come back by themselves.
                  break;
              }
              return S_OK;
            }).get());

  // The downloads are the runtime's own (its list shows them), followed only so that a close
  // does not throw a running one away (close_sequence.h).
  if (const auto view4 = m_view.as<ICoreWebView2_4>()) {
    subscribe(
        view4, &ICoreWebView2_4::add_DownloadStarting, &ICoreWebView2_4::remove_DownloadStarting,
        make_com<download_starting_handler>([this](ICoreWebView2*,
                                                   ICoreWebView2DownloadStartingEventArgs* args) {
          follow_download(args);
          return S_OK;
        }).get());
  }

  // Whether the runtime showed its error page for a navigation tells a download or a stop from
  // a cut connection (common/load_failures.h).
  subscribe(m_view, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
            make_com<content_loading_handler>([this](ICoreWebView2*,
                                                     ICoreWebView2ContentLoadingEventArgs* args) {
              BOOL error_page = FALSE;
              UINT64 id = 0;
              if (SUCCEEDED(args->get_IsErrorPage(&error_page)) && error_page &&
                  SUCCEEDED(args->get_NavigationId(&id))) {
                m_navigations.on_error_page(id);
              }
              return S_OK;
            }).get());

  subscribe(
      m_view, &ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted,
      make_com<navigation_completed_handler>([this](
                                                 ICoreWebView2* sender,
                                                 ICoreWebView2NavigationCompletedEventArgs* args) {
        on_navigation_completed(sender, args);
        return S_OK;
      }).get());

  // The page the window shows, in-page route changes included: what a crash reloads and what
  // a new browser process comes back to.
  subscribe(m_view, &ICoreWebView2::add_SourceChanged, &ICoreWebView2::remove_SourceChanged,
            make_com<source_changed_handler>([this](ICoreWebView2* sender,
                                                    ICoreWebView2SourceChangedEventArgs*) {
              co_string source;
              if (FAILED(sender->get_Source(source.put()))) return S_OK;
              m_source = to_utf8(source.get());
              m_events.on_committed(*this, m_source);
              return S_OK;
            }).get());

  // F5 and Ctrl+R reach the host before the page, hung or not: a page that stopped answering
  // is restarted (hung_page.h) instead of the runtime's reload, which it would never let start.
  subscribe(
      m_controller, &ICoreWebView2Controller::add_AcceleratorKeyPressed,
      &ICoreWebView2Controller::remove_AcceleratorKeyPressed,
      make_com<accelerator_key_pressed_handler>(
          [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            COREWEBVIEW2_KEY_EVENT_KIND kind{};
            UINT key = 0;
            if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) {
              return S_OK;
            }
            // m_probing: reported unresponsive, and no answer since.
            if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || !is_reload_key(key) || !m_probing) {
              return S_OK;
            }
            args->put_Handled(TRUE);
            PostMessageW(m_window.get(), reload_key_message, 0, 0);
            return S_OK;
          })
          .get());

  if (!m_printing) {
    m_printing = std::make_unique<window_printing>(
        m_window.get(), m_owner.printing(), m_webview.on_print_request, [this] { fit_web_view(); },
        [this] {
          if (m_controller && !is_covered() && GetForegroundWindow() == m_window.get()) {
            m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
          }
        });
  }
  m_printing->take(m_view.get(), environment, [this](std::function<void(ICoreWebView2&)> remove) {
    remember_handler(std::move(remove));
  });

  for (const auto& url : std::exchange(m_queued_loads, {})) load(url);
  if (settings().focus && settings().visible) {
    m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

bool win32_window::refuse_foreign_local_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
  co_string uri;
  UINT64 id = 0;
  if (FAILED(args->get_Uri(uri.put())) || FAILED(args->get_NavigationId(&id))) return false;
  const std::string target = to_utf8(uri.get());
  // Only the program's own first URI: a redirect hop's target is the server's choice.
  const auto* booked = m_navigations.find(id);
  const bool started_by_program = booked && booked->is_own && !booked->is_redirected;
  if (started_by_program && detail::is_local_url(target, local_origin())) {
    // Its document may reach the resource filter before the runtime adds Sec-Fetch-Site.
    m_own_document = target;
  }
  const bool from_local_page = detail::is_local_url(m_source, local_origin());
  if (detail::may_navigate(target, started_by_program, from_local_page,
                           {local_origin(), ipc_origin})) {
    return false;
  }
  args->put_Cancel(TRUE);
  return true;
}

std::string win32_window::take_own_document(ICoreWebView2WebResourceRequestedEventArgs* args) {
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context{};
  if (m_own_document.empty() || FAILED(args->get_ResourceContext(&context)) ||
      context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT) {
    return {};
  }
  return std::exchange(m_own_document, {});
}

bool win32_window::note_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
  UINT64 id = 0;
  co_string uri;
  if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_Uri(uri.put()))) return false;
  const bool own = m_navigations.on_starting(id, to_utf8(uri.get())).is_own;
  // A link the merchant followed is an act of theirs, as a key press is; the program's own
  // loads, which WebView2 also calls user-initiated, are not.
  BOOL user_initiated = FALSE;
  if (!own && SUCCEEDED(args->get_IsUserInitiated(&user_initiated)) && user_initiated) {
    m_events.on_user_input(*this);
  }
  return own;
}

void win32_window::on_navigation_completed(ICoreWebView2* sender,
                                           ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  std::optional<detail::navigation_book::navigation> booked;
  if (SUCCEEDED(args->get_NavigationId(&id))) booked = m_navigations.on_completed(id);
  BOOL success = FALSE;
  if (FAILED(args->get_IsSuccess(&success)) || success) return;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  if (FAILED(args->get_WebErrorStatus(&status))) return;
  const auto why = load_failure_of(status, booked && booked->shows_error_page);
  if (!why) return;
  std::string uri = booked ? booked->uri : std::string();
  if (uri.empty()) {
    co_string source;
    if (SUCCEEDED(sender->get_Source(source.put()))) uri = to_utf8(source.get());
  }
  if (!detail::is_web_page(uri)) return;
  m_events.on_load_failed(*this, uri, *why);
}

void win32_window::follow_download(ICoreWebView2DownloadStartingEventArgs* args) {
  BOOL cancelled = FALSE;
  com_ptr<ICoreWebView2DownloadOperation> operation;
  if (FAILED(args->get_Cancel(&cancelled)) || cancelled ||
      FAILED(args->get_DownloadOperation(operation.put())) || !operation) {
    return;
  }
  std::weak_ptr<win32_window*> alive = m_alive;
  followed_download followed{operation, {}};
  // Told from the window's queue: the core may close the window, which it must not do inside
  // the runtime's event.
  if (FAILED(operation->add_StateChanged(
          make_com<download_state_changed_handler>([this, alive](ICoreWebView2DownloadOperation*,
                                                                 IUnknown*) {
            if (!alive.expired()) PostMessageW(m_window.get(), download_changed_message, 0, 0);
            return S_OK;
          }).get(),
          &followed.state_changed))) {
    return;
  }
  m_downloads.push_back(std::move(followed));
}

namespace {

bool is_in_progress(ICoreWebView2DownloadOperation& operation) {
  COREWEBVIEW2_DOWNLOAD_STATE state{};
  return SUCCEEDED(operation.get_State(&state)) && state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
}

}  // namespace

std::size_t win32_window::running_downloads() const {
  return static_cast<std::size_t>(
      std::count_if(m_downloads.begin(), m_downloads.end(),
                    [](const followed_download& d) { return is_in_progress(*d.operation.get()); }));
}

void win32_window::forget_downloads(bool all) {
  std::erase_if(m_downloads, [all](followed_download& d) {
    if (!all && is_in_progress(*d.operation.get())) return false;
    d.operation->remove_StateChanged(d.state_changed);
    return true;
  });
}

void win32_window::refuse_popups() {
  for (auto& request : std::exchange(m_pending_popups, {})) {
    request->args->put_Handled(TRUE);
    request->deferral->Complete();
  }
}

void win32_window::drop_placeholder() {
  // The core calls this from inside SourceChanged: the view changes once the event is over.
  if (m_window.get()) PostMessageW(m_window.get(), placeholder_message, 0, 0);
}

void win32_window::put_default_background() {
  m_view_background = rgba_color{255, 255, 255, 255};
  if (!m_controller) return;
  if (auto controller2 = m_controller.as<ICoreWebView2Controller2>()) {
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, 255, 255, 255});
  }
}

void win32_window::remember_handler(std::function<void(ICoreWebView2&)> remove) {
  m_handler_removals.push_back(std::move(remove));
}

void win32_window::forget_handlers() {
  if (!m_view) return;
  for (auto& remove : std::exchange(m_handler_removals, {})) remove(*m_view.get());
}

void win32_window::fit_web_view() {
  // A minimized window's client area is empty: the view keeps its size, hidden.
  if (!m_controller || m_minimized) return;
  RECT bounds{};
  GetClientRect(m_window.get(), &bounds);
  const int print_bar = m_printing ? m_printing->bar_height() : 0;
  bounds.top = std::min(bounds.top + notice_strip_height() + print_bar, bounds.bottom);
  m_controller->put_Bounds(bounds);
}

result<void> win32_window::toggle_devtools_impl() {
  if (!m_view) return error{"the web view is not ready yet"};
  if (FAILED(m_view->OpenDevToolsWindow())) return error{"the developer tools could not open"};
  return {};
}

void win32_window::load(const std::string& url) {
  m_last_load = url;
  if (!m_view) {
    m_queued_loads.push_back(url);
    return;
  }
  // Booked as the program's own until its navigation starts (see note_navigation): the local
  // origin opens for it, and it is no act of the merchant's.
  m_navigations.expect_own(url);
  if (FAILED(m_view->Navigate(to_utf16(url).c_str()))) m_navigations.drop_own(url);
}

}  // namespace platform::win32
