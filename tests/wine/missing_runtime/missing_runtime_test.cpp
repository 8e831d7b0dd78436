// SPDX-License-Identifier: MIT
// The dialog shown when no WebView2 Runtime is installed.
#include "missing_runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_presser.h"
#include "platform/launcher.h"
#include "text.h"

namespace {

using namespace std::chrono_literals;

// Tests the missing-runtime dialog in three ways: shown for real and dismissed by a helper,
// composed as text only, and driven by notifications passed straight to its callback. The launcher
// here opens nothing: it copies each target into its own string, because a string_view need not
// outlive the call, and reports success. The tests read that list to tell whether a link was
// followed.
struct recording_launcher : platform::launcher {
  std::vector<std::string> opened;
  platform::result<void> open(std::string_view target) override {
    opened.emplace_back(target);
    return {};
  }
};

// Matches part of a text, so it does not matter how the dialog spreads title, hint and link label
// over its controls.
bool any_contains(const std::vector<std::string>& texts, std::string_view part) {
  for (const auto& t : texts) {
    if (t.find(part) != std::string::npos) return true;
  }
  return false;
}

const std::wstring program_title = platform::win32::to_utf16(platform::texts::program_name);

TEST(missing_runtime_dialog, shows_the_message_with_error_icon_and_returns_once_dismissed) {
  recording_launcher links;
  // Has to come before the dialog is shown: the next call blocks this thread until OK is pressed,
  // so the wait for the dialog must already be under way.
  auto pressed = kasbelo::test::press_ok_when_shown(program_title, 10s);
  platform::win32::show_missing_runtime_dialog(links);  // modal: returns only after OK
  const auto seen = pressed.get();
  ASSERT_EQ(seen.title, platform::texts::program_name) << "no dialog of the program's appeared";
  const auto words = platform::text_of(platform::fatal_failure::runtime_missing);
  EXPECT_TRUE(any_contains(seen.child_texts, words.title));
  EXPECT_TRUE(any_contains(seen.child_texts, words.hint));
  EXPECT_TRUE(any_contains(seen.child_texts, platform::texts::runtime_download_link));
  EXPECT_TRUE(seen.has_error_icon);
  EXPECT_TRUE(links.opened.empty());
}

TEST(missing_runtime_dialog, text_says_what_happened_then_what_to_do_then_the_link) {
  using platform::fatal_failure;
  const auto words = platform::text_of(fatal_failure::runtime_missing);
  const std::wstring text = platform::win32::fatal_dialog_text(fatal_failure::runtime_missing, "");
  EXPECT_EQ(text, platform::win32::to_utf16(std::string(words.title) + "\n" +
                                            std::string(words.hint) + "\n\n<a href=\"") +
                      platform::win32::webview2_download_page + L"\">" +
                      platform::win32::to_utf16(platform::texts::runtime_download_link) + L"</a>");
  // The other failures link nowhere; the folder ones name the folder.
  const std::wstring full =
      platform::win32::fatal_dialog_text(fatal_failure::profile_full, "D:\\profile");
  EXPECT_EQ(full.find(L"<a "), std::wstring::npos);
  EXPECT_NE(full.find(L"D:\\profile"), std::wstring::npos);
}

TEST(missing_runtime_dialog, a_clicked_link_goes_to_the_launcher) {
  recording_launcher links;
  // The callback receives its launcher as a plain integer, so links must stay alive across both
  // calls.
  const auto reference = reinterpret_cast<LONG_PTR>(&links);
  const auto href = reinterpret_cast<LPARAM>(platform::win32::webview2_download_page);
  platform::win32::missing_runtime_dialog_events(nullptr, TDN_HYPERLINK_CLICKED, 0, href,
                                                 reference);
  // Pressing OK must not reach the launcher; if it did, the count below would be 2.
  platform::win32::missing_runtime_dialog_events(nullptr, TDN_BUTTON_CLICKED, IDOK, 0, reference);
  ASSERT_EQ(links.opened.size(), 1u);
  EXPECT_EQ(links.opened[0], "https://developer.microsoft.com/microsoft-edge/webview2/");
}

}  // namespace
