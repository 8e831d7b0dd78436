// SPDX-License-Identifier: MIT
// WebView2Loader.dll, carried inside the executable as a resource: written to a folder of
// ours and loaded at run time, never linked, so that a missing runtime (or a missing loader)
// is ours to report.
#pragma once

#include <filesystem>
#include <span>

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

// Makes `folder`\WebView2Loader.dll hold exactly `dll` (written only when absent or
// different) and returns its path.
result<std::filesystem::path> install_webview2_loader(const std::filesystem::path& folder,
                                                      std::span<const std::byte> dll);

// Installs the embedded loader into `folder` and loads it.
result<webview2_loader> load_webview2_loader(const std::filesystem::path& folder);

}  // namespace platform::win32
