// SPDX-License-Identifier: MIT
// Watches an X display from outside the measured program and reports three moments of its
// start: the window mapped, its centre pixel first in the page's background colour (#fafaf3),
// and the start page's logo tile on screen. It looks at the largest mapped top-level window,
// takes a strip just left of its centre line (the page centres its column, so the tile's left
// half lies there) and counts the pixels whose colour is the tile's #06281e within a small
// tolerance (the logo picture over the tile carries nearly the same green). Every program is
// timed by the same rule, so none is favoured. The "centre pixel" is on the centre line a fifth
// of the way down, above the page's centred column, where the page shows only its background;
// each colour it takes on the way is reported, so a white or grey flash before the page shows
// in the figures.
//
// With --colour RRGGBB it waits for that colour in the strip instead of the tile's (the store
// bench's content, the start page's primary button).
//
// Usage: kasbelo_paint_probe [--interval-ms N] [--timeout-ms N] [--min-pixels N] [--colour RRGGBB]
// Prints "ready" once connected, then, all times CLOCK_MONOTONIC ns:
//   "mapped <ns>"          once a page-sized window is viewable;
//   "centre <ns> <rrggbb>" each time the window's centre pixel changes colour (at most 32);
//   "background <ns>"      once the centre pixel is the page's background colour;
//   "painted <ns> <x> <y> <w> <h> <top> <bottom>" at the logo tile (window geometry, then the
//                          screen rows of the first and last row of the strip at least half of
//                          the colour, -1 when none), and exits 0;
// or "timeout" and exits 2. Exit 1 means a bad command line or no display.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>

namespace {

constexpr unsigned tile_red = 0x06, tile_green = 0x28, tile_blue = 0x1e;
constexpr int colour_tolerance = 4;
constexpr unsigned page_red = 0xfa, page_green = 0xfa, page_blue = 0xf3;
constexpr int max_centre_changes = 32;
// The strip looked at, relative to the window's centre line: the left part of the 76 px tile,
// where the logo picture leaves most of the tile's colour showing.
constexpr int strip_left = -48, strip_right = 8;
// A window smaller than this is a helper window, not a page.
constexpr int min_window_side = 200;

struct options {
  long interval_ms = 5;
  long timeout_ms = 30'000;
  long min_pixels = 800;  // about half of what the strip shows of the tile
  unsigned long colour = (tile_red << 16) | (tile_green << 8) | tile_blue;
};

struct display_closer {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using display_ptr = std::unique_ptr<Display, display_closer>;

struct image_destroyer {
  void operator()(XImage* i) const { XDestroyImage(i); }
};
using image_ptr = std::unique_ptr<XImage, image_destroyer>;

struct area {
  int x = 0, y = 0, width = 0, height = 0;
};

// A part of the screen read through shared memory when the server offers it (the pixels then
// do not travel through the socket on every poll), else with a plain XGetImage.
class screen_reader {
 public:
  explicit screen_reader(Display* display)
      : m_display(display), m_use_shm(XShmQueryExtension(display)) {}
  ~screen_reader() { release(); }
  screen_reader(const screen_reader&) = delete;
  screen_reader& operator=(const screen_reader&) = delete;

  // The pixels of `part` of the root window; null when they cannot be read.
  XImage* read(const area& part) {
    const Window root = DefaultRootWindow(m_display);
    if (!m_use_shm || !prepare(part.width, part.height)) {
      m_plain.reset(XGetImage(m_display, root, part.x, part.y, static_cast<unsigned>(part.width),
                              static_cast<unsigned>(part.height), AllPlanes, ZPixmap));
      return m_plain.get();
    }
    if (!XShmGetImage(m_display, root, m_shared.get(), part.x, part.y, AllPlanes)) return nullptr;
    return m_shared.get();
  }

 private:
  // A shared image of that size, made again when the size changes.
  bool prepare(int width, int height) {
    if (m_shared && m_shared->width == width && m_shared->height == height) return true;
    release();
    const int screen = DefaultScreen(m_display);
    m_shared.reset(XShmCreateImage(m_display, DefaultVisual(m_display, screen),
                                   static_cast<unsigned>(DefaultDepth(m_display, screen)), ZPixmap,
                                   nullptr, &m_segment, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height)));
    if (!m_shared) return fail();
    m_segment.shmid = shmget(
        IPC_PRIVATE, static_cast<std::size_t>(m_shared->bytes_per_line) * height, IPC_CREAT | 0600);
    if (m_segment.shmid < 0) return fail();
    m_segment.shmaddr = m_shared->data = static_cast<char*>(shmat(m_segment.shmid, nullptr, 0));
    // Marked for removal now: the segment goes away with the last process attached to it.
    shmctl(m_segment.shmid, IPC_RMID, nullptr);
    // shmat reports failure as the address (void*)-1.
    if (reinterpret_cast<std::intptr_t>(m_segment.shmaddr) == -1) {
      m_segment.shmaddr = m_shared->data = nullptr;
      return fail();
    }
    m_segment.readOnly = False;
    if (!XShmAttach(m_display, &m_segment)) return fail();
    XSync(m_display, False);
    m_attached = true;
    return true;
  }

