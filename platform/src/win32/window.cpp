// SPDX-License-Identifier: MIT
// The native window: its class, creation, size limits and activation. The web view inside it is
// in webview.cpp, the notice over the page in notice.cpp, its display reads in display.cpp.
#include "window.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "app.h"
#include "display.h"
#include "notice.h"
#include "platform/local_origin.h"
#include "printing.h"
#include "text.h"
#include "window_activation.h"

namespace platform::win32 {

namespace {

constexpr wchar_t window_class[] = L"kasbelo.window";
constexpr WORD application_icon_id = 32512;

DWORD style_of(const window_entry& settings) {
  DWORD style = settings.decorations ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU : WS_POPUP;
  if (settings.resizable) style |= WS_THICKFRAME;
  if (settings.minimizable && settings.decorations) style |= WS_MINIMIZEBOX;
  if (settings.maximizable && settings.decorations) style |= WS_MAXIMIZEBOX;
  return style;
}

// The outer size of a window whose client area is width × height physical pixels.
SIZE outer_size(int width, int height, DWORD style) {
  RECT frame{0, 0, width, height};
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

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

bool notice_keys(MSG& message) {
  if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST || !message.hwnd) return false;
  const HWND top = GetAncestor(message.hwnd, GA_ROOT);
  wchar_t name[64] = {};
  if (!top || !GetClassNameW(top, name, 64) || std::wstring_view(name) != window_class) {
    return false;
  }
  auto* self = reinterpret_cast<win32_window*>(GetWindowLongPtrW(top, GWLP_USERDATA));
  if (!self || !self->is_covered()) return false;
  // F5 and Ctrl+R on the notice's button do what they do over the page (the web view, which has
  // lost the focus to the button, sees no AcceleratorKeyPressed).
  if (message.message == WM_KEYDOWN && is_reload_key(static_cast<UINT>(message.wParam))) {
    PostMessageW(top, reload_key_message, 0, 0);
    return true;
  }
  // Tab, Enter and Space as in a dialog box: between the notice's controls and onto its button.
  return IsDialogMessageW(top, &message) != FALSE;
}

result<void> register_window_class() {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &window_procedure;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = window_class;
  // A missing icon leaves the system's default: start-up goes on.
  wc.hIcon = static_cast<HICON>(LoadImageW(
      module, MAKEINTRESOURCEW(application_icon_id), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
      GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR | LR_SHARED));
  wc.hIconSm = static_cast<HICON>(LoadImageW(
      module, MAKEINTRESOURCEW(application_icon_id), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
      GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR | LR_SHARED));
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return error{"cannot register the window class: " + describe_last_error()};
  }
  return {};
}

win32_window::win32_window(win32_app& owner, window_request request,
                           std::optional<detail::first_background> background,
                           detail::window_events& events)
    : backend_window(std::move(request.settings)),
      m_owner(owner),
      m_events(events),
      m_webview(std::move(request.webview)) {
  if (background) {
    const rgba_color& c = background->color;
    m_view_background = c;
    m_background_brush.reset(CreateSolidBrush(RGB(c.r, c.g, c.b)));
  }
}

win32_window::~win32_window() {
  refuse_popups();
  forget_handlers();
  forget_downloads(true);
  if (m_controller) m_controller->Close();
  // No message of the window's reaches this object any more; the owner then destroys it.
  if (m_window) SetWindowLongPtrW(m_window.get(), GWLP_USERDATA, 0);
  m_window.reset();
}

result<void> win32_window::create() {
  const DWORD style = style_of(settings());
  // The monitor a new window opens on (the primary one), at its own scale: a shop laptop's
  // small screen gets a window whose caption and edges it can show.
  const HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  const UINT dpi = dpi_of_monitor(monitor);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (GetMonitorInfoW(monitor, &info)) work = info.rcWork;
  const auto logical = [dpi](LONG physical) {
    return MulDiv(physical, USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi));
  };
  const auto whole = [](double length) { return static_cast<int>(length + 0.5); };
  const window_size fitted = fit_window(
      {whole(settings().width), whole(settings().height), whole(settings().min_width.value_or(0)),
       whole(settings().min_height.value_or(0))},
      {logical(work.left), logical(work.top), logical(work.right - work.left),
       logical(work.bottom - work.top)});
  m_least_size = fitted;
  const SIZE size = outer_size(scaled(fitted.width, dpi), scaled(fitted.height, dpi), style);
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (settings().center) {
    // Never with the caption above the work area or the left edge before it.
    x = std::max(work.left, work.left + (work.right - work.left - size.cx) / 2);
    y = std::max(work.top, work.top + (work.bottom - work.top - size.cy) / 2);
  }
  // A window that takes no focus is never activated, by a click or by the program.
  // (WS_EX_APPWINDOW keeps it on the taskbar all the same).
  const DWORD extended = settings().focusable ? 0 : WS_EX_NOACTIVATE | WS_EX_APPWINDOW;
  HWND made =
      CreateWindowExW(extended, window_class, to_utf16(settings().title).c_str(), style, x, y,
                      size.cx, size.cy, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (!made) return error{"cannot create the window: " + describe_last_error()};
  // The window's first message has adopted it already (see handle()); this is the same handle.
  if (!m_window) m_window.reset(made);
  if (!settings().closable) {
    EnableMenuItem(GetSystemMenu(m_window.get(), FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }
  if (settings().visible) {
    const bool activate = settings().focus && settings().focusable;
    ShowWindow(m_window.get(), activate ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
    if (activate) SetForegroundWindow(m_window.get());
  }

  request_web_view();
  return {};
}

bool win32_window::is_visible_impl() const {
  return m_window.get() && IsWindowVisible(m_window.get());
}

result<void> win32_window::unminimize_impl() { return restore_if_minimized(m_window.get()); }

result<void> win32_window::set_focus_impl() {
  if (auto front = bring_to_foreground(m_window.get()); !front) return front;
  // Under a notice the retry button keeps the focus.
  if (m_controller && !is_covered()) {
    m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  return {};
}

result<void> win32_window::set_maximized_impl(bool maximized) {
  if (!m_window.get()) return error{"the window is gone"};
  ShowWindow(m_window.get(), maximized ? SW_MAXIMIZE : SW_RESTORE);
  return {};
}

void win32_window::ask_about_downloads() {
  std::weak_ptr<win32_window*> alive = m_alive;
  m_notice = notice::downloads_running;
  // Answered by the notice's buttons: close anyway (the main one), or wait.
  m_retry = [this, alive] {
    if (!alive.expired()) m_events.on_downloads_answer(*this, true);  // may close the window
  };
  m_wait = [this, alive] {
    if (!alive.expired()) m_events.on_downloads_answer(*this, false);
  };
  if (m_window.get()) PostMessageW(m_window.get(), notice_message, 0, 0);
}

void win32_window::close_now(bool cancel_downloads) {
  if (cancel_downloads) {
    // The runtime deletes what a cancelled download had written.
    for (const auto& download : m_downloads) download.operation->Cancel();
  }
  forget_downloads(true);
  // DestroyWindow sends WM_DESTROY: the core lets this object go.
  if (m_window.get()) DestroyWindow(m_window.get());
}

LRESULT win32_window::handle(HWND native_window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The first messages come from inside CreateWindowExW, before it returns the handle.
  if (!m_window) m_window.reset(native_window);
  switch (message) {
    case notice_message:
      open_notice();
      return 0;
    case placeholder_message:
      put_default_background();
      return 0;
    case WM_COMMAND:
      if (LOWORD(wparam) == retry_button_id && HIWORD(wparam) == BN_CLICKED && m_notice_shown) {
        close_notice();
        m_wait = {};
        if (auto retry = std::exchange(m_retry, {})) retry();
        return 0;
      }
      if (LOWORD(wparam) == wait_button_id && HIWORD(wparam) == BN_CLICKED && m_notice_shown) {
        close_notice();
        m_retry = {};
        if (auto wait = std::exchange(m_wait, {})) wait();
        return 0;
      }
      break;
    case unresponsive_message: {
      std::weak_ptr<win32_window*> alive = m_alive;
      m_events.on_page_responsiveness(*this, false);  // may close the window
      if (!alive.expired()) probe_page();
      return 0;
    }
    case reload_key_message:
      m_events.on_reload_key(*this);
      return 0;
    case download_changed_message:
      forget_downloads(false);
      m_events.on_download_ended(*this);  // may close the window
      return 0;
    case page_let_go_message:
      m_events.on_page_close_answer(*this, true);  // may close the window
      return 0;
    case WM_CLOSE:
      // The close box, Alt+F4, the taskbar: the page is asked first (close_sequence.h).
      m_events.on_close_requested(*this);  // may close the window
      return 0;
    case WM_QUERYENDSESSION:
      // Logging off or shutting down waits for no question.
      return TRUE;
    case WM_ENDSESSION:
      if (wparam) m_events.on_session_ending(*this);
      return 0;
    case WM_CTLCOLORSTATIC:
      // The notice's words stand on the window's own background.
      if (reinterpret_cast<HWND>(lparam) == m_notice_text && m_background_brush) {
        SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(m_background_brush.get());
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
      const UINT dpi = dpi_of(m_window.get());
      const DWORD style = style_of(settings());
      if (settings().min_width || settings().min_height) {
        // The minimum as fitted to the screen the window opened on.
        const SIZE least = outer_size(scaled(m_least_size.min_width, dpi),
                                      scaled(m_least_size.min_height, dpi), style);
        if (settings().min_width) limits->ptMinTrackSize.x = least.cx;
        if (settings().min_height) limits->ptMinTrackSize.y = least.cy;
      }
      return 0;
    }
    case WM_ERASEBKGND:
      // Before the web view covers the window, the window shows the placeholder colour.
      if (m_background_brush) {
        RECT client{};
        GetClientRect(m_window.get(), &client);
        FillRect(reinterpret_cast<HDC>(wparam), &client, m_background_brush.get());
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
      // Minimized, the view is hidden rather than sized to nothing, as the reference asks
      // (ICoreWebView2Controller::put_IsVisible: the runtime then lowers its work); restored, it
      // shows again unless a notice covers it.
      if (wparam == SIZE_MINIMIZED) {
        if (m_controller && !m_minimized) m_controller->put_IsVisible(FALSE);
        m_minimized = true;
        return 0;
      }
      if (m_minimized) {
        m_minimized = false;
        if (m_controller && !is_covered()) m_controller->put_IsVisible(TRUE);
      }
      fit_web_view();
      place_notice();
      if (m_printing) m_printing->place_bar();
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(m_window.get(), nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS:
      // Under a notice the keys go to its button, never to the page hidden below it (a barcode
      // scanner would type into a page nobody sees).
      if (is_covered() && m_retry_button) {
        SetFocus(default_button());
      } else if (m_controller) {
        m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      }
      return 0;
    case DM_GETDEFID:
      // Enter presses the notice's button (IsDialogMessageW asks this; see notice_keys).
      if (is_covered()) {
        return MAKELRESULT(default_button() == m_wait_button ? wait_button_id : retry_button_id,
                           DC_HASDEFID);
      }
      break;
    case new_window_message: {
      if (m_pending_popups.empty()) return 0;
      auto request = std::move(m_pending_popups.front());
      m_pending_popups.pop_front();
      finish_new_window(*request, m_webview.on_new_window, m_gestures, m_launches);
      return 0;
    }
    case launch_message:
      run_posted_launch(lparam, system_launcher(), m_window.get());
      return 0;
    case WM_DESTROY: {
      // The system destroys the window; the core then destroys this object.
      SetWindowLongPtrW(m_window.get(), GWLP_USERDATA, 0);
      // The system destroys it: the owner lets it go without destroying it again.
      (void)m_window.release();
      // Pop-up requests still waiting for the queue would never be answered.
      refuse_popups();
      forget_handlers();
      forget_downloads(true);
      if (m_controller) m_controller->Close();
      m_controller.reset();
      m_events.on_closed(*this);
      return 0;
    }
  }
  return DefWindowProcW(m_window.get(), message, wparam, lparam);
}

}  // namespace platform::win32
