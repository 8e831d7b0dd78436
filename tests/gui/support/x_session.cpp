// SPDX-License-Identifier: MIT
#include <X11/Xlib.h>
// After Xlib: its Window is the same unsigned long as ours.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

#include "x_session.h"

namespace kasbelo::testing {

namespace {

using namespace std::chrono_literals;

// Reads a whole window property of 32-bit items.
std::vector<unsigned long> read_cardinals(Display* d, Window w, const char* name, Atom type) {
  // A missing property, or one of another type, leaves the result empty, so callers need only test
  // for that.
  Atom actual_type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  // The length counts 32-bit units, so at most 65,536 items are asked for. Format 32 is checked
  // because only then does the cast below hold.
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 16, False, type, &actual_type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands out format-32 items as C longs, even where a long has 64 bits, hence the element
    // type.
    auto* items = reinterpret_cast<unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

x_session::x_session(int width, int height) : m_width(width), m_height(height) {
  // Xvfb picks a free display number and writes it to the pipe we give it.
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Only our read end is closed on exec. Xvfb must inherit the write end under the very number
  // passed to -displayfd.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  m_server = std::make_unique<child_process>(
      std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                               std::to_string(width) + "x" + std::to_string(height) + "x24",
                               "-nolisten", "tcp", "-noreset"});
  // Our copy of the write end has to go before the read loop: while it is open, an Xvfb that died
  // would never produce end of file and the loop would hang instead of leaving `number` empty.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start: " + m_server->stderr_text());
  m_display_name = ":" + number;

  // Windows come and go while we look at them; a vanished one is not an error here.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  m_display = XOpenDisplay(m_display_name.c_str());
  if (!m_display) throw std::runtime_error("cannot open " + m_display_name);

