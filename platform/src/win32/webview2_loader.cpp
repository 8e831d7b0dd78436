// SPDX-License-Identifier: MIT
#include "webview2_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "text.h"

namespace platform::win32 {

namespace {

constexpr wchar_t loader_resource[] = L"KASBELO_WEBVIEW2_LOADER";
constexpr wchar_t loader_stem[] = L"WebView2Loader";
constexpr wchar_t staged_suffix[] = L".staged";

// The bytes of an open file, or nothing when it cannot be read.
std::vector<std::byte> read_all(HANDLE file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart > (64 << 20)) return {};
  std::vector<std::byte> bytes(static_cast<std::size_t>(size.QuadPart));
  DWORD read = 0;
  if (!bytes.empty() &&
      (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
       read != bytes.size())) {
    return {};
  }
  return bytes;
}

// `path` opened for reading with no write or delete sharing: while it is held, nobody changes
// or replaces what was read.
unique_kernel_handle hold(const std::filesystem::path& path) {
  return adopt_file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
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

// Files of earlier runs: half-written copies, and loaders of other builds. A loader another
// copy has loaded cannot be deleted and stays.
void remove_leftovers(const std::filesystem::path& folder, const std::filesystem::path& keep) {
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
    const std::wstring name = entry.path().filename().native();
    if (entry.path() == keep || !name.starts_with(loader_stem)) continue;
    DeleteFileW(entry.path().c_str());
  }
}

// Moves a fresh copy of `dll` over `target` (a staged file beside it, so that nobody ever
// sees half a file).
result<void> replace_with(const std::filesystem::path& target, std::span<const std::byte> dll) {
  auto staged = target;
  staged += L"." + std::to_wstring(GetCurrentProcessId()) + staged_suffix;
  if (auto written = write_file(staged, dll); !written) return written.failure();
  if (!MoveFileExW(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    auto why = describe_last_error();
    DeleteFileW(staged.c_str());
    return error{"cannot replace " + to_utf8(target.native()) + ": " + why};
  }
  return {};
}

}  // namespace

std::wstring webview2_loader_file_name(std::span<const std::byte> dll) {
  // FNV-1a: a name per content, not a secret; the bytes are compared before any load.
  std::uint64_t hash = 14695981039346656037ull;
  for (std::byte b : dll) {
    hash ^= static_cast<std::uint8_t>(b);
    hash *= 1099511628211ull;
  }
  wchar_t name[64];
  std::swprintf(name, 64, L"%ls-%016llx.dll", loader_stem, static_cast<unsigned long long>(hash));
  return name;
}

std::span<const std::byte> embedded_webview2_loader() {
  HRSRC found = FindResourceW(nullptr, loader_resource, MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return {};
  return {static_cast<const std::byte*>(bytes), SizeofResource(nullptr, found)};
}

result<held_loader_file> install_webview2_loader(const std::filesystem::path& folder,
                                                 std::span<const std::byte> dll) {
  std::error_code failed;
  std::filesystem::create_directories(folder, failed);
  if (failed) {
    return error{"cannot create the folder " + to_utf8(folder.native()) + ": " + failed.message()};
  }
  held_loader_file out;
  out.path = folder / webview2_loader_file_name(dll);
  remove_leftovers(folder, out.path);
  // Another copy may be writing the same file: when our replace fails, read again what it put.
  std::optional<error> last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    out.held = hold(out.path);
    if (out.held && std::ranges::equal(read_all(out.held.get()), dll)) return out;
    out.held.reset();
    auto replaced = replace_with(out.path, dll);
    if (!replaced) {
      last = replaced.failure();
      Sleep(50);
    }
  }
  return last ? *last : error{"cannot install " + to_utf8(out.path.native())};
}

result<webview2_loader> load_webview2_loader(const std::filesystem::path& folder) {
  const auto dll = embedded_webview2_loader();
  if (dll.empty()) return error{"the program carries no WebView2 loader"};
  auto file = install_webview2_loader(folder, dll);
  if (!file) return file.failure();

  webview2_loader loader;
  // Its own dependencies from the system folder only; never the program's folder.
  loader.module.reset(
      LoadLibraryExW(file->path.c_str(), nullptr,
                     LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  file->held.reset();
  if (!loader.module) {
    return error{"cannot load " + to_utf8(file->path.native()) + ": " + describe_last_error()};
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
