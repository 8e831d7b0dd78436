// SPDX-License-Identifier: MIT
// The display reads of a window: its state and the monitors around it, in physical pixels.
#include "display.h"

#include <algorithm>
#include <vector>

#include "text.h"
#include "window.h"

namespace platform::win32 {

// Reports a window's DPI, geometry, style flags and title, and the monitors around it. The DPI
// functions are looked up once and kept in statics; here the answer falls back from the window to
// the system to 96, so it is never zero. The two read methods ask Windows afresh on each call, use
// the small converters below to fill a plain struct, and return an error once the window is gone.
UINT dpi_of(HWND window) {
  using for_window_fn = UINT(WINAPI*)(HWND);
  using for_system_fn = UINT(WINAPI*)();
  static const auto user32 = GetModuleHandleW(L"user32.dll");
  static const auto for_window = reinterpret_cast<for_window_fn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
  static const auto for_system = reinterpret_cast<for_system_fn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem")));
  UINT dpi = 0;
  if (window && for_window) dpi = for_window(window);
  if (!dpi && for_system) dpi = for_system();
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

UINT dpi_of_monitor(HMONITOR monitor) {
  using for_monitor_fn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  // The library is loaded on the first call and stays loaded, because the cached function pointer
  // points into it.
  static const auto shcore = LoadLibraryW(L"shcore.dll");
  static const auto for_monitor = shcore ? reinterpret_cast<for_monitor_fn>(reinterpret_cast<void*>(
                                               GetProcAddress(shcore, "GetDpiForMonitor")))
                                         : nullptr;
  UINT x = 0, y = 0;
  constexpr int effective_dpi = 0;  // MDT_EFFECTIVE_DPI
  // The call reports a horizontal and a vertical DPI; the horizontal one is used. A zero counts as
  // a failure, so callers can scale by the result.
  if (for_monitor && SUCCEEDED(for_monitor(monitor, effective_dpi, &x, &y)) && x) return x;
  return dpi_of(nullptr);
}

// Rounds twice: first to a whole logical pixel, then in MulDiv. At 144 DPI, 10.4 becomes 10 and
// then 15, not the 16 that 15.6 would round to.
int scaled(double logical, UINT dpi) {
  return MulDiv(static_cast<int>(logical + 0.5), static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

namespace {

physical_position position_of(POINT p) { return {p.x, p.y}; }
physical_position position_of(const RECT& r) { return {r.left, r.top}; }
// The sizes are unsigned, so an inverted rectangle is clamped to 0 instead of wrapping to a huge
// number.
physical_size size_of(const RECT& r) {
  return {static_cast<std::uint32_t>(std::max(r.right - r.left, LONG{0})),
          static_cast<std::uint32_t>(std::max(r.bottom - r.top, LONG{0}))};
}

// Whether the user asked Windows for dark applications.
bool prefers_dark_theme() {
  // Starts as 1 so that a missing value reads as the light theme; a value that is not a DWORD
  // makes the read fail, with the same result.
  DWORD light = 1, size = sizeof light;
  const LSTATUS read = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return read == ERROR_SUCCESS && light == 0;
}

// Runs inside EnumDisplayMonitors, so `list` may point to the caller's local vector. Returning
// TRUE keeps the enumeration going.
BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
  return TRUE;
}

}  // namespace

result<window_state> win32_window::read_state_impl() const {
  if (!m_window.get()) return error{"the window is gone"};
  window_state s;
  const int length = GetWindowTextLengthW(m_window.get());
  // One extra character leaves room for the terminator; the resize then cuts the text to what was
  // really copied. "Notes" needs a buffer of 6 and ends up with 5, and a title that shrank between
  // the two calls leaves no trailing nulls.
  std::wstring title(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(m_window.get(), title.data(), length + 1)));
  s.title = to_utf8(title);
  s.theme = prefers_dark_theme() ? theme::dark : theme::light;
  s.scale_factor = static_cast<double>(dpi_of(m_window.get())) / USER_DEFAULT_SCREEN_DPI;

  RECT frame{}, client{};
  GetWindowRect(m_window.get(), &frame);
  GetClientRect(m_window.get(), &client);
  POINT client_origin{0, 0};
  // A client rectangle starts at 0,0 by definition, so its place on the screen has to come from
  // mapping that corner.
  ClientToScreen(m_window.get(), &client_origin);
  s.outer_position = position_of(frame);
  s.outer_size = size_of(frame);
  s.inner_position = position_of(client_origin);
  s.inner_size = size_of(client);
  // The web view fills the client area once it exists.
  RECT view = client;
  // The bounds are relative to the client area, unlike the outer and inner positions, which are
  // screen coordinates.
  if (m_controller) m_controller->get_Bounds(&view);
  s.webview_position = position_of(view);
  s.webview_size = size_of(view);

  const auto style = static_cast<DWORD>(GetWindowLongPtrW(m_window.get(), GWL_STYLE));
  const auto extended = static_cast<DWORD>(GetWindowLongPtrW(m_window.get(), GWL_EXSTYLE));
  s.is_always_on_top = extended & WS_EX_TOPMOST;
  // What the frame offers; the core applies the settings (window_rules.cpp).
  s.is_closable = style & WS_SYSMENU;
  // WS_CAPTION is two bits, one of them WS_BORDER, so a plain non-zero test would also accept a
  // window with just a thin border.
  s.is_decorated = (style & WS_CAPTION) == WS_CAPTION;
  s.is_enabled = IsWindowEnabled(m_window.get());
  s.is_focused = GetForegroundWindow() == m_window.get();
  s.is_resizable = style & WS_THICKFRAME;
  s.is_maximizable = s.is_resizable;
  s.is_maximized = IsZoomed(m_window.get());
  s.is_minimizable = true;
  s.is_minimized = IsIconic(m_window.get());
  s.is_visible = IsWindowVisible(m_window.get());
  // No setting makes the window full-screen; a frameless window covering its monitor is.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  s.is_fullscreen =
      !s.is_decorated && !s.is_minimized &&
      GetMonitorInfoW(MonitorFromWindow(m_window.get(), MONITOR_DEFAULTTONEAREST), &monitor) &&
      EqualRect(&frame, &monitor.rcMonitor);
  return s;
}

result<screen_state> win32_window::read_screen_impl() const {
  if (!m_window.get()) return error{"the window is gone"};
  std::vector<HMONITOR> handles;
  if (!EnumDisplayMonitors(nullptr, nullptr, &collect_monitor,
                           reinterpret_cast<LPARAM>(&handles))) {
    return error{"the monitors cannot be listed: " + describe_last_error()};
  }
  screen_state s;
  const HMONITOR current = MonitorFromWindow(m_window.get(), MONITOR_DEFAULTTONEAREST);
  for (HMONITOR handle : handles) {
    MONITORINFOEXW info{};
    // The size tells GetMonitorInfoW that this is the extended struct, the one with room for the
    // device name.
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(handle, &info)) continue;
    monitor_info m;
    m.name = to_utf8(info.szDevice);
    m.position = position_of(info.rcMonitor);
    m.size = size_of(info.rcMonitor);
    m.work_area_position = position_of(info.rcWork);
    m.work_area_size = size_of(info.rcWork);
    m.scale_factor = static_cast<double>(dpi_of_monitor(handle)) / USER_DEFAULT_SCREEN_DPI;
    // The current list size is the index this monitor is about to get. It must be taken before
    // push_back, and skipped monitors do not count: if the second of three fails, the third gets
    // index 1.
    if (info.dwFlags & MONITORINFOF_PRIMARY) s.primary = s.monitors.size();
    if (handle == current) s.current = s.monitors.size();
    s.monitors.push_back(std::move(m));
  }
  POINT cursor{};
  if (GetCursorPos(&cursor)) s.cursor = position_of(cursor);
  return s;
}

}  // namespace platform::win32