  m_window_manager = std::make_unique<child_process>(
      std::vector<std::string>{"openbox", "--sm-disable"},
      std::map<std::string, std::string>{{"DISPLAY", m_display_name}});
  // The window manager is ready once it has claimed the screen's manager selection.
  Atom selection = XInternAtom(m_display, "WM_S0", False);
  if (!eventually([&] { return XGetSelectionOwner(m_display, selection) != None; }, 10s)) {
    throw std::runtime_error("openbox did not start: " + m_window_manager->stderr_text());
  }
}

x_session::~x_session() {
  // The connection closes while the server still runs, since Xlib treats a lost server as fatal to
  // the whole process. The window manager, a client too, goes before the server.
  if (m_display) XCloseDisplay(m_display);
  m_window_manager.reset();
  m_server.reset();
}

std::optional<Window> x_session::wait_for_window(const std::string& title, pid_t pid,
                                                 std::chrono::milliseconds deadline) {
  std::optional<Window> found;
  eventually(
      [&] {
        // The window manager keeps _NET_CLIENT_LIST on the root, so a window is found only once it
        // is managed. The list is read afresh on each poll.
        Window root = DefaultRootWindow(m_display);
        for (unsigned long w : read_cardinals(m_display, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
          auto pids = read_cardinals(m_display, w, "_NET_WM_PID", XA_CARDINAL);
          // A window without _NET_WM_PID matches only when the caller passes 0.
          bool pid_ok = pid == 0 || (!pids.empty() && pids[0] == static_cast<unsigned long>(pid));
          if (pid_ok && title_of(w) == title) {
            found = w;
            return true;
          }
        }
        return false;
      },
      deadline);
  return found;
}

int x_session::count_windows(pid_t pid) {
  int n = 0;
  Window root = DefaultRootWindow(m_display);
  for (unsigned long w : read_cardinals(m_display, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
    auto pids = read_cardinals(m_display, w, "_NET_WM_PID", XA_CARDINAL);
    // Windows that carry no _NET_WM_PID are not counted for any process.
    if (!pids.empty() && pids[0] == static_cast<unsigned long>(pid)) ++n;
  }
  return n;
}

std::string x_session::title_of(Window w) {
  // Only the UTF-8 _NET_WM_NAME is read, up to 1024 units of 4 bytes, or 4096 bytes. A window
  // without it has the title "".
  Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
  Atom actual_type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(m_display, w, XInternAtom(m_display, "_NET_WM_NAME", False), 0, 1024,
                         False, utf8, &actual_type, &format, &count, &after, &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  return title;
}

rect x_session::geometry_of(Window w) {
  XSync(m_display, False);
  XWindowAttributes attributes;
  XGetWindowAttributes(m_display, w, &attributes);
  int x = 0, y = 0;
  Window child;
  // The window manager may put the window inside a frame, and then the attributes' x and y are
  // relative to that frame. Translating the client's own (0, 0) gives its place on the screen.
  XTranslateCoordinates(m_display, w, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

std::optional<std::pair<int, int>> x_session::min_size_of(Window w) {
  XSizeHints hints{};
  long supplied = 0;
  // The hints may exist without a minimum size; PMinSize tells whether the two fields mean
  // anything.
  if (!XGetWMNormalHints(m_display, w, &hints, &supplied) || !(hints.flags & PMinSize)) {
    return std::nullopt;
  }
  return std::pair{hints.min_width, hints.min_height};
}

std::optional<x_session::icon> x_session::icon_of(Window w) {
  auto data = read_cardinals(m_display, w, "_NET_WM_ICON", XA_CARDINAL);
  if (data.size() < 2) return std::nullopt;
  icon first{static_cast<int>(data[0]), static_cast<int>(data[1]), {}};
  // The property is width, height, then the pixels row by row, possibly followed by further
  // images. A 128 x 128 icon needs 2 + 16384 = 16386 items; a shorter property is refused before
  // the copy could run past its end.
  const std::size_t count = std::size_t(first.width) * std::size_t(first.height);
  if (data.size() < 2 + count) return std::nullopt;
  first.argb.assign(data.begin() + 2, data.begin() + 2 + static_cast<long>(count));
  return first;
}

void x_session::close_window(Window w) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  // The request is addressed to the root window with the two substructure masks, which is how it
  // reaches the window manager and not the program itself.
  event.xclient.message_type = XInternAtom(m_display, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // from a pager or the user, as the close button is
  XSendEvent(m_display, DefaultRootWindow(m_display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // Sends the request without waiting for its effect; the caller has to wait for the window or
  // process to go.
  XFlush(m_display);
}

rgb x_session::pixel_at(int x, int y) {
  XImage* image =
      XGetImage(m_display, DefaultRootWindow(m_display), x, y, 1, 1, AllPlanes, ZPixmap);
  // A point off the screen gives no image; -1 is a value no real channel has.
  if (!image) return {-1, -1, -1};
  unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // The screen is 24 bits deep with red on top: 0x06281e splits into 6, 40 and 30.
  return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
          static_cast<int>(p & 0xff)};
}

int x_session::longest_run(int x, int top, int bottom, rgb colour, int tolerance) {
  // Fetches the column in one request, so all its pixels come from the same moment. `bottom` is
  // exclusive and must be greater than `top`.
  XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, top, 1,
                            static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  // The whole strip must lie on the screen; otherwise there is no image and the answer is 0.
  if (!image) return 0;
  int longest = 0, run = 0;
  for (int y = 0; y < bottom - top; ++y) {
    unsigned long p = XGetPixel(image, 0, y);
    rgb c{static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
          static_cast<int>(p & 0xff)};
    // One pixel that differs starts the count again: near, near, far, near runs 1, 2, 0, 1 and the
    // longest is 2.
    run = is_near(c, colour, tolerance) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  XDestroyImage(image);
  return longest;
}

void x_session::save_screenshot(const std::string& path) {
  child_process shot({"import", "-window", "root", path}, {{"DISPLAY", m_display_name}});
  // The result is not checked, so a failed screenshot does not fail the test. A program still
  // running after 20 s is killed when `shot` goes away.
  shot.wait(20s);
}

void x_session::click_at(int x, int y) {
  child_process click(
      // From outside first, so that the widget under the point sees the pointer enter even when
      // an earlier click left it there (GTK buttons act only on a pointer that entered them).
      {"xdotool", "mousemove", "--sync", "0", "0", "mousemove", "--sync", std::to_string(x),
       std::to_string(y), "click", "1"},
      {{"DISPLAY", m_display_name}});
  // Returns once xdotool has finished, though the program under test may not have handled the
  // click yet.
  click.wait(10s);
}

void x_session::minimize(Window w) {
  // This is a request to the window manager, so is_minimized() may stay false for a moment and
  // should be polled.
  XIconifyWindow(m_display, w, DefaultScreen(m_display));
  XFlush(m_display);
}

bool x_session::is_minimized(Window w) {
  // WM_STATE is both the property's name and its type, so the same atom serves for both. Its first
  // item is the state.
  Atom wm_state = XInternAtom(m_display, "WM_STATE", False);
  auto state = read_cardinals(m_display, w, "WM_STATE", wm_state);
  return !state.empty() && state[0] == IconicState;
}

int x_session::count_popups() {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count)) {
    return 0;
  }
  int popups = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    // A window that vanished since the query fails the first test and is skipped. Pop-ups that
    // exist but are not shown fail the last.
    if (XGetWindowAttributes(m_display, children[i], &attributes) && attributes.override_redirect &&
        attributes.map_state == IsViewable) {
      ++popups;
    }
  }
  if (children) XFree(children);
  return popups;
}

bool x_session::is_maximized(Window w) {
  const auto state = read_cardinals(m_display, w, "_NET_WM_STATE", XA_ATOM);
  const auto has = [&](const char* name) {
    return std::find(state.begin(), state.end(), XInternAtom(m_display, name, False)) !=
           state.end();
  };
  // A window maximized in one direction only does not count.
  return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool x_session::offers_maximize(Window w) {
  const auto actions = read_cardinals(m_display, w, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM);
  return std::find(actions.begin(), actions.end(),
                   XInternAtom(m_display, "_NET_WM_ACTION_MAXIMIZE_HORZ", False)) != actions.end();
}

Window x_session::active_window() {
  auto active =
      read_cardinals(m_display, DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  return active.empty() ? 0 : active[0];
}

void x_session::press_key_codes(const std::vector<unsigned>& codes) {
  for (unsigned code : codes) XTestFakeKeyEvent(m_display, code, True, CurrentTime);
  // Released in reverse order, so a modifier given first covers the others: 37, 27 goes down 37,
  // down 27, up 27, up 37.
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
    XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
  }
  XSync(m_display, False);
}

void x_session::scan(const std::string& digits) {
  auto key = [&](KeySym sym) {
    // Only the key is pressed, never Shift, so a layout that has its digits on the shifted level
    // types the key's other symbol. The code comes from Xlib's copy of the keymap, which
    // set_layout() refreshes.
    const unsigned code = XKeysymToKeycode(m_display, sym);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    // Pushes each event to the server before the pause; otherwise Xlib could hold press and
    // release back and send them together.
    XSync(m_display, False);
    std::this_thread::sleep_for(1ms);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    XSync(m_display, False);
    std::this_thread::sleep_for(1ms);
  };
  // Takes only '0' to '9': '7' becomes XK_0 + 7, which is XK_7.
  for (char digit : digits) key(XK_0 + (digit - '0'));
  key(XK_Return);
}

void x_session::set_layout(const std::string& layouts) {
  child_process layout({"setxkbmap", "-layout", layouts}, {{"DISPLAY", m_display_name}});
  // A deadline that passes gives nullopt, which also differs from 0 and so throws as well.
  if (layout.wait(20s) != 0) throw std::runtime_error("setxkbmap: " + layout.stderr_text());
  // Xlib keeps its own copy of the keymap (for XKeysymToKeycode): read the new one.
  XSync(m_display, False);
  XEvent mapping;
  while (XCheckTypedEvent(m_display, MappingNotify, &mapping)) {
    XRefreshKeyboardMapping(&mapping.xmapping);
  }
}

}  // namespace kasbelo::testing
