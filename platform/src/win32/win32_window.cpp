// SPDX-License-Identifier: MIT
#include "win32_window.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "ipc_route.h"
#include "platform/launcher.h"
#include "platform/local_origin.h"
#include "text.h"
#include "webview_settings_win32.h"
#include "win32_app.h"
#include "window_activation.h"

namespace platform::win32 {

namespace {

constexpr wchar_t window_class[] = L"kasbelo.window";
// Posted by the NewWindowRequested handler to this window's own queue; lparam carries a released
// pending_new_window, and whoever takes the message owns it.
constexpr UINT new_window_message = WM_APP + 2;
constexpr UINT notice_message = WM_APP + 3;
constexpr UINT placeholder_message = WM_APP + 4;
// Given to the button in place of a menu handle when it is created; Windows sends it back in the
// low word of WM_COMMAND's wparam.
constexpr int retry_button_id = 1;
// The bound on m_navigations: when a ninth start arrives the oldest entry goes, so navigations
// whose completion is never matched cannot pile up.
constexpr std::size_t navigations_kept = 8;
constexpr WORD application_icon_id = 32512;

// Functions of newer Windows versions, looked up at run time.
UINT dpi_of(HWND window) {
  using for_window_fn = UINT(WINAPI*)(HWND);
  using for_system_fn = UINT(WINAPI*)();
  // The statics look each function up once per process. On a Windows without them the pointers
  // stay null, and the steps below pass on to the next source.
  static const auto user32 = GetModuleHandleW(L"user32.dll");
  static const auto for_window = reinterpret_cast<for_window_fn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
  static const auto for_system = reinterpret_cast<for_system_fn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem")));
  // Zero means no answer so far: first the window's own DPI, then the system's, then 96. The
  // result is therefore never zero, which matters because create() divides by a DPI.
  UINT dpi = 0;
  if (window && for_window) dpi = for_window(window);
  if (!dpi && for_system) dpi = for_system();
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The effective DPI of a monitor (shcore.dll, Windows 8.1 and later); the system's otherwise.
UINT dpi_of_monitor(HMONITOR monitor) {
  using for_monitor_fn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  // The library is never freed, because the function pointer taken from it is kept for the life of
  // the process.
  static const auto shcore = LoadLibraryW(L"shcore.dll");
  static const auto for_monitor = shcore ? reinterpret_cast<for_monitor_fn>(reinterpret_cast<void*>(
                                               GetProcAddress(shcore, "GetDpiForMonitor")))
                                         : nullptr;
  UINT x = 0, y = 0;
  constexpr int effective_dpi = 0;  // MDT_EFFECTIVE_DPI
  // One value serves both axes. A zero is treated like a failed call, so callers always get a DPI
  // they can divide by.
  if (for_monitor && SUCCEEDED(for_monitor(monitor, effective_dpi, &x, &y)) && x) return x;
  return dpi_of(nullptr);
}

physical_position position_of(POINT p) { return {p.x, p.y}; }
physical_position position_of(const RECT& r) { return {r.left, r.top}; }
// Differences are held at zero before the unsigned conversion: a rectangle with left 10 and right
// 4 gives width 0, not 4294967290.
physical_size size_of(const RECT& r) {
  return {static_cast<std::uint32_t>(std::max(r.right - r.left, LONG{0})),
          static_cast<std::uint32_t>(std::max(r.bottom - r.top, LONG{0}))};
}

// Whether the user asked Windows for dark applications.
bool prefers_dark_theme() {
  // A missing or unreadable value counts as light: dark needs both a successful read and a stored
  // 0.
  DWORD light = 1, size = sizeof light;
  const LSTATUS read = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return read == ERROR_SUCCESS && light == 0;
}

// `list` is the address of the vector in read_screen, which stays valid because
// EnumDisplayMonitors makes its callbacks before it returns. Returning TRUE asks for the next
// monitor; FALSE would end the listing.
BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
  return TRUE;
}

// Rounds to a whole logical length first, then scales with MulDiv, which rounds to nearest: 24 at
// 144 DPI is 24 * 144 / 96 = 36. Adding a half before truncating suits lengths of zero or more.
int scaled(double logical, UINT dpi) {
  return MulDiv(static_cast<int>(logical + 0.5), static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// Used both to create the window and to work out its minimum size in WM_GETMINMAXINFO; the two
// must agree, or the frame added to the minimum would be of another style. The minimize and
// maximize boxes are tied to decorations because Windows shows them only beside WS_SYSMENU.
DWORD style_of(const window_entry& settings) {
  DWORD style = settings.decorations ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU : WS_POPUP;
  if (settings.resizable) style |= WS_THICKFRAME;
  if (settings.minimizable && settings.decorations) style |= WS_MINIMIZEBOX;
  if (settings.maximizable && settings.decorations) style |= WS_MAXIMIZEBOX;
  return style;
}

// The outer size of a window whose client area is width × height physical pixels.
SIZE outer_size(int width, int height, DWORD style) {
  // The client area starts at 0,0, so the adjusted left and top turn negative and the size has to
  // be a difference: with edges of 8 pixels, a width of 800 becomes -8 to 808, that is 816.
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// Finds the object through the window's user data. WM_NCCREATE stores the pointer that create()
// passed to CreateWindowExW; messages before it, and those after WM_DESTROY has cleared the slot,
// find zero and go to the default procedure.
LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<win32_window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self) return self->handle(window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

result<void> register_window_class() {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &window_procedure;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Windows takes a system colour number plus one in place of a brush. This background shows when
  // the window has no placeholder brush and WM_ERASEBKGND falls through to the default procedure.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = window_class;
  // A missing icon leaves the system's default: start-up goes on.
  wc.hIcon = static_cast<HICON>(LoadImageW(
      module, MAKEINTRESOURCEW(application_icon_id), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
      GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR | LR_SHARED));
  // With LR_SHARED the system keeps ownership of both icons, so no code here destroys them.
  wc.hIconSm = static_cast<HICON>(LoadImageW(
      module, MAKEINTRESOURCEW(application_icon_id), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
      GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR | LR_SHARED));
  // A class that is already registered counts as success, so calling this again does no harm.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return error{"cannot register the window class: " + describe_last_error()};
  }
  return {};
}

// Settles the colours only; the native window comes with create(). The two moves out of `request`
// take different members, so neither empties what the other needs.
win32_window::win32_window(win32_app& owner, window_request request, detail::window_events& events)
    : backend_window(std::move(request.settings)),
      m_owner(owner),
      m_events(events),
      m_webview(std::move(request.webview)) {
  // The window's own background colour wins over the web view's placeholder colour. attach() looks
  // at the same setting again to decide whether the colour is temporary.
  m_placeholder =
      settings().background_color ? settings().background_color : m_webview.placeholder_color;
  if (m_placeholder) {
    // A GDI colour has no alpha, so the brush drops it; the web view's background in attach()
    // keeps it.
    m_placeholder_brush.reset(
        CreateSolidBrush(RGB(m_placeholder->r, m_placeholder->g, m_placeholder->b)));
  }
}

// The order matters. Handlers hold a raw `this`, so they go first, while the view still exists;
// the controller closes before its parent window does. Clearing the user data keeps the WM_DESTROY
// that DestroyWindow sends from reaching handle(), which would report on_closed for an object
// already being destroyed. After a close by the system m_window is null and the last step is
// skipped.
win32_window::~win32_window() {
  forget_handlers();
  if (m_controller) m_controller->Close();
  if (m_window) {
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
  }
}

// Works out size and place in the monitor's scale, creates the window hidden, applies the close
// setting, shows it, and then asks for the web view. Success means that the native window exists:
// the web view arrives later through attach(), its failures go to on_fatal, and loads made
// meanwhile wait in m_queued_loads.
result<void> win32_window::create() {
  const DWORD style = style_of(settings());
  // The monitor a new window opens on (the primary one), at its own scale: a shop laptop's
  // small screen gets a window whose caption and edges it can show.
  const HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  const UINT dpi = dpi_of_monitor(monitor);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // The whole primary screen stands in when the monitor's work area cannot be read.
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (GetMonitorInfoW(monitor, &info)) work = info.rcWork;
  // The inverse of scaled(): 1920 physical pixels at 144 DPI are 1280 logical ones. The wanted
  // size is in logical units, so the work area must be too before fit_window compares them.
  const auto logical = [dpi](LONG physical) {
    return MulDiv(physical, USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi));
  };
  const auto whole = [](double length) { return static_cast<int>(length + 0.5); };
  // A minimum that is not set goes in as 0.
  const window_size fitted = fit_window(
      {whole(settings().width), whole(settings().height), whole(settings().min_width.value_or(0)),
       whole(settings().min_height.value_or(0))},
      {logical(work.left), logical(work.top), logical(work.right - work.left),
       logical(work.bottom - work.top)});
  // Kept for WM_GETMINMAXINFO, which reads the fitted minimum from it and scales it again with the
  // window's DPI at that moment.
  m_least_size = fitted;
  const SIZE size = outer_size(scaled(fitted.width, dpi), scaled(fitted.height, dpi), style);
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (settings().center) {
    // Never with the caption above the work area or the left edge before it.
    x = std::max(work.left, work.left + (work.right - work.left - size.cx) / 2);
    // For a work area from 0 to 1040, a window 700 high goes to 170; one 1200 high would go to -80
    // and is held at 0.
    y = std::max(work.top, work.top + (work.bottom - work.top - size.cy) / 2);
  }
  // A window that takes no focus is never activated, by a click or by the program.
  // (WS_EX_APPWINDOW keeps it on the taskbar all the same).
  const DWORD extended = settings().focusable ? 0 : WS_EX_NOACTIVATE | WS_EX_APPWINDOW;
  // `this` travels as the creation parameter that window_procedure stores at WM_NCCREATE. Messages
  // therefore reach handle() before this call returns, and handle() sets m_window itself for them.
  // The style has no WS_VISIBLE, so nothing appears before the steps below.
  m_window =
      CreateWindowExW(extended, window_class, to_utf16(settings().title).c_str(), style, x, y,
                      size.cx, size.cy, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (!m_window) return error{"cannot create the window: " + describe_last_error()};
  // Greying the entry changes the menu; the refusal itself is in handle(), under WM_SYSCOMMAND.
  if (!settings().closable) {
    EnableMenuItem(GetSystemMenu(m_window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }
  if (settings().visible) {
    const bool activate = settings().focus && settings().focusable;
    ShowWindow(m_window, activate ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
    if (activate) SetForegroundWindow(m_window);
  }

  request_web_view();
  return {};
}

void win32_window::request_web_view() {
  // The window may be gone (closed by its user) before WebView2 answers.
  std::weak_ptr<win32_window*> alive = m_alive;
  // Both callbacks test `alive` before they touch `this`, since the object may be destroyed
  // between asking and answering.
  m_owner.with_environment([this, alive](ICoreWebView2Environment* environment) {
    if (alive.expired()) return;
    // A reference of our own, captured by the completion handler, keeps the environment alive
    // until attach() has taken it over.
    auto keep = com_ptr(environment);
    auto completed = make_com<controller_completed_handler>(
        [this, alive, keep](HRESULT status, ICoreWebView2Controller* controller) -> HRESULT {
          if (alive.expired()) return S_OK;
          if (FAILED(status) || !controller) {
            m_owner.core().on_fatal(
                "the web view of window '" + label() +
                "' could not be created: " + describe_error(static_cast<DWORD>(status)));
            return S_OK;
          }
          attach(keep.get(), controller);
          return S_OK;
        });
    HRESULT asked = environment->CreateCoreWebView2Controller(m_window, completed.get());
    // A request can fail in two places: at once, here, or later through the status given to the
    // completion handler. Each reports separately, because a request refused here is not expected
    // to complete.
    if (FAILED(asked)) {
      m_owner.core().on_fatal("the web view of window '" + label() + "' could not be requested: " +
                              describe_error(static_cast<DWORD>(asked)));
    }
  });
}

// Replaces the web view inside the same native window. Handlers are removed while m_view is still
// there, then the controller is closed and both references dropped. The remembered navigations
// belong to the old view and are cleared. attach() finishes the work when the new controller
// arrives.
void win32_window::restart_web_view() {
  forget_handlers();
  if (m_controller) m_controller->Close();
  m_controller.reset();
  m_view.reset();
  m_navigations.clear();
  // The last committed address is preferred to the last requested one: after load("a") and an
  // in-page move to "a/b", the window returns to "a/b". Loads already waiting take precedence, and
  // then nothing is added.
  const std::string& page = m_source.empty() ? m_last_load : m_source;
  if (m_queued_loads.empty() && !page.empty()) m_queued_loads.push_back(page);
  request_web_view();
}

// Takes over the new controller and prepares the view fully before the queued loads run at the
// end. Settings, filters and handlers must be in place by then, or the first page would start
// without its navigation checks and without answers for the local origin.
void win32_window::attach(ICoreWebView2Environment* environment,
                          ICoreWebView2Controller* controller) {
  m_controller = com_ptr(controller);
  m_controller->get_CoreWebView2(m_view.put());
  if (!m_view) return m_owner.core().on_fatal("the web view of '" + label() + "' is missing");
  // A notice shown meanwhile keeps covering the window.
  m_controller->put_IsVisible(m_notice_shown ? FALSE : TRUE);
  // Any WM_SIZE that came before the controller existed had nothing to resize, so the first bounds
  // are set here.
  fit_web_view();
  if (m_placeholder) {
    // What the view shows until a page paints its own background (and under pages without one).
    if (auto controller2 = m_controller.as<ICoreWebView2Controller2>()) {
      const auto& c = *m_placeholder;
      controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.a, c.r, c.g, c.b});
      // True when the colour came from the web view's placeholder alone; put_default_background
      // may then replace it. A background the window itself asked for stays.
      m_placeholder_shown = !settings().background_color;
    }
  }

  com_ptr<ICoreWebView2Settings> engine_settings;
  if (SUCCEEDED(m_view->get_Settings(engine_settings.put())) && engine_settings) {
    apply_webview_settings(*engine_settings.get(), settings());
  }

  // One variable serves every registration below: each removal closure copies the token's value
  // before the next add call overwrites it.
  EventRegistrationToken token{};
  m_view->add_NavigationStarting(
      make_com<navigation_starting_handler>([this](ICoreWebView2*,
                                                   ICoreWebView2NavigationStartingEventArgs* args) {
        // Noted before anything can cancel it, so that the completion of a refused navigation
        // still finds its address. The local-origin check comes next, and on_navigation is
        // consulted just for what passes it.
        note_navigation(args);
        if (refuse_foreign_local_navigation(args)) return S_OK;
        return on_navigation_starting(args, m_webview.on_navigation, m_gestures, system_launcher());
      }).get(),
      &token);
  remember_handler([token](ICoreWebView2& view) { view.remove_NavigationStarting(token); });
  m_view->add_NewWindowRequested(
      make_com<new_window_requested_handler>([this](
                                                 ICoreWebView2*,
                                                 ICoreWebView2NewWindowRequestedEventArgs* args) {
        auto pending = begin_new_window(args);
        if (!pending) return S_OK;
        // Decided from the window's message queue, after this handler returns.
        auto* request = pending->release();
        // Once posted, the request belongs to the message and is taken back under
        // new_window_message. If posting fails it is reclaimed here, marked handled so that
        // WebView2 opens no window of its own, and its deferral completed so that the page does
        // not wait for ever.
        if (!PostMessageW(m_window, new_window_message, 0, reinterpret_cast<LPARAM>(request))) {
          std::unique_ptr<pending_new_window> lost(request);
          lost->args->put_Handled(TRUE);
          lost->deferral->Complete();
        }
        return S_OK;
      }).get(),
      &token);
  remember_handler([token](ICoreWebView2& view) { view.remove_NewWindowRequested(token); });

  // The local origin and the page-to-native channel are answered here, for every kind of
  // request (documents, fetches, frames, images, forms).
  // Where the runtime can, for workers' requests too: they reach our handler (which refuses
  // what is not ours) instead of the network.
  const auto view22 = m_view.as<ICoreWebView2_22>();
  for (std::string_view origin : {local_origin(), ipc_origin}) {
    const std::wstring filter = to_utf16(std::string(origin) + "/*");
    if (view22) {
      view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
          filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
          COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    } else {
      m_view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
  }
  auto env = com_ptr(environment);
  m_view->add_WebResourceRequested(
      make_com<web_resource_requested_handler>(
          [this, env](ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) {
            // The factory refers to the handler's own `env`, so it may be used only while the
            // handler lives. If creation fails it returns an empty pointer.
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
            // The channel sees each request first. A failure ends the handling; any success code
            // lets the same request go on to the assets, if the program has them.
            if (HRESULT answered = on_ipc_request(args, caller, m_owner.context(), local_origin(),
                                                  m_owner.core().channel_host(), make_response);
                FAILED(answered)) {
              return answered;
            }
            if (!m_owner.assets()) return S_OK;
            return on_web_resource_requested(args, *m_owner.assets(), local_origin(),
                                             make_response);
          })
          .get(),
      &token);
  remember_handler([token](ICoreWebView2& view) { view.remove_WebResourceRequested(token); });

  m_view->add_ProcessFailed(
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
          default:
            // A hung page is left to finish: WebView2 repeats the report while it stays hung,
            // and a reload (or a question the merchant may answer wrongly) would throw away the
            // sale on it. Frames' and helpers' processes come back by themselves.
            break;
        }
        return S_OK;
      }).get(),
      &token);
  remember_handler([token](ICoreWebView2& view) { view.remove_ProcessFailed(token); });

  m_view->add_NavigationCompleted(
      make_com<navigation_completed_handler>([this](
                                                 ICoreWebView2* sender,
                                                 ICoreWebView2NavigationCompletedEventArgs* args) {
        // Registered before the queued loads, so that a first page which fails at once is reported
        // too.
        on_navigation_completed(sender, args);
        return S_OK;
      }).get(),
      &token);
  remember_handler([token](ICoreWebView2& view) { view.remove_NavigationCompleted(token); });

  // The page the window shows, in-page route changes included: what a crash reloads and what
  // a new browser process comes back to.
  m_view->add_SourceChanged(
      make_com<source_changed_handler>([this](ICoreWebView2* sender,
                                              ICoreWebView2SourceChangedEventArgs*) {
        co_string source;
        if (FAILED(sender->get_Source(source.put()))) return S_OK;
        // Stored before the event goes out. restart_web_view reads it to choose the page, and
        // refuse_foreign_local_navigation to tell whether the current page is a local one. If the
        // source cannot be read, the earlier value stands.
        m_source = to_utf8(source.get());
        m_events.on_committed(*this, m_source);
        return S_OK;
      }).get(),
      &token);
  remember_handler([token](ICoreWebView2& view) { view.remove_SourceChanged(token); });

  // m_view is set by now, so load() navigates instead of queueing. Exchanging the list first
  // leaves the queue empty for a later restart, which adds the current page only to an empty
  // queue.
  for (const auto& url : std::exchange(m_queued_loads, {})) load(url);
  if (settings().focus && settings().visible) {
    m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

// Returns true when it has cancelled the navigation. An address that cannot be read is not refused
// here, and the handler goes on to on_navigation.
bool win32_window::refuse_foreign_local_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
  co_string uri;
  if (FAILED(args->get_Uri(uri.put()))) return false;
  const std::string target = to_utf8(uri.get());
  const auto own = std::find(m_own_local_loads.begin(), m_own_local_loads.end(), target);
  const bool started_by_program = own != m_own_local_loads.end();
  // Each entry permits one navigation: two loads of the same address leave two entries, and each
  // start uses up one. A page that later goes to that address by itself is therefore not mistaken
  // for the program.
  if (started_by_program) m_own_local_loads.erase(own);
  const bool from_local_page = std::string_view(m_source).starts_with(local_origin());
  if (may_navigate(target, started_by_program, from_local_page, local_origin())) return false;
  args->put_Cancel(TRUE);
  return true;
}

// Keeps the pair of id and address, because the completion event carries the id but not the
// address. The pair is added only when both could be read.
void win32_window::note_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
  UINT64 id = 0;
  co_string uri;
  if (SUCCEEDED(args->get_NavigationId(&id)) && SUCCEEDED(args->get_Uri(uri.put()))) {
    if (m_navigations.size() == navigations_kept) m_navigations.erase(m_navigations.begin());
    m_navigations.emplace_back(id, to_utf8(uri.get()));
  }
  // A link the merchant followed is an act of theirs, as a key press is.
  BOOL user_initiated = FALSE;
  if (SUCCEEDED(args->get_IsUserInitiated(&user_initiated)) && user_initiated) {
    m_events.on_user_input(*this);
  }
}

void win32_window::on_navigation_completed(ICoreWebView2* sender,
                                           ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  std::string uri;
  if (SUCCEEDED(args->get_NavigationId(&id))) {
    auto it = std::find_if(m_navigations.begin(), m_navigations.end(),
                           [id](const auto& started) { return started.first == id; });
    // The earliest entry with this id is used, and it is removed whether the load succeeded or
    // not. Without a match `uri` stays empty, and a failure falls back to the view's current
    // source.
    if (it != m_navigations.end()) {
      uri = std::move(it->second);
      m_navigations.erase(it);
    }
  }
  BOOL success = FALSE;
  if (FAILED(args->get_IsSuccess(&success))) return;
  if (!success) {
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    if (FAILED(args->get_WebErrorStatus(&status))) return;
    const auto why = load_failure_of(status);
    // Some error statuses have no load failure assigned by load_failure_of; those end here without
    // a report.
    if (!why) return;
    if (uri.empty()) {
      co_string source;
      if (SUCCEEDED(sender->get_Source(source.put()))) uri = to_utf8(source.get());
    }
    m_events.on_load_failed(*this, uri, *why);
    return;
  }
}

void win32_window::drop_placeholder() {
  // The core calls this from inside SourceChanged: the view changes once the event is over.
  if (m_placeholder_shown && m_window) PostMessageW(m_window, placeholder_message, 0, 0);
}

// Runs from the message that drop_placeholder posts. Two such messages may be waiting; the first
// clears the flag and the second does nothing. The view may also have gone in the meantime, hence
// the check of the controller.
void win32_window::put_default_background() {
  if (!m_placeholder_shown || !m_controller) return;
  if (auto controller2 = m_controller.as<ICoreWebView2Controller2>()) {
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, 255, 255, 255});
  }
  m_placeholder_shown = false;
}

// A closure holds its token and is handed the view at removal time, so the list itself keeps no
// reference to the view.
void win32_window::remember_handler(std::function<void(ICoreWebView2&)> remove) {
  m_handler_removals.push_back(std::move(remove));
}

// Called from the destructor, from a restart and from WM_DESTROY. Exchanging the list makes a
// second call harmless, as each token is removed once. It needs m_view, so callers must run it
// before they reset the view.
void win32_window::forget_handlers() {
  if (!m_view) return;
  for (auto& remove : std::exchange(m_handler_removals, {})) remove(*m_view.get());
}

// Does nothing until the controller exists; attach() calls it again then.
void win32_window::fit_web_view() {
  if (!m_controller) return;
  RECT bounds{};
  GetClientRect(m_window, &bounds);
  m_controller->put_Bounds(bounds);
}

bool win32_window::is_visible_impl() const { return m_window && IsWindowVisible(m_window); }

result<void> win32_window::unminimize_impl() { return restore_if_minimized(m_window); }

// The window must be in the foreground before the focus moves into the page, so a failure to bring
// it there ends the call.
result<void> win32_window::set_focus_impl() {
  if (!settings().focusable) return error{"the window takes no focus"};
  if (auto front = bring_to_foreground(m_window); !front) return front;
  // Under a notice the retry button keeps the focus.
  if (m_controller && !m_notice_shown) {
    m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  return {};
}

result<window_state> win32_window::read_state() const {
  if (!m_window) return error{"the window is gone"};
  window_state s;
  const int length = GetWindowTextLengthW(m_window);
  // Room for the text and its terminating null; the resize below cuts to what was copied. A title
  // of 4 characters gets a buffer of 5, and GetWindowTextW returns 4.
  std::wstring title(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(m_window, title.data(), length + 1)));
  s.title = to_utf8(title);
  s.theme = prefers_dark_theme() ? theme::dark : theme::light;
  s.scale_factor = static_cast<double>(dpi_of(m_window)) / USER_DEFAULT_SCREEN_DPI;

  RECT frame{}, client{};
  GetWindowRect(m_window, &frame);
  GetClientRect(m_window, &client);
  // A client rectangle always starts at 0,0, so its place on the screen comes from converting that
  // corner; its size can be read directly.
  POINT client_origin{0, 0};
  ClientToScreen(m_window, &client_origin);
  s.outer_position = position_of(frame);
  s.outer_size = size_of(frame);
  s.inner_position = position_of(client_origin);
  s.inner_size = size_of(client);
  // The web view fills the client area once it exists.
  RECT view = client;
  if (m_controller) m_controller->get_Bounds(&view);
  // Relative to the client area, unlike the outer and inner positions, which are in screen
  // coordinates.
  s.webview_position = position_of(view);
  s.webview_size = size_of(view);

  const auto style = static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_STYLE));
  const auto extended = static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_EXSTYLE));
  s.is_always_on_top = extended & WS_EX_TOPMOST;
  // Both are needed: a frameless window has no WS_SYSMENU and so reads as not closable, whatever
  // its setting.
  s.is_closable = settings().closable && (style & WS_SYSMENU);
  // WS_CAPTION consists of two bits, one of them WS_BORDER; comparing with the whole mask keeps a
  // window that has just a border from counting as decorated.
  s.is_decorated = (style & WS_CAPTION) == WS_CAPTION;
  s.is_enabled = IsWindowEnabled(m_window);
  s.is_focused = GetForegroundWindow() == m_window;
  s.is_resizable = style & WS_THICKFRAME;
  s.is_maximizable = settings().maximizable && s.is_resizable;
  s.is_maximized = IsZoomed(m_window);
  s.is_minimizable = settings().minimizable;
  s.is_minimized = IsIconic(m_window);
  s.is_visible = IsWindowVisible(m_window);
  // No setting makes the window full-screen; a frameless window covering its monitor is.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  s.is_fullscreen =
      !s.is_decorated && !s.is_minimized &&
      GetMonitorInfoW(MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST), &monitor) &&
      EqualRect(&frame, &monitor.rcMonitor);
  return s;
}

