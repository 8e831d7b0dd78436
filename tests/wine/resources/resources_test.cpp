// SPDX-License-Identifier: MIT
// The executable's resources as Windows reads them back: the application icon, the version
// resource, the side-by-side manifest and the WebView2 loader it carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/default_icon.h"
#include "text.h"
#include "webview2_loader.h"
#include "win32.h"

namespace {

// Reads the running executable's own resources back through the Windows API and compares them with
// files and version numbers supplied by the build, then installs and loads the carried WebView2
// loader in a scratch folder. This helper gives the file side of those comparisons; a file that
// cannot be opened comes back as an empty vector, so callers check the size or compare with known
// content. The loader tests share a fixture that clears the folder around each test, and they let
// go of the handles an install returns before they read the files back.
std::vector<std::byte> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chars{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::byte> bytes(chars.size());
  std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

// GetModuleFileNameW returns the length without the terminating null, so the resize leaves exactly
// the path. The path has to be shorter than MAX_PATH characters.
std::wstring own_path() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

TEST(application_icon, loads_at_the_system_icon_size_with_the_png_pixels) {
  auto icon = platform::load_default_window_icon();
  ASSERT_TRUE(icon) << icon.failure().message;
  // Wine's SM_CXICON and SM_CYICON are 32, so the group's 32-pixel PNG is the one chosen.
  ASSERT_EQ(GetSystemMetrics(SM_CXICON), 32);
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  const auto expected = read_bytes(KASBELO_TEST_ICON_RGBA);
  // 32 x 32 pixels of 4 bytes make 4096 bytes. This check and the next one stop the test on a size
  // mismatch, which keeps the loop's index inside both arrays.
  ASSERT_EQ(expected.size(), 32u * 32u * 4u);
  ASSERT_EQ(icon->pixels.size(), expected.size());
  // Counting the differences gives one failure with a total, where a check per byte could print up
  // to 4096 of them.
  std::size_t differing = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    differing += icon->pixels[i] != std::to_integer<std::uint8_t>(expected[i]);
  }
  EXPECT_EQ(differing, 0u) << "RGBA bytes that differ from the PNG";
}

// One string of the version resource's only translation (language neutral, UTF-16).
std::string version_string(const std::vector<std::byte>& info, const wchar_t* name) {
  // The key joins the language and the code page as four hex digits each: 0000 and 04b0, which is
  // 1200 in decimal. These are the same two values the test below expects in the translation
  // entry.
  std::wstring key = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  // For a string value the length counts characters including the terminating null, hence the
  // length - 1 below; a length of 0 would wrap around there. The placeholder makes a missing
  // string fail its comparison with a readable text.
  if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return "<absent>";
  return platform::win32::to_utf8(
      std::wstring_view(static_cast<const wchar_t*>(value), length - 1));
}

TEST(version_resource, reads_back_the_project_version_and_the_product_name) {
  const auto path = own_path();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<std::byte> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

  // VerQueryValueW hands out pointers into info, not copies, so info must stay alive and unchanged
  // while fixed and translation are in use.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG takes the low word first. Version 1.2.3 gives ms = 0x00010002 and ls = 0x00030000,
  // the fourth part of the version being 0.
  const DWORD ms = MAKELONG(KASBELO_TEST_VERSION_MINOR, KASBELO_TEST_VERSION_MAJOR);
  const DWORD ls = MAKELONG(0, KASBELO_TEST_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, ls);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  EXPECT_EQ(fixed->dwProductVersionLS, ls);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // One entry is two 16-bit words, the language and then the code page, so 4 bytes mean a single
  // entry.
  ASSERT_EQ(length, 4u) << "exactly one translation entry";
  EXPECT_EQ(translation[0], 0x0000);
  EXPECT_EQ(translation[1], 1200);

  for (auto name : {L"CompanyName", L"ProductName", L"FileDescription"}) {
    EXPECT_EQ(version_string(info, name), "Kasbelo") << platform::win32::to_utf8(name);
  }
  EXPECT_EQ(version_string(info, L"FileVersion"), KASBELO_TEST_VERSION);
  EXPECT_EQ(version_string(info, L"ProductVersion"), KASBELO_TEST_VERSION);
}

TEST(side_by_side_manifest, asks_for_common_controls_6_and_per_monitor_dpi) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  const char* text = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  // Resource data carries no terminating null, so the length has to come from SizeofResource.
  const std::string manifest(text, SizeofResource(nullptr, found));
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
  EXPECT_NE(manifest.find(">PerMonitorV2"), std::string::npos);

  // The manifest is honoured: the process got the version 6 side-by-side assembly.
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_STANDARD_CLASSES};
  // Calling into the library also ensures that comctl32.dll is loaded. Otherwise GetModuleHandleW
  // below would return null, and the path read would be that of the executable itself.
  ASSERT_TRUE(InitCommonControlsEx(&classes));
  std::wstring module(MAX_PATH, L'\0');
  module.resize(GetModuleFileNameW(GetModuleHandleW(L"comctl32.dll"), module.data(), MAX_PATH));
  // The folder of a side-by-side DLL is named after the assembly, its key token and its version,
  // so the 6 at the end of this text tells it from the older copy in the system folder.
  EXPECT_NE(platform::win32::to_utf8(module).find("common-controls_6595b64144ccf1df_6."),
            std::string::npos)
      << platform::win32::to_utf8(module);
}

