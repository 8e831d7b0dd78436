// SPDX-License-Identifier: MIT
// WebView2Loader.dll, carried inside the executable as a resource: written to a folder of
// ours and loaded at run time, never linked, so that a missing runtime (or a missing loader)
// is ours to report.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "platform/result.h"
#include "webview2_sdk.h"
#include "win32_handle.h"

namespace platform::win32 {

// The loader's entry points that the backend calls.
struct webview2_loader {
  unique_module module;
  decltype(&::CreateCoreWebView2EnvironmentWithOptions) create_environment = nullptr;
  decltype(&::GetAvailableCoreWebView2BrowserVersionString) browser_version = nullptr;
};

// The loader's bytes in the executable's resources (empty if it carries none).
std::span<const std::byte> embedded_webview2_loader();

// The loader's file name for these bytes: one name per content, so that a copy of another
// build never has to replace a file that a running copy has loaded.
std::wstring webview2_loader_file_name(std::span<const std::byte> dll);

// An installed loader: its path, and the file held open without write or delete sharing, so
// that what was checked is what gets loaded.
struct held_loader_file {
  std::filesystem::path path;
  unique_kernel_handle held;
};

// Makes `folder` hold `dll` under its own name (written only when absent or different; read
// again when a replace fails, as another copy may have just written it), removes what earlier
// runs left there (staged copies, other builds' loaders nobody has loaded) and returns it held.
result<held_loader_file> install_webview2_loader(const std::filesystem::path& folder,
                                                 std::span<const std::byte> dll);

// Installs the embedded loader into `folder` and loads it (its dependencies from the system
// folder only).
result<webview2_loader> load_webview2_loader(const std::filesystem::path& folder);

}  // namespace platform::win32
