// SPDX-License-Identifier: MIT
#include "posted_launch.h"

#include <cstdio>
#include <memory>

#include "common/user_texts.h"
#include "display.h"
#include "text.h"

namespace platform::win32 {

namespace {

constexpr wchar_t notice_property[] = L"kasbelo.link_notice";
constexpr UINT_PTR notice_timer = 1;
constexpr UINT notice_ms = 5000;

void CALLBACK hide_notice(HWND notice, UINT, UINT_PTR timer, DWORD) {
  KillTimer(notice, timer);
  ShowWindow(notice, SW_HIDE);
}

// One strip of text along the top of `parent`, right to left, above the web view; shown again
// (not stacked) for each failed launch. A child window: destroyed with its parent.
void show_short_notice(HWND parent) {
  if (!parent || !IsWindow(parent)) return;
  auto notice = static_cast<HWND>(GetPropW(parent, notice_property));
  if (!notice) {
    notice = CreateWindowExW(WS_EX_LAYOUTRTL | WS_EX_RTLREADING, L"STATIC",
                             to_utf16(texts::no_program_for_link).c_str(),
                             WS_CHILD | SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, 0, 0, 0, 0,
                             parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!notice) return;
    SendMessageW(notice, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 FALSE);
    SetPropW(parent, notice_property, notice);
  }
  RECT client{};
  GetClientRect(parent, &client);
  const int height = MulDiv(32, static_cast<int>(dpi_of(parent)), 96);
  // Above the web view's own child window.
  SetWindowPos(notice, HWND_TOP, 0, 0, client.right, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  SetTimer(notice, notice_timer, notice_ms, &hide_notice);
}

}  // namespace

result<void> posted_launcher::open(std::string_view target) {
  const HWND window = m_window ? m_window() : nullptr;
  auto owned = std::make_unique<std::string>(target);
  if (!window || !PostMessageW(window, launch_message, 0, reinterpret_cast<LPARAM>(owned.get()))) {
    return error{"cannot post the launch of " + *owned + ": " + describe_last_error()};
  }
  (void)owned.release();  // the window's launch_message owns it now
  return {};
}

void run_posted_launch(LPARAM message, launcher& system, HWND parent) {
  const std::unique_ptr<std::string> target(reinterpret_cast<std::string*>(message));
  if (!target) return;
  if (auto opened = system.open(*target); !opened) {
    std::fprintf(stderr, "%s\n", opened.failure().message.c_str());
    std::fflush(stderr);
    show_short_notice(parent);
  }
}

}  // namespace platform::win32