result<screen_state> win32_window::read_screen() const {
  if (!m_window) return error{"the window is gone"};
  std::vector<HMONITOR> handles;
  if (!EnumDisplayMonitors(nullptr, nullptr, &collect_monitor,
                           reinterpret_cast<LPARAM>(&handles))) {
    return error{"the monitors cannot be listed: " + describe_last_error()};
  }
  screen_state s;
  const HMONITOR current = MonitorFromWindow(m_window, MONITOR_DEFAULTTONEAREST);
  for (HMONITOR handle : handles) {
    MONITORINFOEXW info{};
    // The size of the extended structure tells Windows to fill in szDevice as well.
    info.cbSize = sizeof info;
    // A monitor may vanish between the listing and this call. It is skipped, so positions in
    // `handles` and in s.monitors can differ.
    if (!GetMonitorInfoW(handle, &info)) continue;
    monitor_info m;
    m.name = to_utf8(info.szDevice);
    m.position = position_of(info.rcMonitor);
    m.size = size_of(info.rcMonitor);
    m.work_area_position = position_of(info.rcWork);
    m.work_area_size = size_of(info.rcWork);
    m.scale_factor = static_cast<double>(dpi_of_monitor(handle)) / USER_DEFAULT_SCREEN_DPI;
    // The size before push_back is the index this monitor is about to get: if the second of three
    // handles was skipped, the third is recorded as 1.
    if (info.dwFlags & MONITORINFOF_PRIMARY) s.primary = s.monitors.size();
    if (handle == current) s.current = s.monitors.size();
    s.monitors.push_back(std::move(m));
  }
  POINT cursor{};
  if (GetCursorPos(&cursor)) s.cursor = position_of(cursor);
  return s;
}