  bool fail() {
    release();
    m_use_shm = false;
    return false;
  }

  void release() {
    if (m_attached) XShmDetach(m_display, &m_segment);
    m_attached = false;
    if (m_segment.shmaddr) shmdt(m_segment.shmaddr);
    m_segment = {};
    if (m_shared) {
      // Neither the pixels nor the segment record are Xlib's to free.
      m_shared->data = nullptr;
      m_shared->obdata = nullptr;
    }
    m_shared.reset();
  }

  Display* m_display;
  bool m_use_shm;
  bool m_attached = false;
  XShmSegmentInfo m_segment{};
  image_ptr m_shared;
  image_ptr m_plain;
};

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Windows come and go while a program starts: a vanished one must not end the probe.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

bool read_number(const char* text, long& out) {
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (errno || !end || *end || value <= 0) return false;
  out = value;
  return true;
}

bool read_colour(const char* text, unsigned long& out) {
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 16);
  if (errno || !end || *end || end - text != 6) return false;
  out = value;
  return true;
}

bool parse_options(int argc, char** argv, options& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--colour") {
      if (i + 1 >= argc || !read_colour(argv[++i], out.colour)) return false;
      continue;
    }
    long* target = name == "--interval-ms"  ? &out.interval_ms
                   : name == "--timeout-ms" ? &out.timeout_ms
                   : name == "--min-pixels" ? &out.min_pixels
                                            : nullptr;
    if (!target || i + 1 >= argc || !read_number(argv[++i], *target)) return false;
  }
  return true;
}

// The largest viewable child of the root window, in root coordinates (no window manager, so
// top-level windows are not reparented).
bool find_page_window(Display* display, Window root, area& out) {
  Window root_return = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root_return, &parent, &children, &count)) return false;
  long best = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
    if (attributes.map_state != IsViewable || attributes.width < min_window_side ||
        attributes.height < min_window_side) {
      continue;
    }
    const long size = long{attributes.width} * attributes.height;
    if (size > best) {
      best = size;
      out = {attributes.x, attributes.y, attributes.width, attributes.height};
    }
  }
  if (children) XFree(children);
  return best > 0;
}

int channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  const int shift = __builtin_ctzl(mask);
  const unsigned long value = (pixel & mask) >> shift;
  const unsigned long top = mask >> shift;
  return static_cast<int>(value * 255 / top);
}

bool near(int r, int g, int b, unsigned wr, unsigned wg, unsigned wb) {
  return std::abs(r - static_cast<int>(wr)) <= colour_tolerance &&
         std::abs(g - static_cast<int>(wg)) <= colour_tolerance &&
         std::abs(b - static_cast<int>(wb)) <= colour_tolerance;
}

bool is_colour(int r, int g, int b, unsigned long wanted) {
  return near(r, g, b, (wanted >> 16) & 0xff, (wanted >> 8) & 0xff, wanted & 0xff);
}

struct colour_count {
  long hits = 0;
  int top = -1, bottom = -1;  // first and last row at least half of the colour, -1 when none
};

// The colour of one pixel as 0xrrggbb.
unsigned long rgb_at(XImage* image, int x, int y) {
  const unsigned long p = XGetPixel(image, x, y);
  return (static_cast<unsigned long>(channel(p, image->red_mask)) << 16) |
         (static_cast<unsigned long>(channel(p, image->green_mask)) << 8) |
         static_cast<unsigned long>(channel(p, image->blue_mask));
}