// The process id in the folder name keeps test programs running at the same time apart. SetUp
// removes what an earlier process with the same id may have left and does not create the folder,
// so a test that writes files there itself must create it first. TearDown ignores errors, so a
// file that cannot be removed does not throw.
class webview2_loader_file : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    m_folder =
        std::filesystem::path(temp) / ("kasbelo-loader-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(m_folder);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  std::filesystem::path m_folder;
};

TEST_F(webview2_loader_file, the_program_carries_the_sdk_loader) {
  const auto carried = platform::win32::embedded_webview2_loader();
  const auto sdk = read_bytes(KASBELO_TEST_WEBVIEW2_LOADER);
  // A wrong path would read as empty, and two empty ranges compare equal.
  ASSERT_FALSE(sdk.empty());
  EXPECT_TRUE(std::ranges::equal(carried, sdk));
}

TEST_F(webview2_loader_file, is_written_when_absent_kept_when_equal_and_replaced_when_different) {
  const auto dll = platform::win32::embedded_webview2_loader();
  auto written = platform::win32::install_webview2_loader(m_folder, dll);
  ASSERT_TRUE(written) << written.failure().message;
  // Released so that the steps below, which read, truncate and replace the file, do not run into
  // this test's own handle.
  written->held.reset();
  EXPECT_TRUE(std::ranges::equal(read_bytes(written->path), dll));

  {
    // An equal file is left alone: held open without write or delete sharing, it would
    // make any rewrite fail.
    auto held = platform::win32::adopt_file(CreateFileW(written->path.c_str(), GENERIC_READ,
                                                        FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    // The held handle closes at the end of this block; kept longer, it would refuse the write
    // access that the truncation below needs.
    auto again = platform::win32::install_webview2_loader(m_folder, dll);
    EXPECT_TRUE(again) << again.failure().message;
  }

  // A truncated copy (an interrupted earlier write, another version) is replaced.
  std::filesystem::resize_file(written->path, 1000);
  auto replaced = platform::win32::install_webview2_loader(m_folder, dll);
  ASSERT_TRUE(replaced) << replaced.failure().message;
  replaced->held.reset();
  EXPECT_TRUE(std::ranges::equal(read_bytes(replaced->path), dll));
  // Counts every entry in the folder: the loader alone makes 1, and a leftover beside it would
  // make 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 1)
      << "no staging file left behind";
}

// A copy of another build, started while this one runs with its loader loaded (held here as a
// loaded DLL is: no write or delete sharing), installs its own loader beside it.
TEST_F(webview2_loader_file, another_build_installs_beside_a_loader_in_use) {
  const auto dll = platform::win32::embedded_webview2_loader();
  auto running = platform::win32::install_webview2_loader(m_folder, dll);
  ASSERT_TRUE(running) << running.failure().message;
  std::vector<std::byte> newer(dll.begin(), dll.end());
  // Flips one bit of the last byte: the size stays the same and only the content differs, so a
  // comparison by size alone would take the two builds for equal.
  newer.back() ^= std::byte{1};
  auto second = platform::win32::install_webview2_loader(m_folder, newer);
  ASSERT_TRUE(second) << second.failure().message;
  // The first install's handle is still open here, so the second one must have chosen a path of
  // its own.
  EXPECT_NE(second->path, running->path);
  second->held.reset();
  running->held.reset();
  EXPECT_TRUE(std::ranges::equal(read_bytes(running->path), dll));
  EXPECT_TRUE(std::ranges::equal(read_bytes(second->path), newer));
}

// What earlier runs left goes (a staged copy, the old fixed name, another build's loader),
// except what a running copy still holds.
TEST_F(webview2_loader_file, removes_leftovers_but_not_a_loader_in_use) {
  // No install has run yet in this test, and opening a file for writing does not create its
  // folder.
  std::filesystem::create_directories(m_folder);
  const std::filesystem::path left[] = {m_folder / L"WebView2Loader.dll.4242.staged",
                                        m_folder / L"WebView2Loader.dll",
                                        m_folder / L"WebView2Loader-0123456789abcdef.dll"};
  const auto in_use = m_folder / L"WebView2Loader-fedcba9876543210.dll";
  // Each temporary stream closes at the end of its statement, so no handle of the test's own
  // protects these files from removal.
  for (const auto& path : left) std::ofstream(path) << "old";
  std::ofstream(in_use) << "running";
  // Without delete sharing, this file cannot be removed while held is open. The handle closes when
  // the test body ends, before TearDown clears the folder.
  auto held = platform::win32::adopt_file(CreateFileW(in_use.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                                      nullptr));
  ASSERT_TRUE(held);
  auto installed = platform::win32::install_webview2_loader(
      m_folder, platform::win32::embedded_webview2_loader());
  ASSERT_TRUE(installed) << installed.failure().message;
  std::vector<std::filesystem::path> present;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
    present.push_back(entry.path().filename());
  }
  // A directory is listed in no guaranteed order, so both lists are sorted before they are
  // compared. The installed name is taken from the result, which keeps the test independent of how
  // that name is formed.
  std::sort(present.begin(), present.end());
  std::vector<std::filesystem::path> expected = {installed->path.filename(), in_use.filename()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(present, expected);
}

TEST_F(webview2_loader_file, loads_with_both_entry_points) {
  // Nothing was installed beforehand, so the call has to manage with a folder that does not exist
  // yet.
  auto loader = platform::win32::load_webview2_loader(m_folder);
  ASSERT_TRUE(loader) << loader.failure().message;
  EXPECT_NE(loader->create_environment, nullptr);
  EXPECT_NE(loader->browser_version, nullptr);
}

}  // namespace