result<void> win32_window::toggle_maximize() {
  if (!m_window) return error{"the window is gone"};
  // ShowWindow would show a hidden window.
  if (!IsWindowVisible(m_window)) return error{"the window is hidden"};
  if (IsZoomed(m_window)) {
    ShowWindow(m_window, SW_RESTORE);
    return {};
  }
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_STYLE));
  // The setting and the live style must both allow it: a window without WS_THICKFRAME is refused
  // even if its settings say maximizable.
  if (!settings().maximizable || !(style & WS_THICKFRAME)) {
    return error{"the window cannot be maximized"};
  }
  ShowWindow(m_window, SW_MAXIMIZE);
  return {};
}

result<void> win32_window::toggle_devtools_impl() {
  if (!m_view) return error{"the web view is not ready yet"};
  if (FAILED(m_view->OpenDevToolsWindow())) return error{"the developer tools could not open"};
  return {};
}

void win32_window::load(const std::string& url) {
  // Recorded for queued loads as well, so that a restart has a page to return to before anything
  // has been committed.
  m_last_load = url;
  if (!m_view) {
    m_queued_loads.push_back(url);
    return;
  }
  // The local origin opens for the program's own loads (see refuse_foreign_local_navigation).
  if (std::string_view(url).starts_with(local_origin())) m_own_local_loads.push_back(url);
  // The address is entered in m_own_local_loads before this call, because the NavigationStarting
  // handler looks for it there.
  m_view->Navigate(to_utf16(url).c_str());
}

