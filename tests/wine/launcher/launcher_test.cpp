// SPDX-License-Identifier: MIT
// The external opener on Windows: link routing names what goes out, and ShellExecuteExW hands
// web and mail links to the user's default handlers. Under Wine those are the Browsers and Mailers
// of HKCU\Software\Wine\WineBrowser, pointed here at a recorder script.
#include "platform/launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dialog_presser.h"
#include "link_routing.h"
#include "recorded_lines.h"
#include "url/url.h"
#include "win32.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> recorded() {
  return kasbelo::testing::recorded_lines(KASBELO_TEST_RECORD_FILE);
}

std::vector<std::string> wait_for_records(std::size_t count) {
  return kasbelo::testing::wait_for_recorded_lines(KASBELO_TEST_RECORD_FILE, count);
}

url::url parse(std::string_view text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return *parsed;
}

// What the backend does with a refused link: hands over the text link routing names, if any.
void open_external(std::string_view text, platform::launcher& launcher) {
  if (auto target = kasbelo::external_target(parse(text))) (void)launcher.open(*target);
}

class external_opener : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring recorder = L"" KASBELO_TEST_RECORDER;
    for (const wchar_t* list : {L"Browsers", L"Mailers"}) {
      RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", list, REG_SZ,
                      recorder.c_str(),
                      static_cast<DWORD>((recorder.size() + 1) * sizeof(wchar_t)));
    }
  }
  void SetUp() override { std::filesystem::remove(KASBELO_TEST_RECORD_FILE); }
};

TEST_F(external_opener, hands_https_and_mailto_to_their_handlers_and_files_to_none) {
  auto& launcher = platform::system_launcher();
  open_external("https://wa.me/213555?text=hello#top", launcher);
  open_external("file:///C:/Windows/win.ini", launcher);
  open_external("mailto:shop@kasbelo.dz?subject=order", launcher);
  // Two independent hand-offs: they may arrive in either order.
  auto lines = wait_for_records(2);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"https://wa.me/213555?text=hello#top",
                                             "mailto:shop@kasbelo.dz?subject=order"}));
  // The file URL was handed to nobody: nothing more arrives.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(recorded().size(), 2u);
}

TEST_F(external_opener, a_scheme_without_handler_fails_without_a_box_of_the_shells) {
  auto& launcher = platform::system_launcher();
  // SEE_MASK_FLAG_NO_UI: the failure comes back to the caller, who tells the merchant in the
  // program's words; the shell shows no box of its own.
  auto shown = kasbelo::test::press_ok_when_shown(L"", 3s);
  auto result = launcher.open("kasbelo-test-unregistered:abc");
  ASSERT_FALSE(result);
  EXPECT_NE(result.failure().message.find("kasbelo-test-unregistered:abc"), std::string::npos);
  EXPECT_TRUE(shown.get().title.empty()) << "the shell showed a box";
  // The opener drops the failure; the next link goes through as usual.
  open_external("kasbelo-test-unregistered:abc", launcher);
  open_external("https://t.me/kasbelo", launcher);
  const auto lines = wait_for_records(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "https://t.me/kasbelo");
}

}  // namespace
