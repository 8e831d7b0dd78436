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

struct recording_launcher : platform::launcher {
  std::vector<std::string> opened;
  platform::result<void> open(std::string_view target) override {
    opened.emplace_back(target);
    return {};
  }
};

bool any_contains(const std::vector<std::string>& texts, std::string_view part) {
  for (const auto& t : texts) {
    if (t.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(missing_runtime_dialog, shows_the_message_with_error_icon_and_returns_once_dismissed) {
  recording_launcher links;
  auto pressed = kasbelo::test::press_ok_when_shown(L"Error", 10s);
  platform::win32::show_missing_runtime_dialog(links);  // modal: returns only after OK
  const auto seen = pressed.get();
  ASSERT_EQ(seen.title, "Error") << "no dialog titled Error appeared";
  EXPECT_TRUE(any_contains(seen.child_texts, "Could not find the WebView2 Runtime."));
  EXPECT_TRUE(any_contains(seen.child_texts, "Microsoft's WebView2 download page"));
  EXPECT_TRUE(any_contains(seen.child_texts, "OK"));
  EXPECT_TRUE(seen.has_error_icon);
  EXPECT_TRUE(links.opened.empty());
}

TEST(missing_runtime_dialog, text_names_the_runtime_then_an_empty_line_then_the_link) {
  const std::wstring text = platform::win32::missing_runtime_text;
  EXPECT_EQ(text.rfind(L"Could not find the WebView2 Runtime.\n\n", 0), 0u);
  EXPECT_NE(
      text.find(std::wstring(L"<a href=\"") + platform::win32::webview2_download_page + L"\">"),
      std::wstring::npos);
  EXPECT_EQ(std::wstring(platform::win32::missing_runtime_title), L"Error");
}

TEST(missing_runtime_dialog, a_clicked_link_goes_to_the_launcher) {
  recording_launcher links;
  const auto reference = reinterpret_cast<LONG_PTR>(&links);
  const auto href = reinterpret_cast<LPARAM>(platform::win32::webview2_download_page);
  platform::win32::missing_runtime_dialog_events(nullptr, TDN_HYPERLINK_CLICKED, 0, href,
                                                 reference);
  platform::win32::missing_runtime_dialog_events(nullptr, TDN_BUTTON_CLICKED, IDOK, 0, reference);
  ASSERT_EQ(links.opened.size(), 1u);
  EXPECT_EQ(links.opened[0], "https://developer.microsoft.com/microsoft-edge/webview2/");
}

}  // namespace