// Stores the words and the action; open_notice does the drawing. If it is called again before the
// message arrives, the later notice and retry replace the earlier ones.
void win32_window::show_notice(notice what, std::function<void()> retry) {
  m_notice = what;
  m_retry = std::move(retry);
  // The core may call this from inside an engine event: the window changes from its queue.
  if (m_window) PostMessageW(m_window, notice_message, 0, 0);
}

void win32_window::open_notice() {
  // An empty m_retry means the button was pressed after the message was posted; a notice opened
  // now would have a button that does nothing.
  if (!m_window || !m_retry) return;
  const HINSTANCE module = GetModuleHandleW(nullptr);
  // Right to left, as the start page reads.
  if (!m_notice_text) {
    m_notice_text = CreateWindowExW(WS_EX_LAYOUTRTL | WS_EX_RTLREADING, L"STATIC", L"",
                                    WS_CHILD | SS_CENTER | SS_NOPREFIX, 0, 0, 0, 0, m_window,
                                    nullptr, module, nullptr);
  }
  // Both controls are made once, hidden and without size, and reused by later notices; the text is
  // set anew each time.
  if (!m_retry_button) {
    m_retry_button = CreateWindowExW(
        WS_EX_LAYOUTRTL | WS_EX_RTLREADING, L"BUTTON", to_utf16(texts::retry).c_str(),
        WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFPUSHBUTTON, 0, 0, 0, 0, m_window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(retry_button_id)), module, nullptr);
  }
  const notice_text text = text_of(m_notice);
  SetWindowTextW(m_notice_text,
                 to_utf16(std::string(text.title) + "\r\n\r\n" + std::string(text.hint)).c_str());
  // A stock font belongs to the system and needs no deleting.
  const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
  SendMessageW(m_notice_text, WM_SETFONT, font, FALSE);
  SendMessageW(m_retry_button, WM_SETFONT, font, FALSE);
  // The last frame of a page that stopped must not pass for a working one.
  if (m_controller) m_controller->put_IsVisible(FALSE);
  // Set before place_notice, which returns at once while no notice is shown.
  m_notice_shown = true;
  place_notice();
  // SW_SHOWNA shows the controls without activating anything.
  ShowWindow(m_notice_text, SW_SHOWNA);
  ShowWindow(m_retry_button, SW_SHOWNA);
  // Repaints the area that the hidden web view covered.
  InvalidateRect(m_window, nullptr, TRUE);
}

