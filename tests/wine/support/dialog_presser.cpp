// SPDX-License-Identifier: MIT
#include "dialog_presser.h"

#include <string_view>
#include <thread>

#include "text.h"
#include "win32.h"

namespace kasbelo::test {

namespace {

// Looks for a dialog of this process from a second thread, notes its title, child texts and error
// icon, and posts OK to it. The search repeats every 10 ms until a window matches or the patience
// runs out. The two enumeration callbacks get their state through LPARAM, as pointers to a search
// and a seen_dialog that live on the searching thread's stack.
struct search {
  std::wstring title;
  HWND found = nullptr;
};

BOOL CALLBACK match_own_window(HWND window, LPARAM lparam) {
  auto* s = reinterpret_cast<search*>(lparam);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  wchar_t window_class[64] = {};
  GetClassNameW(window, window_class, 64);
  // Without a title the window class decides: #32770 is the system's class for dialog boxes. With
  // one, the whole title must match.
  const bool wanted =
      s->title.empty() ? std::wstring_view(window_class) == L"#32770" : s->title == title;
  if (process == GetCurrentProcessId() && IsWindowVisible(window) && wanted) {
    s->found = window;
    // FALSE ends the enumeration, so the first match is kept.
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK note_child(HWND child, LPARAM lparam) {
  auto* seen = reinterpret_cast<seen_dialog*>(lparam);
  wchar_t text[1024] = {};
  GetWindowTextW(child, text, 1024);
  if (text[0]) seen->child_texts.push_back(platform::win32::to_utf8(text));
  // The task dialog draws its main icon in a static control holding the system's error icon.
  const auto icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
  // System icons are shared, so loading one again gives the same handle and comparing handles is
  // enough.
  if (icon && icon == LoadIconW(nullptr, IDI_ERROR)) seen->has_error_icon = true;
  return TRUE;
}

}  // namespace

std::future<seen_dialog> press_ok_when_shown(std::wstring title, std::chrono::milliseconds patience,
                                             std::function<void(const seen_dialog&)> before_press) {
  // The future of std::async waits in its destructor, so a caller that drops it blocks here until
  // the search ends.
  return std::async(std::launch::async, [title = std::move(title), patience, before_press] {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    search s{title};
    while (!s.found && std::chrono::steady_clock::now() < give_up) {
      EnumWindows(&match_own_window, reinterpret_cast<LPARAM>(&s));
      if (!s.found) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    seen_dialog seen;
    if (!s.found) return seen;
    wchar_t found_title[256] = {};
    GetWindowTextW(s.found, found_title, 256);
    seen.title = platform::win32::to_utf8(found_title);
    EnumChildWindows(s.found, &note_child, reinterpret_cast<LPARAM>(&seen));
    if (before_press) before_press(seen);
    // A task dialog takes its own click message; a message box the OK command.
    if (!title.empty()) {
      // Posted, not sent: this thread goes on without waiting for the dialog to handle it.
      PostMessageW(s.found, TDM_CLICK_BUTTON, IDOK, 0);
    } else {
      PostMessageW(s.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(s.found, IDOK)));
    }
    return seen;
  });
}

}  // namespace kasbelo::test
