// SPDX-License-Identifier: MIT
// The fixture of the store round trip's tests: a stand-in for the hosted store over TLS
// (fake_store.py), in a private network and mount namespace where the store host resolves to it
// and a test authority is trusted, and runs of the real program inside that namespace, in an X
// session of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_under_test.h"

namespace kasbelo::testing {

// Where the store host resolves inside the test's namespace.
inline constexpr std::string_view store_address = "10.254.0.1";

// The fake store's page colours and the bars' ink.
inline constexpr rgb ink{0x12, 0x32, 0x27}, white{0xff, 0xff, 0xff}, purple{0x88, 0x44, 0xaa};
inline constexpr rgb granted{0x22, 0xaa, 0x44}, refused{0xcc, 0x22, 0x22};

class tls_store_test : public ::testing::Test {
 protected:
  // Makes a test authority and the store's certificate, then the namespace; skips without root
  // or without leave to make namespaces.
  void SetUp() override;

  // `argv` run inside the test's network and mount namespace.
  std::vector<std::string> in_namespace(std::vector<std::string> argv) const;

  // Starts the store (fake_store.py) showing `page` (one of its PAGES) at its start URL.
  void start_store(const std::string& page = "store");

  // A run of the program with its profile in `home` (the test's own by default).
  std::unique_ptr<app_under_test> start_app(const std::string& home = {});

  // Starts the store showing `page` and the program on it; returns once the store's purple shows
  // in the main window (top left). Sets m_app, m_window and m_frame.
  void open_store_page(const std::string& page);

  // Keys, clicks and text as the merchant makes them (xdotool). A right click returns once the
  // context menu is up (whether it came within 10 s): keys sent before it would reach the page.
  void press(const std::string& keys);
  bool right_click_at(int x, int y);
  void type(const std::string& text);
  // Whether a dialog of the program over `main` is up and has the keyboard: keys sent as soon as
  // it is mapped could still reach the window under it.
  bool dialog_has_the_keys(Window main);

  // The first column in [left, right) holding a run of at least `run` pixels near `colour`
  // between `top` and `bottom`, or -1.
  int find_column(int left, int right, int top, int bottom, rgb colour, int run, int step = 3);

  // The middles of the runs of at least `run` pixels near `colour` in column `x`.
  std::vector<int> run_middles(int x, int top, int bottom, rgb colour, int run);

  // The filled "Allow" button of a question bar at the top of the window: its left column, or -1.
  int allow_button_x(const rect& r);

  // The middle of the filled retry button of an offline page or notice, if one shows.
  std::optional<std::pair<int, int>> retry_button(const rect& r);

  // The middle of the "remember" box of a question bar, left of the "Deny" button whose right
  // edge is `deny`, on the row at `y`; -1 when none shows.
  int remember_box_x(int deny, int y);

  // The download bar's white buttons sit at its left end: its close button, then the button of
  // the download (Cancel, Try again). The middle of the second one, if it shows.
  std::optional<std::pair<int, int>> download_bar_button(const rect& r);

  // How many files in `folder` have names that start with `prefix`.
  static std::size_t files_named(const std::string& folder, std::string_view prefix);

  // How many times the store was asked for its start URL.
  std::size_t start_url_requests() const;

  // Whether the window at `r` shows `colour` at (`dx`, `dy`) of its own.
  bool shows(const rect& r, int dx, int dy, rgb colour);

  // The store's log: one line per request it was asked.
  std::string store_log() const { return m_certs.path() + "/store.log"; }

  std::unique_ptr<x_session> m_x = std::make_unique<x_session>(1600, 1000);
  temp_dir m_home, m_certs;
  std::unique_ptr<child_process> m_namespace;
  std::unique_ptr<child_process> m_store;
  std::unique_ptr<app_under_test> m_app;  // the program on a store page (open_store_page)
  Window m_window = 0;
  rect m_frame;
};

}  // namespace kasbelo::testing
