// SPDX-License-Identifier: MIT
// A page that starts downloads by itself: nothing of the user's is replaced, nothing lands
// outside the downloads folder, names are made safe and a broken download leaves nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "app_under_test.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Name -> content of every entry of a folder, hidden ones included.
std::map<std::string, std::string> contents_of(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code failed;
  for (const auto& entry : fs::directory_iterator(folder, failed)) {
    out[entry.path().filename().string()] =
        entry.is_regular_file() ? read_file(entry.path().string()) : "<folder>";
  }
  return out;
}

class download_window_test : public private_network_test {
 protected:
  std::unique_ptr<app_under_test> start(const std::string& mode) {
    return start_in_private_network(FIXTURE_DIR "/download_server.py", mode,
                                    "tests/gui/downloads/kasbelo_downloads_fixture");
  }
};

TEST_F(download_window_test, a_page_cannot_replace_hide_or_misplace_files) {
  const fs::path home = m_home.path();
  const fs::path downloads = home / "Downloads";
  fs::create_directories(downloads);
  write_file((downloads / "important.txt").string(), "the merchant's own");

  auto app = start("all");
  const Window w = app->main_window();
  ASSERT_NE(w, 0u);
  const rect r = s_x->geometry_of(w);
  ASSERT_TRUE(eventually(
      [&] {
        return is_near(s_x->pixel_at(r.x + 40, r.y + 40), {0x88, 0x44, 0xaa}, 6);
      },
      30s));
  s_x->click_at(r.x + r.width / 2, r.y + r.height / 2);

  const std::map<std::string, std::string> expected_fixed{
      {"important.txt", "the merchant's own"},
      {"important (1).txt", "from the page"},
      {"profile", "hidden"},
      {"evil.sh", "climbing"},
  };
  std::map<std::string, std::string> seen;
  const bool settled = eventually(
      [&] {
        seen = contents_of(downloads);
        if (seen.size() != expected_fixed.size() + 2) return false;
        for (const auto& [name, content] : expected_fixed) {
          auto it = seen.find(name);
          if (it == seen.end() || it->second != content) return false;
        }
        // Two downloads of one name, at the same moment: both kept, whichever came first.
        std::set<std::string> reports{seen["report.csv"], seen["report (1).csv"]};
        return reports == std::set<std::string>{"report a", "report b"};
      },
      30s);
  std::string listing;
  for (const auto& [name, content] : seen) listing += name + " = " + content.substr(0, 40) + "\n";
  EXPECT_TRUE(settled) << "the downloads folder holds:\n"
                       << listing << "stderr:\n"
                       << app->process().stderr_text();

  // Nothing outside the folder, no partial file of the broken download, no temporary file.
  EXPECT_EQ(seen.count("broken.bin"), 0u) << listing;
  EXPECT_FALSE(fs::exists(home / "evil.sh"));
  EXPECT_FALSE(fs::exists(home.parent_path() / "evil.sh"));
  EXPECT_FALSE(fs::exists(home / ".profile"));
  EXPECT_TRUE(app->process().is_running());
}

TEST_F(download_window_test, the_users_own_downloads_folder_is_made_when_missing) {
  const std::string folder =
      m_home.path() + "/\xd8\xaa\xd9\x86\xd8\xb2\xd9\x8a\xd9\x84\xd8\xa7\xd8\xaa";
  write_file(m_home.path() + "/config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + folder + "\"\n");
  auto app = start("one");
  ASSERT_NE(app->main_window(), 0u);
  EXPECT_TRUE(eventually([&] { return contents_of(folder).count("report.csv") == 1; }, 30s))
      << app->process().stderr_text();
  EXPECT_FALSE(fs::exists(m_home.path() + "/Downloads"));
}

}  // namespace
}  // namespace kasbelo::testing
