// SPDX-License-Identifier: MIT
#include "webview2_loader.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "text.h"

namespace platform::win32 {

namespace {

constexpr wchar_t loader_resource[] = L"KASBELO_WEBVIEW2_LOADER";
constexpr wchar_t loader_file[] = L"WebView2Loader.dll";

// The file's bytes, or nothing when it cannot be read (then it is written anew).
std::vector<std::byte> read_file(const std::filesystem::path& path) {
  auto file =
      adopt_file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > (64 << 20)) return {};
  std::vector<std::byte> bytes(static_cast<std::size_t>(size.QuadPart));
  DWORD read = 0;
  if (!bytes.empty() &&
      (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
       read != bytes.size())) {
    return {};
  }
  return bytes;
}

result<void> write_file(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  auto file = adopt_file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return error{"cannot create " + to_utf8(path.native()) + ": " + describe_last_error()};
  DWORD written = 0;
  if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    return error{"cannot write " + to_utf8(path.native()) + ": " + describe_last_error()};
  }
  return {};
}

}  // namespace

std::span<const std::byte> embedded_webview2_loader() {
  HRSRC found = FindResourceW(nullptr, loader_resource, MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return {};
  return {static_cast<const std::byte*>(bytes), SizeofResource(nullptr, found)};
}

result<std::filesystem::path> install_webview2_loader(const std::filesystem::path& folder,
                                                      std::span<const std::byte> dll) {
  const auto target = folder / loader_file;
  const auto present = read_file(target);
  if (std::ranges::equal(present, dll)) return target;

  std::error_code failed;
  std::filesystem::create_directories(folder, failed);
  if (failed) {
    return error{"cannot create the folder " + to_utf8(folder.native()) + ": " + failed.message()};
  }
  // Written beside and moved over, so another copy never sees half a file.
  auto staged =
      folder / (std::wstring(loader_file) + L"." + std::to_wstring(GetCurrentProcessId()));
  if (auto written = write_file(staged, dll); !written) return written.failure();
  if (!MoveFileExW(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    auto why = describe_last_error();
    DeleteFileW(staged.c_str());
    return error{"cannot replace " + to_utf8(target.native()) + ": " + why};
  }
  return target;
}

result<webview2_loader> load_webview2_loader(const std::filesystem::path& folder) {
  const auto dll = embedded_webview2_loader();
  if (dll.empty()) return error{"the program carries no WebView2 loader"};
  auto path = install_webview2_loader(folder, dll);
  if (!path) return path.failure();

  webview2_loader loader;
  loader.module.reset(LoadLibraryW(path->c_str()));
  if (!loader.module) {
    return error{"cannot load " + to_utf8(path->native()) + ": " + describe_last_error()};
  }
  // GetProcAddress answers with a generic function pointer; the header gives the real type.
  loader.create_environment =
      reinterpret_cast<decltype(loader.create_environment)>(reinterpret_cast<void*>(
          GetProcAddress(loader.module.get(), "CreateCoreWebView2EnvironmentWithOptions")));
  loader.browser_version =
      reinterpret_cast<decltype(loader.browser_version)>(reinterpret_cast<void*>(
          GetProcAddress(loader.module.get(), "GetAvailableCoreWebView2BrowserVersionString")));
  if (!loader.create_environment || !loader.browser_version) {
    return error{"the WebView2 loader lacks its entry points: " + describe_last_error()};
  }
  return loader;
}

}  // namespace platform::win32
