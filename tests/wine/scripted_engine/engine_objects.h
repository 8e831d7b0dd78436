// SPDX-License-Identifier: MIT
// WebView2's event arguments, deferrals, requests, responses, headers and settings as plain
// objects that remember what the program did to them: the scripted engine hands them to the
// program, and the event and settings tests hand them to the adapters directly.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com.h"

namespace kasbelo::engine {

using platform::win32::com_object;
using platform::win32::com_ptr;
using platform::win32::make_com;

// Engine objects alive now (each object below counts itself while it exists).
long live_objects();

// Counts an object in live_objects() for as long as it exists.
class counted {
 public:
  counted();
  counted(const counted&);
  counted& operator=(const counted&) = default;
  ~counted();
};

// A copy of `text` in CoTaskMemAlloc memory, as WebView2 hands out strings.
HRESULT give_string(const std::wstring& text, LPWSTR* out);

// Lower-case hex SHA-256 of `bytes` (the system's BCrypt).
std::string sha256_hex(std::span<const unsigned char> bytes);

using header_list = std::vector<std::pair<std::wstring, std::wstring>>;

class navigation_starting_args final : public com_object<ICoreWebView2NavigationStartingEventArgs>,
                                       counted {
 public:
  navigation_starting_args(std::wstring uri, bool user, UINT64 id = 1)
      : m_uri(std::move(uri)), m_user(user), m_id(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(m_uri, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** out) override;
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;
  BOOL cancel = FALSE;
  int cancel_calls = 0;
  // A hop of a redirect: the same navigation id, a new URI.
  bool redirected = false;

 private:
  std::wstring m_uri;
  bool m_user;
  UINT64 m_id;
};

class navigation_completed_args final
    : public com_object<ICoreWebView2NavigationCompletedEventArgs>,
      counted {
 public:
  navigation_completed_args(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : m_success(success), m_status(status), m_id(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

 private:
  bool m_success;
  COREWEBVIEW2_WEB_ERROR_STATUS m_status;
  UINT64 m_id;
};

class content_loading_args final : public com_object<ICoreWebView2ContentLoadingEventArgs>,
                                   counted {
 public:
  explicit content_loading_args(UINT64 id, bool error_page = false)
      : m_id(id), m_error_page(error_page) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override;

 private:
  UINT64 m_id;
  bool m_error_page;
};

class source_changed_args final : public com_object<ICoreWebView2SourceChangedEventArgs>, counted {
 public:
  explicit source_changed_args(bool new_document) : m_new_document(new_document) {}
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override;

 private:
  bool m_new_document;
};

// A frame of a failed process, as ProcessFailedEventArgs2's FrameInfosForFailedProcess gives it.
struct failed_frame {
  std::wstring name, source;
};

// What ProcessFailedEventArgs2 adds to the kind: why, the exit code, which process and frames.
struct process_failure {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
  int exit_code = 1;
  std::wstring description;
  std::vector<failed_frame> frames;
};

class process_failed_args final : public com_object<ICoreWebView2ProcessFailedEventArgs2>, counted {
 public:
  explicit process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND kind) { m_failure.kind = kind; }
  explicit process_failed_args(process_failure failure) : m_failure(std::move(failure)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) override;
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* code) override;
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* description) override;
  HRESULT STDMETHODCALLTYPE
  get_FrameInfosForFailedProcess(ICoreWebView2FrameInfoCollection** frames) override;

 private:
  process_failure m_failure;
};

// Counts its completions; `on_complete` (if any) runs on the first one.
class deferral final : public com_object<ICoreWebView2Deferral>, counted {
 public:
  deferral() = default;
  explicit deferral(std::function<void()> on_complete) : m_on_complete(std::move(on_complete)) {}
  HRESULT STDMETHODCALLTYPE Complete() override;
  int completions = 0;

 private:
  std::function<void()> m_on_complete;
};

// What window.open asked for.
struct requested_features {
  bool has_position = true, has_size = true;
  UINT32 left = 10, top = 20, width = 800, height = 600;
};

class window_features final : public com_object<ICoreWebView2WindowFeatures>, counted {
 public:
  explicit window_features(requested_features features = {}) : m_features(features) {}
  HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* v) override;
  HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* v) override;
  HRESULT STDMETHODCALLTYPE get_Left(UINT32* v) override;
  HRESULT STDMETHODCALLTYPE get_Top(UINT32* v) override;
  HRESULT STDMETHODCALLTYPE get_Height(UINT32* v) override;
  HRESULT STDMETHODCALLTYPE get_Width(UINT32* v) override;
  HRESULT STDMETHODCALLTYPE get_ShouldDisplayMenuBar(BOOL* v) override;
  HRESULT STDMETHODCALLTYPE get_ShouldDisplayStatus(BOOL* v) override;
  HRESULT STDMETHODCALLTYPE get_ShouldDisplayToolbar(BOOL* v) override;
  HRESULT STDMETHODCALLTYPE get_ShouldDisplayScrollBars(BOOL* v) override;

 private:
  requested_features m_features;
};

