// SPDX-License-Identifier: MIT
// A private X server (Xvfb) with a real window manager (openbox), and the few
// questions the tests ask of it through Xlib.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

// Xlib's own name for a Display.
struct _XDisplay;  // NOLINT(bugprone-reserved-identifier)

namespace kasbelo::testing {

// An X window id; Xlib's own header stays out of the tests (its macros clash with gtest).
using Window = unsigned long;

struct rect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct rgb {
  int r = 0, g = 0, b = 0;
};

// Whether two colours differ by at most `tolerance` in every channel.
inline bool is_near(rgb c, rgb want, int tolerance) {
  auto off = [](int a, int b) { return a > b ? a - b : b - a; };
  return off(c.r, want.r) <= tolerance && off(c.g, want.g) <= tolerance &&
         off(c.b, want.b) <= tolerance;
}

class x_session {
 public:
  // Starts Xvfb on a free display at the given screen size, then openbox.
  x_session(int width = 1920, int height = 1080);
  x_session(const x_session&) = delete;
  ~x_session();

  // The DISPLAY value for child processes.
  const std::string& display_name() const { return m_display_name; }
  int screen_width() const { return m_width; }
  int screen_height() const { return m_height; }

  // A managed client window whose title is `title` and whose process is `pid`
  // (0: any process), waiting up to `deadline` for it to appear.
  std::optional<Window> wait_for_window(const std::string& title, pid_t pid,
                                        std::chrono::milliseconds deadline);
  // Managed client windows of a process.
  int count_windows(pid_t pid);
  std::string title_of(Window w);
  // The client area in root coordinates.
  rect geometry_of(Window w);
  // The minimum size the window asks the window manager for, if any.
  std::optional<std::pair<int, int>> min_size_of(Window w);
  // The first image of the window's _NET_WM_ICON: width, height and ARGB pixels.
  struct icon {
    int width = 0, height = 0;
    std::vector<unsigned long> argb;
  };
  std::optional<icon> icon_of(Window w);
  // Asks the window manager to close the window, as its close button does.
  void close_window(Window w);
  // The colour of one pixel of the screen.
  rgb pixel_at(int x, int y);
  // The tallest run of pixels near `colour` in column `x` between `top` and `bottom`.
  int longest_run(int x, int top, int bottom, rgb colour, int tolerance);
  // A PNG of the whole screen (for a person to look at when a test fails).
  void save_screenshot(const std::string& path);
  // Moves the pointer to the point and clicks the left button there.
  void click_at(int x, int y);
  // Asks the window manager to minimize the window, as its minimize button does.
  void minimize(Window w);
  // Whether the window is minimized (its WM_STATE is IconicState).
  bool is_minimized(Window w);
  // Whether the window manager has the window maximized (_NET_WM_STATE, both ways).
  bool is_maximized(Window w);
  // Whether the window manager offers to maximize the window (_NET_WM_ALLOWED_ACTIONS).
  bool offers_maximize(Window w);
  // The window the window manager says has the focus (_NET_ACTIVE_WINDOW), 0 for none.
  Window active_window();
  // How many pop-ups (menus, tooltips: mapped override-redirect windows) are on the screen.
  int count_popups();
  // Keys as a barcode scanner sends them: raw key codes (XTest) of the digits on the keymap's
  // first group, each pressed and released 1 ms after the last, then Return.
  void scan(const std::string& digits);
  // Presses and releases the keys of these hardware key codes together, the first held longest
  // (37 and 27: Control_L and the key of R on a pc105 keyboard), whatever symbols the layout
  // gives them.
  void press_key_codes(const std::vector<unsigned>& codes);
  // The keyboard layout of the X server, as `setxkbmap -layout` takes it ("us", "ara,us", "fr").
  void set_layout(const std::string& layouts);

 private:
  std::unique_ptr<child_process> m_server, m_window_manager;
  _XDisplay* m_display = nullptr;
  std::string m_display_name;
  int m_width, m_height;
};

}  // namespace kasbelo::testing
