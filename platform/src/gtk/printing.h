// SPDX-License-Identifier: MIT
// Printing from a web view: the page's own print() (WebKit's "print" signal), Ctrl+P and the
// page menu's "print". The store's receipts print straight to the printer the merchant chose
// for them (print_policy.h); everything else shows the print dialog, never without end, and a
// close request goes through a dialog that shows.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "common/print_choices.h"
#include "common/print_policy.h"
#include "platform/app.h"

namespace platform::gtk {

// What every view shares: the printers chosen per store origin (a file of the profile) and the
// pace of direct prints. Made, it connects to the system bus and holds that connection for the
// program's life: GTK's print system makes and drops its backends at every listing of the
// printers (each direct print, each printer check), and they share GLib's one system bus
// connection, which lives only while someone holds it. A backend that makes it does so with a
// cancellable that it cancels when its listing ends; a connection cut that way fails for every
// part still waiting on it, and GTK warns that it could not reach the colour manager.
class print_keeper {
 public:
  explicit print_keeper(std::string file);
  detail::print_choices& choices() { return m_choices; }
  detail::direct_print_pace& pace() { return m_pace; }

 private:
  detail::print_choices m_choices;
  detail::direct_print_pace m_pace;
};

// Takes the prints of `view`, shown in `window`. `may_print_directly` says which pages are the
// store's (allow); none when it is empty.
void take_printing(GtkWindow* window, WebKitWebView* view, print_keeper* keeper,
                   print_hook may_print_directly);

// The print dialog that shows over `window`, if any. While it shows, the page that asked waits for
// it and does not answer: that is no hang.
GtkWidget* print_dialog_over(GtkWindow* window);

// The merchant asked to print the page of `view` (Ctrl+P, the page menu): the dialog, filled in
// with the store's chosen printer when there is one.
void print_with_dialog(WebKitWebView* view);

}  // namespace platform::gtk