class new_window_args final : public com_object<ICoreWebView2NewWindowRequestedEventArgs>, counted {
 public:
  new_window_args(std::wstring uri, bool user, com_ptr<deferral> held = make_com<deferral>())
      : taken(std::move(held)), m_uri(std::move(uri)), m_user(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(m_uri, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override;
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** view) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override;
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** out) override;
  com_ptr<deferral> taken;
  HRESULT deferral_result = S_OK;  // a failure here: GetDeferral gives none
  int deferrals_given = 0;
  BOOL handled = FALSE;
  int handled_calls = 0;
  com_ptr<ICoreWebView2> new_window;

 private:
  std::wstring m_uri;
  bool m_user;
};

class request_headers final : public com_object<ICoreWebView2HttpRequestHeaders>, counted {
 public:
  explicit request_headers(header_list headers) : m_headers(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR,
                                       ICoreWebView2HttpHeadersCollectionIterator**) override;
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override;
  HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR, LPCWSTR) override;
  HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR) override;
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override;

 private:
  header_list m_headers;
};

// The headers of a response, from the "Name: value" lines it was made with.
class response_headers final : public com_object<ICoreWebView2HttpResponseHeaders>, counted {
 public:
  explicit response_headers(const std::wstring& block);
  HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override;
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR,
                                       ICoreWebView2HttpHeadersCollectionIterator**) override;
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override;
  header_list headers;
};

// A request as WebView2 reports it: a GET with no headers and no body unless told.
struct request_fields {
  std::wstring uri;
  std::wstring method = L"GET";
  header_list headers = {};
  std::string body = {};
};

class resource_request final : public com_object<ICoreWebView2WebResourceRequest>, counted {
 public:
  explicit resource_request(request_fields fields) : m_fields(std::move(fields)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override;
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override;
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override;
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override;

 private:
  request_fields m_fields;
};

// What CreateWebResourceResponse was given, readable afterwards.
class resource_response final : public com_object<ICoreWebView2WebResourceResponse>, counted {
 public:
  resource_response(IStream* body_stream, int code, std::wstring phrase, std::wstring header_text)
      : content(com_ptr<IStream>::retain(body_stream)),
        status(code),
        reason(std::move(phrase)),
        headers(std::move(header_text)) {}
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override;
  HRESULT STDMETHODCALLTYPE put_Content(IStream* value) override;
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** out) override;
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override;
  HRESULT STDMETHODCALLTYPE put_StatusCode(int value) override;
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR value) override;

  // The whole body, read from its start.
  std::vector<unsigned char> body() const;

  com_ptr<IStream> content;
  int status;
  std::wstring reason, headers;
};

class resource_args final : public com_object<ICoreWebView2WebResourceRequestedEventArgs>, counted {
 public:
  explicit resource_args(request_fields fields, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context =
                                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)
      : m_request(make_com<resource_request>(std::move(fields))), m_context(context) {}
  explicit resource_args(std::wstring uri) : resource_args(request_fields{std::move(uri)}) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override;
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override;
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override;
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override;
  com_ptr<ICoreWebView2WebResourceResponse> response;

 private:
  com_ptr<resource_request> m_request;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT m_context;
};

// Hears each setting the program puts on a web view's settings: its name and value.
using setting_put = std::function<void(std::string_view name, bool value)>;

// A web view's settings as WebView2 starts them (every switch on, developer tools included);
// tells `on_put` of each one the program puts. `Interface` is the newest settings interface the
// runtime stood for has.
template <class Interface>
class settings_object : public com_object<Interface>, counted {
 public:
  explicit settings_object(setting_put on_put) : m_on_put(std::move(on_put)) {}

#define KASBELO_ENGINE_SETTING(name)                                                       \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override { return get(#name, value); } \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override { return put(#name, value); }
  KASBELO_ENGINE_SETTING(IsScriptEnabled)
  KASBELO_ENGINE_SETTING(IsWebMessageEnabled)
  KASBELO_ENGINE_SETTING(AreDefaultScriptDialogsEnabled)
  KASBELO_ENGINE_SETTING(IsStatusBarEnabled)
  KASBELO_ENGINE_SETTING(AreDevToolsEnabled)
  KASBELO_ENGINE_SETTING(AreDefaultContextMenusEnabled)
  KASBELO_ENGINE_SETTING(AreHostObjectsAllowed)
  KASBELO_ENGINE_SETTING(IsZoomControlEnabled)
  KASBELO_ENGINE_SETTING(IsBuiltInErrorPageEnabled)

 protected:
  HRESULT get(const char* name, BOOL* value) const {
    if (!value) return E_POINTER;
    const auto it = m_values.find(name);
    *value = it == m_values.end() || it->second ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT put(const char* name, BOOL value) {
    m_values[name] = value != FALSE;
    m_on_put(name, value != FALSE);
    return S_OK;
  }

 private:
  std::map<std::string, bool, std::less<>> m_values;
  setting_put m_on_put;
};

// The settings of a current runtime: the browser-keys switch too (ICoreWebView2Settings3, which
// answers for its older halves as well). A user agent put is told as "UserAgent", true.
class current_settings final : public settings_object<ICoreWebView2Settings3> {
 public:
  using settings_object::settings_object;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  KASBELO_ENGINE_SETTING(AreBrowserAcceleratorKeysEnabled)
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override { return put("UserAgent", TRUE); }
};
#undef KASBELO_ENGINE_SETTING

// The settings of a runtime from before the browser-keys switch.
class old_settings final : public settings_object<ICoreWebView2Settings> {
 public:
  using settings_object::settings_object;
};

}  // namespace kasbelo::engine
