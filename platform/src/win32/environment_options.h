// SPDX-License-Identifier: MIT
// The options object CreateCoreWebView2EnvironmentWithOptions takes (the SDK's own needs
// WRL, which mingw-w64 lacks).
#pragma once

#include <string>

#include "com.h"

namespace platform::win32 {

// Holds the settings WebView2 reads back while it creates an environment: strings and one flag,
// each behind a getter and a setter. The string getters go through `give`, which hands out a fresh
// CoTaskMemAlloc copy that the caller must free; the setters go through `take`, which copies the
// text in, so neither side keeps a pointer to the other's memory. Reference counting comes from
// com_object, so an instance belongs on the heap.
class environment_options final : public com_object<ICoreWebView2EnvironmentOptions> {
 public:
  environment_options() = default;
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return give(m_arguments, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return take(m_arguments, value);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(m_language, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return take(m_language, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return give(m_target_version, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return take(m_target_version, value);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = m_single_sign_on;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    m_single_sign_on = allow;
    return S_OK;
  }

 private:
  static HRESULT give(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    // The terminator is copied too: "en" takes 3 characters, which is 6 bytes with Windows'
    // two-byte wchar_t.
    const auto bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
    return S_OK;
  }
  static HRESULT take(std::wstring& text, LPCWSTR value) {
    // A null pointer clears the setting, since a wstring cannot be assigned from null.
    text = value ? value : L"";
    return S_OK;
  }

  std::wstring m_arguments, m_language;
  // The browser version this SDK was made for (read from its headers at configure time).
  std::wstring m_target_version = KASBELO_WEBVIEW2_TARGET_VERSION;
  // Kept as a BOOL, so the getter returns exactly the value that was put.
  BOOL m_single_sign_on = FALSE;
};

}  // namespace platform::win32
