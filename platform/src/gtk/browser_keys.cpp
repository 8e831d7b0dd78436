// SPDX-License-Identifier: MIT
#include "browser_keys.h"

#include <gdk/gdkkeysyms.h>

#include <array>
#include <vector>

#include "common/browser_keys.h"
#include "find_bar.h"
#include "gtk_ptr.h"
#include "printing.h"

namespace platform::gtk {

namespace {

// Must stay in ascending order: next_zoom_level takes the first match from either end, and the
// first and last entries are the limits it stops at.
constexpr std::array zoom_steps{0.3, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0,
                                1.1, 1.25, 1.5,  1.75, 2.0, 2.5, 3.0};

bool is_fullscreen(GtkWindow* window) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  // The GDK window is null until the widget is realized, which counts as not full screen. Asking
  // GDK instead of keeping a flag also catches changes made by the window manager.
  return native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN);
}

// GDK adds the virtual Meta to Alt on keymaps that put both on Mod1 (Xvfb's, many desktops'):
// Meta and Hyper never take part, so Alt+Left is Alt+Left there too.
guint modifiers_of(const GdkEventKey& key) {
  return key.state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
}

}  // namespace

bool handle_history_key(WebKitWebView* view, const GdkEventKey& key) {
  // An exact match, so Ctrl+Alt+Left or Shift+Alt+Left is left alone, while Caps Lock and Num
  // Lock, already masked out, do not get in the way.
  if (modifiers_of(key) != GDK_MOD1_MASK) return false;
  if (key.keyval == GDK_KEY_Left || key.keyval == GDK_KEY_KP_Left) {
    webkit_web_view_go_back(view);
    return true;
  }
  if (key.keyval == GDK_KEY_Right || key.keyval == GDK_KEY_KP_Right) {
    webkit_web_view_go_forward(view);
    return true;
  }
  return false;
}

bool is_reload_key(const GdkEventKey& key) {
  // Shift is dropped here and the symbol lowered below, so Ctrl+Shift+R and Ctrl+R with Caps Lock
  // on both count as reload keys.
  const guint mods = modifiers_of(key) & ~GDK_SHIFT_MASK;
  const guint k = gdk_keyval_to_lower(key.keyval);
  return ((mods == 0 || mods == GDK_CONTROL_MASK) && k == GDK_KEY_F5) ||
         (mods == GDK_CONTROL_MASK && k == GDK_KEY_r);
}

// The level need not be one of the steps: 0.7 goes up to 0.75 and down to 0.67. At or beyond a
// limit the answer is that limit, so 3.0 going up stays 3.0.
double next_zoom_level(double level, bool is_up) {
  // Absorbs rounding in the level read back: at 1.0999999, going up must give 1.25, not 1.1 again.
  constexpr double slack = 0.001;
  if (is_up) {
    for (double step : zoom_steps) {
      if (step > level + slack) return step;
    }
    return zoom_steps.back();
  }
  for (auto it = zoom_steps.rbegin(); it != zoom_steps.rend(); ++it) {
    if (*it < level - slack) return *it;
  }
  return zoom_steps.front();
}

bool handle_browser_key(GtkWindow* window, WebKitWebView* view, find_bar& finder, bool zoom_keys,
                        const GdkEventKey& key) {
  // Every symbol of the pressed key, in every group of the keymap, for the layout-free match.
  std::vector<detail::key_symbol> symbols;
  GdkKeymapKey* entries = nullptr;
  guint* keyvals = nullptr;
  gint count = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(GTK_WIDGET(window)));
  // If the lookup finds nothing, `symbols` stays empty and the match has only `key.keyval` to go
  // on.
  if (gdk_keymap_get_entries_for_keycode(keymap, key.hardware_keycode, &entries, &keyvals,
                                         &count)) {
    // GDK hands both arrays to the caller to free; the owners do so at the end of this block,
    // after the values are copied into `symbols`.
    const detail::unique_pointer<GdkKeymapKey, g_free> entries_owner(entries);
    const detail::unique_pointer<guint, g_free> keyvals_owner(keyvals);
    for (gint i = 0; i < count; ++i) {
      symbols.push_back({keyvals[i], entries[i].group, entries[i].level});
    }
  }
  const guint mods = modifiers_of(key);
  const detail::key_modifiers held{(mods & GDK_SHIFT_MASK) != 0, (mods & GDK_CONTROL_MASK) != 0,
                                   (mods & GDK_MOD1_MASK) != 0, (mods & GDK_SUPER_MASK) != 0};
  // Only `none` reports the key as unhandled. The other cases break to the final return, so
  // zooming in at 3.0 still consumes the key though the level stays put.
  switch (detail::browser_key_of(detail::shortcut_symbol(key.keyval, symbols), held, zoom_keys)) {
    case detail::browser_key::none:
      return false;
    case detail::browser_key::reload:
      webkit_web_view_reload(view);
      break;
    case detail::browser_key::reload_past_cache:
      webkit_web_view_reload_bypass_cache(view);
      break;
    case detail::browser_key::zoom_in:
      webkit_web_view_set_zoom_level(view,
                                     next_zoom_level(webkit_web_view_get_zoom_level(view), true));
      break;
    case detail::browser_key::zoom_out:
      webkit_web_view_set_zoom_level(view,
                                     next_zoom_level(webkit_web_view_get_zoom_level(view), false));
      break;
    case detail::browser_key::zoom_reset:
      webkit_web_view_set_zoom_level(view, 1.0);
      break;
    case detail::browser_key::find:
      finder.open();
      break;
    case detail::browser_key::full_screen:
      if (is_fullscreen(window)) {
        gtk_window_unfullscreen(window);
      } else {
        gtk_window_fullscreen(window);
      }
      break;
    case detail::browser_key::print:
      print_with_dialog(view);
      break;
  }
  return true;
}

}  // namespace platform::gtk
