// SPDX-License-Identifier: MIT
// The notice over a window's page: shown from the window's queue, laid out as a strip above a
// page that still works or as a panel over one that does not, and hidden again.
#include "notice.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "display.h"
#include "text.h"
#include "window.h"

namespace platform::win32 {

void win32_window::show_notice(notice what, std::function<void()> retry) {
  m_notice = what;
  m_retry = std::move(retry);
  m_wait = {};
  // The core may call this from inside an engine event: the window changes from its queue.
  if (m_window.get()) PostMessageW(m_window.get(), notice_message, 0, 0);
}

void win32_window::open_notice() {
  if (!m_window.get() || !m_retry) return;
  const HINSTANCE module = GetModuleHandleW(nullptr);
  // Right to left, as the start page reads.
  if (!m_notice_text) {
    m_notice_text = CreateWindowExW(WS_EX_LAYOUTRTL | WS_EX_RTLREADING, L"STATIC", L"",
                                    WS_CHILD | SS_CENTER | SS_NOPREFIX, 0, 0, 0, 0, m_window.get(),
                                    nullptr, module, nullptr);
  }
  if (!m_retry_button) {
    m_retry_button = CreateWindowExW(
        WS_EX_LAYOUTRTL | WS_EX_RTLREADING, L"BUTTON", to_utf16(texts::retry).c_str(),
        WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON | BS_DEFPUSHBUTTON, 0, 0, 0, 0, m_window.get(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(retry_button_id)), module, nullptr);
  }
  if (!m_wait_button) {
    m_wait_button = CreateWindowExW(
        WS_EX_LAYOUTRTL | WS_EX_RTLREADING, L"BUTTON", to_utf16(texts::wait).c_str(),
        WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, m_window.get(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(wait_button_id)), module, nullptr);
  }
  const notice_text text = text_of(m_notice);
  const bool covers = covers_page(m_notice);
  SetWindowTextW(m_notice_text, to_utf16(std::string(text.title) + (covers ? "\r\n\r\n" : " ") +
                                         std::string(text.hint))
                                    .c_str());
  SetWindowTextW(m_retry_button, to_utf16(text.button).c_str());
  const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
  SendMessageW(m_notice_text, WM_SETFONT, font, FALSE);
  SendMessageW(m_retry_button, WM_SETFONT, font, FALSE);
  SendMessageW(m_wait_button, WM_SETFONT, font, FALSE);
  // The last frame of a page that stopped must not pass for a working one; a page that still
  // works stays in view, below the notice.
  if (m_controller) m_controller->put_IsVisible(covers || m_minimized ? FALSE : TRUE);
  m_notice_shown = true;
  place_notice();
  fit_web_view();
  ShowWindow(m_notice_text, SW_SHOWNA);
  ShowWindow(m_retry_button, SW_SHOWNA);
  ShowWindow(m_wait_button, m_wait ? SW_SHOWNA : SW_HIDE);
  InvalidateRect(m_window.get(), nullptr, TRUE);
  // The keys follow: what had the focus (the hidden view) gives it to the button.
  if (covers && (GetForegroundWindow() == m_window.get() || GetFocus() == m_window.get())) {
    SetFocus(default_button());
  }
}

HWND win32_window::default_button() const {
  // A scan's Return while the downloads question shows must not throw the files away.
  return m_notice == notice::downloads_running && m_wait ? m_wait_button : m_retry_button;
}

void win32_window::close_notice() {
  m_notice_shown = false;
  if (m_notice_text) ShowWindow(m_notice_text, SW_HIDE);
  if (m_retry_button) ShowWindow(m_retry_button, SW_HIDE);
  fit_web_view();
  if (m_wait_button) ShowWindow(m_wait_button, SW_HIDE);
  if (m_controller) {
    if (!m_minimized) m_controller->put_IsVisible(TRUE);
    if (GetForegroundWindow() == m_window.get()) {
      m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
  }
}

int win32_window::notice_strip_height() const {
  if (!m_notice_shown || covers_page(m_notice)) return 0;
  return scaled(48, dpi_of(m_window.get()));
}

void win32_window::place_notice() {
  if (!m_notice_shown) return;
  RECT client{};
  GetClientRect(m_window.get(), &client);
  const UINT dpi = dpi_of(m_window.get());
  if (const int strip = notice_strip_height(); strip > 0) {
    // A strip above the page: the words, then the button at the line's end (on the left, as
    // the text runs right to left).
    const int margin = scaled(8, dpi), button_width = scaled(160, dpi);
    const int button_height = strip - 2 * margin;
    MoveWindow(m_retry_button, margin, margin, button_width, button_height, TRUE);
    MoveWindow(m_notice_text, 2 * margin + button_width, margin,
               std::max(static_cast<int>(client.right) - 3 * margin - button_width, 0),
               button_height, TRUE);
    return;
  }
  const int margin = scaled(24, dpi), text_height = scaled(96, dpi);
  const int button_width = scaled(160, dpi), button_height = scaled(32, dpi);
  const int width = std::max(static_cast<int>(client.right) - 2 * margin, 0);
  const int top =
      std::max((static_cast<int>(client.bottom) - text_height - button_height - margin) / 2, 0);
  MoveWindow(m_notice_text, margin, top, width, text_height, TRUE);
  // With "wait", the two buttons side by side, the main one first (at the right).
  const int gap = m_wait ? scaled(16, dpi) : 0;
  const int row = m_wait ? 2 * button_width + gap : button_width;
  const int left = (static_cast<int>(client.right) - row) / 2;
  MoveWindow(m_retry_button, left + row - button_width, top + text_height + margin, button_width,
             button_height, TRUE);
  if (m_wait_button) {
    MoveWindow(m_wait_button, left, top + text_height + margin, button_width, button_height, TRUE);
  }
}

void win32_window::show_hang_notice(std::function<void()> reload, std::function<void()> wait) {
  m_notice = notice::page_unresponsive;
  m_retry = std::move(reload);
  m_wait = std::move(wait);
  if (m_window.get()) PostMessageW(m_window.get(), notice_message, 0, 0);
}

void win32_window::hide_notice() {
  m_retry = {};
  m_wait = {};
  if (m_notice_shown) close_notice();
}

}  // namespace platform::win32