void win32_window::close_notice() {
  m_notice_shown = false;
  if (m_notice_text) ShowWindow(m_notice_text, SW_HIDE);
  if (m_retry_button) ShowWindow(m_retry_button, SW_HIDE);
  if (m_controller) {
    m_controller->put_IsVisible(TRUE);
    // The focus moves only if this window is already in front, so closing a notice does not take
    // the keyboard from another program.
    if (GetForegroundWindow() == m_window) {
      m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
  }
}

// Centres the text, a gap and the button as one block. At 96 DPI in a client area of 800 by 600,
// the text is 800 - 48 = 752 wide and starts at (600 - 96 - 32 - 24) / 2 = 224; the button is at
// 320, 224 + 96 + 24 = 344. In a window too small for the block, width and top are held at 0.
void win32_window::place_notice() {
  if (!m_notice_shown) return;
  RECT client{};
  GetClientRect(m_window, &client);
  const UINT dpi = dpi_of(m_window);
  const int margin = scaled(24, dpi), text_height = scaled(96, dpi);
  const int button_width = scaled(160, dpi), button_height = scaled(32, dpi);
  const int width = std::max(static_cast<int>(client.right) - 2 * margin, 0);
  const int top =
      std::max((static_cast<int>(client.bottom) - text_height - button_height - margin) / 2, 0);
  MoveWindow(m_notice_text, margin, top, width, text_height, TRUE);
  MoveWindow(m_retry_button, (client.right - button_width) / 2, top + text_height + margin,
             button_width, button_height, TRUE);
}

// Messages that return here are finished; those that break go on to the default procedure, which
// still does its usual work for them.
LRESULT win32_window::handle(HWND native_window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The first messages come from inside CreateWindowExW, before it returns the handle.
  if (!m_window) m_window = native_window;
  switch (message) {
    case notice_message:
      open_notice();
      return 0;
    case placeholder_message:
      put_default_background();
      return 0;
    case WM_COMMAND:
      if (LOWORD(wparam) == retry_button_id && HIWORD(wparam) == BN_CLICKED && m_notice_shown) {
        // The notice closes and m_retry is emptied before the action runs, since the action may
        // call show_notice again; clearing afterwards would wipe out the new retry.
        close_notice();
        if (auto retry = std::exchange(m_retry, {})) retry();
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
      // The notice's words stand on the window's own background.
      if (reinterpret_cast<HWND>(lparam) == m_notice_text && m_placeholder_brush) {
        SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
        // Windows paints with the returned brush but does not take it over; m_placeholder_brush
        // keeps owning it.
        return reinterpret_cast<LRESULT>(m_placeholder_brush.get());
      }
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // Input the window sees itself (the web view's own goes to its process).
      m_events.on_user_input(*this);
      break;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT dpi = dpi_of(m_window);
      const DWORD style = style_of(settings());
      if (settings().min_width || settings().min_height) {
        // The minimum as fitted to the screen the window opened on.
        const SIZE least = outer_size(scaled(m_least_size.min_width, dpi),
                                      scaled(m_least_size.min_height, dpi), style);
        // Windows expects the size of the whole window, frame included. Only an axis with a
        // minimum of its own is changed; the other keeps the system's limit.
        if (settings().min_width) limits->ptMinTrackSize.x = least.cx;
        if (settings().min_height) limits->ptMinTrackSize.y = least.cy;
      }
      return 0;
    }
    case WM_ERASEBKGND:
      // Before the web view covers the window, the window shows the placeholder colour.
      if (m_placeholder_brush) {
        RECT client{};
        GetClientRect(m_window, &client);
        FillRect(reinterpret_cast<HDC>(wparam), &client, m_placeholder_brush.get());
        // Nonzero tells Windows that the background is done, so the class brush is not painted
        // over it.
        return 1;
      }
      break;
    case WM_MOVE:
      // Drop-down lists and window.screenX follow the window.
      if (m_controller) m_controller->NotifyParentWindowPositionChanged();
      return 0;
    case WM_SYSCOMMAND:
      // Alt+F4, the close box and the system menu: a window that may not be closed stays.
      if ((wparam & 0xFFF0) == SC_CLOSE && !settings().closable) return 0;
      break;
    case WM_SIZE:
      fit_web_view();
      place_notice();
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // The suggested rectangle is already sized for the new DPI. The resize brings a WM_SIZE,
      // which fits the web view and lays out the notice again.
      SetWindowPos(m_window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS:
      // The native window has no use for the keyboard itself, so the focus passes on into the
      // page.
      if (m_controller) m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case new_window_message: {
      // Takes back the request released by the NewWindowRequested handler, so it is freed when
      // this case ends.
      std::unique_ptr<pending_new_window> request(reinterpret_cast<pending_new_window*>(lparam));
      finish_new_window(*request, m_webview.on_new_window, m_gestures, system_launcher());
      return 0;
    }
    case WM_DESTROY: {
      // The system destroys the window; the core then destroys this object.
      SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
      // From here on the destructor and the other methods treat the window as gone, and nothing
      // destroys it twice.
      m_window = nullptr;
      forget_handlers();
      if (m_controller) m_controller->Close();
      m_controller.reset();
      // Last, because the core may destroy this object during the call; no member may be touched
      // after it.
      m_events.on_closed(*this);
      return 0;
    }
  }
  return DefWindowProcW(m_window, message, wparam, lparam);
}

}  // namespace platform::win32