colour_count count_pixels(XImage* image, unsigned long wanted) {
  const int red_shift = image->red_mask ? __builtin_ctzl(image->red_mask) : 0;
  const int green_shift = image->green_mask ? __builtin_ctzl(image->green_mask) : 0;
  const int blue_shift = image->blue_mask ? __builtin_ctzl(image->blue_mask) : 0;
  // 8-bit channels in 32-bit little-endian pixels (what Xvfb at depth 24 gives) are read in
  // place: XGetPixel per pixel would cost the measured programs a good part of a core.
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                      image->red_mask >> red_shift == 0xff &&
                      image->green_mask >> green_shift == 0xff &&
                      image->blue_mask >> blue_shift == 0xff;
  colour_count found;
  for (int y = 0; y < image->height; ++y) {
    long in_row = 0;
    const auto* row = reinterpret_cast<const unsigned char*>(image->data) +
                      static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
    for (int x = 0; x < image->width; ++x) {
      int r = 0, g = 0, b = 0;
      if (direct) {
        std::uint32_t p = 0;
        std::memcpy(&p, row + static_cast<std::ptrdiff_t>(x) * 4, sizeof p);
        r = static_cast<int>((p >> red_shift) & 0xff);
        g = static_cast<int>((p >> green_shift) & 0xff);
        b = static_cast<int>((p >> blue_shift) & 0xff);
      } else {
        const unsigned long p = XGetPixel(image, x, y);
        r = channel(p, image->red_mask);
        g = channel(p, image->green_mask);
        b = channel(p, image->blue_mask);
      }
      if (is_colour(r, g, b, wanted)) ++in_row;
    }
    found.hits += in_row;
    // A row mostly of the colour belongs to a block of it (a button, the store's content), not
    // to text drawn in it.
    if (in_row * 2 >= image->width) {
      if (found.top < 0) found.top = y;
      found.bottom = y;
    }
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  options opts;
  if (!parse_options(argc, argv, opts)) {
    std::fputs(
        "usage: kasbelo_paint_probe [--interval-ms N] [--timeout-ms N] [--min-pixels N] "
        "[--colour RRGGBB]\n",
        stderr);
    return 1;
  }
  display_ptr display(XOpenDisplay(nullptr));
  if (!display) {
    std::fputs("kasbelo_paint_probe: cannot open the display\n", stderr);
    return 1;
  }
  XSetErrorHandler(&ignore_x_errors);
  const Window root = DefaultRootWindow(display.get());
  const int screen_width = DisplayWidth(display.get(), DefaultScreen(display.get()));
  const int screen_height = DisplayHeight(display.get(), DefaultScreen(display.get()));
  std::printf("ready\n");
  std::fflush(stdout);

  // Windows being mapped, moved or resized are reported as events: the window list is read
  // again only then, so a poll is one image request.
  XSelectInput(display.get(), root, SubstructureNotifyMask);
  bool windows_changed = true;
  screen_reader reader(display.get());
  area window;
  bool have_window = false;
  bool mapped = false;
  bool background_seen = false;
  long centre_colour = -1;
  int centre_changes = 0;

  const std::int64_t deadline = now_ns() + std::int64_t{opts.timeout_ms} * 1'000'000;
  const timespec pause{opts.interval_ms / 1000, (opts.interval_ms % 1000) * 1'000'000};
  while (now_ns() < deadline) {
    while (XPending(display.get())) {
      XEvent event;
      XNextEvent(display.get(), &event);
      windows_changed = true;
    }
    if (windows_changed) {
      have_window = find_page_window(display.get(), root, window);
      windows_changed = false;
      if (have_window && !mapped) {
        mapped = true;
        std::printf("mapped %lld\n", static_cast<long long>(now_ns()));
        std::fflush(stdout);
      }
    }
    if (have_window) {
      // The strip around the window's centre line, clipped to the screen.
      const int centre = window.x + window.width / 2;
      const int left = std::max(0, centre + strip_left);
      const int right = std::min(screen_width, centre + strip_right);
      const int top = std::max(0, window.y);
      const int height = std::min(screen_height, window.y + window.height) - top;
      if (right > left && height > 0) {
        // The picture is the screen as the server had it when the request arrived.
        const std::int64_t seen = now_ns();
        XImage* strip = reader.read({left, top, right - left, height});
        if (strip) {
          const int cx = centre - left, cy = window.y + window.height / 5 - top;
          if (cx >= 0 && cx < strip->width && cy >= 0 && cy < strip->height) {
            const auto colour = static_cast<long>(rgb_at(strip, cx, cy));
            if (colour != centre_colour && centre_changes < max_centre_changes) {
              centre_colour = colour;
              ++centre_changes;
              std::printf("centre %lld %06lx\n", static_cast<long long>(seen), colour);
            }
            if (!background_seen &&
                near(static_cast<int>((colour >> 16) & 0xff),
                     static_cast<int>((colour >> 8) & 0xff), static_cast<int>(colour & 0xff),
                     page_red, page_green, page_blue)) {
              background_seen = true;
              std::printf("background %lld\n", static_cast<long long>(seen));
            }
            std::fflush(stdout);
          }
        }
        if (strip) {
          const colour_count found = count_pixels(strip, opts.colour);
          if (found.hits >= opts.min_pixels) {
            std::printf("painted %lld %d %d %d %d %d %d\n", static_cast<long long>(seen), window.x,
                        window.y, window.width, window.height, found.top < 0 ? -1 : top + found.top,
                        found.bottom < 0 ? -1 : top + found.bottom);
            return 0;
          }
        }
      }
    }
    nanosleep(&pause, nullptr);
  }
  std::printf("timeout\n");
  return 2;
}
