// SPDX-License-Identifier: MIT
#include "engine_objects.h"

#include <bcrypt.h>

#include <cstring>
#include <cwchar>

namespace kasbelo::engine {

namespace {

// Backs the scripted engine's WebView2 objects with plain stored state: getters answer from
// fields, and setters store what the program passes, some also counting the calls. Scalars leave
// through `set` and strings through `give_string`, which both refuse a null out pointer. Getters
// that return an object either build a new one per call (headers, frames, window features) or hand
// out another reference to one already held (deferral, request, response, body stream). In both
// cases `release()` passes that reference to the caller, who must release it. Every object also
// moves the one shared counter below through its `counted` base.
std::atomic<long> g_live{0};

// Shared tail of the scalar getters. The cast lets a C++ `bool` or a comparison result fill a
// BOOL.
template <class T, class V>
HRESULT set(T* out, V value) {
  if (!out) return E_POINTER;
  *out = static_cast<T>(value);
  return S_OK;
}

// Ignores case, as HTTP header names do, so "Content-Type" finds "content-type". A null name
// matches nothing, so lookups with one end as not found rather than reaching `_wcsicmp`.
bool same_name(const std::wstring& a, LPCWSTR b) { return b && _wcsicmp(a.c_str(), b) == 0; }

}  // namespace

long live_objects() { return g_live.load(); }
counted::counted() { ++g_live; }
// A copy is destroyed separately and takes one off the counter then, so it has to add one here or
// the total would drift below the real number.
counted::counted(const counted&) { ++g_live; }
counted::~counted() { --g_live; }

HRESULT give_string(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  // The extra character is the terminator, which `c_str()` supplies to the copy: with Windows'
  // two-byte `wchar_t`, "abc" takes (3 + 1) * 2 = 8 bytes. The caller frees the block with
  // CoTaskMemFree.
  const auto bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// Gives 64 characters on success and an empty string when BCrypt fails, so callers can tell the
// two apart by length.
std::string sha256_hex(std::span<const unsigned char> bytes) {
  unsigned char digest[32] = {};
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return {};
  // BCryptHash takes its input as a non-const pointer but only reads it, hence the `const_cast`.
  const NTSTATUS hashed = BCryptHash(algorithm, nullptr, 0, const_cast<PUCHAR>(bytes.data()),
                                     static_cast<ULONG>(bytes.size()), digest, sizeof digest);
  // Closed before the result is checked, so the handle is given back on the failure path too.
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (hashed != 0) return {};
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : digest) {
    // High half first, then low: 0xA7 gives hex[10] = 'a' and hex[7] = '7'.
    out += hex[byte >> 4];
    out += hex[byte & 15];
  }
  return out;
}

HRESULT navigation_starting_args::get_IsUserInitiated(BOOL* value) { return set(value, m_user); }
HRESULT navigation_starting_args::get_IsRedirected(BOOL* value) { return set(value, redirected); }
// Each call makes a new, empty header object, on which `Contains` answers FALSE and `GetHeader`
// says not found.
HRESULT navigation_starting_args::get_RequestHeaders(ICoreWebView2HttpRequestHeaders** out) {
  if (!out) return E_POINTER;
  *out = make_com<request_headers>(header_list{}).release();
  return S_OK;
}
HRESULT navigation_starting_args::get_Cancel(BOOL* value) { return set(value, cancel); }
// The count tells a handler that put FALSE from one that never called this, since `cancel` is
// FALSE in both cases.
HRESULT navigation_starting_args::put_Cancel(BOOL value) {
  cancel = value;
  ++cancel_calls;
  return S_OK;
}
HRESULT navigation_starting_args::get_NavigationId(UINT64* id) { return set(id, m_id); }

HRESULT navigation_completed_args::get_IsSuccess(BOOL* value) { return set(value, m_success); }
HRESULT navigation_completed_args::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) {
  return set(value, m_status);
}
HRESULT navigation_completed_args::get_NavigationId(UINT64* id) { return set(id, m_id); }

HRESULT content_loading_args::get_IsErrorPage(BOOL* value) { return set(value, m_error_page); }
HRESULT content_loading_args::get_NavigationId(UINT64* id) { return set(id, m_id); }

HRESULT source_changed_args::get_IsNewDocument(BOOL* value) { return set(value, m_new_document); }

namespace {

// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2frameinfo
class frame_info final : public com_object<ICoreWebView2FrameInfo>, counted {
 public:
  explicit frame_info(failed_frame frame) : m_frame(std::move(frame)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override {
    return give_string(m_frame.name, name);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    return give_string(m_frame.source, source);
  }

 private:
  failed_frame m_frame;
};

// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2frameinfocollectioniterator
class frame_iterator final : public com_object<ICoreWebView2FrameInfoCollectionIterator>, counted {
 public:
  explicit frame_iterator(std::vector<failed_frame> frames) : m_frames(std::move(frames)) {}
  HRESULT STDMETHODCALLTYPE get_HasCurrent(BOOL* has) override {
    return set(has, m_at < m_frames.size());
  }
  HRESULT STDMETHODCALLTYPE GetCurrent(ICoreWebView2FrameInfo** out) override {
    if (!out) return E_POINTER;
    // Past the last frame there is nothing to give; this also covers a collection that was empty
    // from the start.
    if (m_at >= m_frames.size()) return HRESULT_FROM_WIN32(ERROR_INVALID_INDEX);
    *out = make_com<frame_info>(m_frames[m_at]).release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has) override {
    // The position stops at `size()`. With two frames, the first call moves to 1 and answers TRUE,
    // the second moves to 2 and answers FALSE, and later calls stay at 2.
    if (m_at < m_frames.size()) ++m_at;
    return set(has, m_at < m_frames.size());
  }

 private:
  std::vector<failed_frame> m_frames;
  // Runs from 0 to `m_frames.size()`, where the upper end means that no frame is current.
  std::size_t m_at = 0;
};

// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2frameinfocollection
class frame_collection final : public com_object<ICoreWebView2FrameInfoCollection>, counted {
 public:
  explicit frame_collection(std::vector<failed_frame> frames) : m_frames(std::move(frames)) {}
  // The iterator gets its own copy of the list and starts at the first frame, so iterators neither
  // share a position nor depend on the collection staying alive.
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2FrameInfoCollectionIterator** out) override {
    if (!out) return E_POINTER;
    *out = make_com<frame_iterator>(m_frames).release();
    return S_OK;
  }

 private:
  std::vector<failed_frame> m_frames;
};

}  // namespace

HRESULT process_failed_args::QueryInterface(REFIID iid, void** out) {
  // The newer arguments answer for the first interface too.
  if (out && iid == IID_ICoreWebView2ProcessFailedEventArgs) {
    *out = static_cast<ICoreWebView2ProcessFailedEventArgs2*>(this);
    // The pointer handed out is a new reference that the caller will release, so it must be
    // counted here; the base does not see this branch.
    AddRef();
    return S_OK;
  }
  return com_object::QueryInterface(iid, out);
}
HRESULT process_failed_args::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  return set(kind, m_failure.kind);
}
// Arguments built from a kind alone still answer here, with the `process_failure` defaults:
// crashed, and exit code 1.
HRESULT process_failed_args::get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* reason) {
  return set(reason, m_failure.reason);
}
HRESULT process_failed_args::get_ExitCode(int* code) { return set(code, m_failure.exit_code); }
HRESULT process_failed_args::get_ProcessDescription(LPWSTR* description) {
  return give_string(m_failure.description, description);
}
HRESULT process_failed_args::get_FrameInfosForFailedProcess(
    ICoreWebView2FrameInfoCollection** frames) {
  if (!frames) return E_POINTER;
  *frames = make_com<frame_collection>(m_failure.frames).release();
  return S_OK;
}

HRESULT deferral::Complete() {
  // WebView2 answers a second completion with an error and does nothing more.
  if (++completions > 1) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  // The callback is moved out of the member before it runs, so it is called from a temporary. What
  // it captured is let go once it returns, and it stays whole even if it drops a reference to this
  // deferral.
  if (m_on_complete) std::exchange(m_on_complete, {})();
  return S_OK;
}

HRESULT window_features::get_HasPosition(BOOL* v) { return set(v, m_features.has_position); }
HRESULT window_features::get_HasSize(BOOL* v) { return set(v, m_features.has_size); }
HRESULT window_features::get_Left(UINT32* v) { return set(v, m_features.left); }
HRESULT window_features::get_Top(UINT32* v) { return set(v, m_features.top); }
HRESULT window_features::get_Height(UINT32* v) { return set(v, m_features.height); }
HRESULT window_features::get_Width(UINT32* v) { return set(v, m_features.width); }
// The four display answers are fixed and do not depend on `requested_features`.
HRESULT window_features::get_ShouldDisplayMenuBar(BOOL* v) { return set(v, FALSE); }
HRESULT window_features::get_ShouldDisplayStatus(BOOL* v) { return set(v, FALSE); }
HRESULT window_features::get_ShouldDisplayToolbar(BOOL* v) { return set(v, FALSE); }
HRESULT window_features::get_ShouldDisplayScrollBars(BOOL* v) { return set(v, TRUE); }

// Takes its own reference, so the view can still be read from `new_window` after the program
// releases its own.
HRESULT new_window_args::put_NewWindow(ICoreWebView2* view) {
  new_window = com_ptr<ICoreWebView2>::retain(view);
  return S_OK;
}
HRESULT new_window_args::get_NewWindow(ICoreWebView2** view) {
  if (!view) return E_POINTER;
  *view = com_ptr<ICoreWebView2>::retain(new_window.get()).release();
  return S_OK;
}
HRESULT new_window_args::put_Handled(BOOL value) {
  handled = value;
  ++handled_calls;
  return S_OK;
}
HRESULT new_window_args::get_Handled(BOOL* value) { return set(value, handled); }
HRESULT new_window_args::get_IsUserInitiated(BOOL* value) { return set(value, m_user); }
// Gives the same `taken` object on every successful call, so all completions add up on one
// deferral. A failure set in `deferral_result` leaves a null pointer and does not raise
// `deferrals_given`.
HRESULT new_window_args::GetDeferral(ICoreWebView2Deferral** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (FAILED(deferral_result)) return deferral_result;
  ++deferrals_given;
  *out = com_ptr<ICoreWebView2Deferral>::retain(taken.get()).release();
  return S_OK;
}
// Reports the `requested_features` defaults each time: position 10, 20 and size 800 by 600.
HRESULT new_window_args::get_WindowFeatures(ICoreWebView2WindowFeatures** out) {
  if (!out) return E_POINTER;
  *out = make_com<window_features>().release();
  return S_OK;
}

// With duplicate names the first one in the list wins.
HRESULT request_headers::GetHeader(LPCWSTR name, LPWSTR* value) {
  for (const auto& [n, v] : m_headers) {
    if (same_name(n, name)) return give_string(v, value);
  }
  return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}
HRESULT request_headers::GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**) {
  return E_NOTIMPL;
}
HRESULT request_headers::Contains(LPCWSTR name, BOOL* value) {
  if (!value) return E_POINTER;
  *value = FALSE;
  for (const auto& header : m_headers) {
    if (same_name(header.first, name)) *value = TRUE;
  }
  return S_OK;
}
HRESULT request_headers::SetHeader(LPCWSTR, LPCWSTR) { return E_NOTIMPL; }
HRESULT request_headers::RemoveHeader(LPCWSTR) { return E_NOTIMPL; }
HRESULT request_headers::GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) {
  return E_NOTIMPL;
}

// Splits the block at CRLF and each line at its first colon, so a value may hold colons itself.
// Lines without a colon, blank ones included, are skipped. "A: 1\r\nB:2" gives A with "1" and B
// with "2": leading spaces of a value are dropped, while the name is kept as written.
response_headers::response_headers(const std::wstring& block) {
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find(L"\r\n", start);
    if (end == std::wstring::npos) end = block.size();
    const std::wstring line = block.substr(start, end - start);
    if (const auto colon = line.find(L':'); colon != std::wstring::npos) {
      std::size_t value = colon + 1;
      while (value < line.size() && line[value] == L' ') ++value;
      headers.emplace_back(line.substr(0, colon), line.substr(value));
    }
    // Steps over the CRLF. After an unterminated last line this lands beyond the block's end,
    // which ends the loop.
    start = end + 2;
  }
}
// Adds without replacing, so a name already present keeps its earlier value as the one `GetHeader`
// finds.
HRESULT response_headers::AppendHeader(LPCWSTR name, LPCWSTR value) {
  if (!name || !value) return E_INVALIDARG;
  headers.emplace_back(name, value);
  return S_OK;
}
HRESULT response_headers::Contains(LPCWSTR name, BOOL* value) {
  if (!value) return E_POINTER;
  *value = FALSE;
  for (const auto& header : headers) {
    if (same_name(header.first, name)) *value = TRUE;
  }
  return S_OK;
}
HRESULT response_headers::GetHeader(LPCWSTR name, LPWSTR* value) {
  for (const auto& [n, v] : headers) {
    if (same_name(n, name)) return give_string(v, value);
  }
  return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}
HRESULT response_headers::GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**) {
  return E_NOTIMPL;
}
HRESULT response_headers::GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) {
  return E_NOTIMPL;
}

HRESULT resource_request::get_Uri(LPWSTR* uri) { return give_string(m_fields.uri, uri); }
HRESULT resource_request::put_Uri(LPCWSTR) { return E_NOTIMPL; }
HRESULT resource_request::get_Method(LPWSTR* method) {
  return give_string(m_fields.method, method);
}
HRESULT resource_request::put_Method(LPCWSTR) { return E_NOTIMPL; }
// Each call makes a separate stream over the body, so one reader's position does not affect
// another's.
HRESULT resource_request::get_Content(IStream** content) {
  if (!content) return E_POINTER;
  // WebView2 gives no stream for a request without a body.
  *content = m_fields.body.empty()
                 ? nullptr
                 : SHCreateMemStream(reinterpret_cast<const BYTE*>(m_fields.body.data()),
                                     static_cast<UINT>(m_fields.body.size()));
  return S_OK;
}
HRESULT resource_request::put_Content(IStream*) { return E_NOTIMPL; }
HRESULT resource_request::get_Headers(ICoreWebView2HttpRequestHeaders** out) {
  if (!out) return E_POINTER;
  *out = make_com<request_headers>(m_fields.headers).release();
  return S_OK;
}

// Hands out the held stream itself, not a copy, so its read position is shared with `body()`.
HRESULT resource_response::get_Content(IStream** out) {
  if (!out) return E_POINTER;
  *out = com_ptr<IStream>::retain(content.get()).release();
  return S_OK;
}
HRESULT resource_response::put_Content(IStream* value) {
  content = com_ptr<IStream>::retain(value);
  return S_OK;
}
// Parses the stored header text afresh on each call.
HRESULT resource_response::get_Headers(ICoreWebView2HttpResponseHeaders** out) {
  if (!out) return E_POINTER;
  *out = make_com<response_headers>(headers).release();
  return S_OK;
}
HRESULT resource_response::get_StatusCode(int* out) { return set(out, status); }
HRESULT resource_response::put_StatusCode(int value) {
  status = value;
  return S_OK;
}
HRESULT resource_response::get_ReasonPhrase(LPWSTR* out) { return give_string(reason, out); }
HRESULT resource_response::put_ReasonPhrase(LPCWSTR value) {
  // A `std::wstring` may not be assigned from a null pointer, so null becomes an empty phrase.
  reason = value ? value : L"";
  return S_OK;
}

std::vector<unsigned char> resource_response::body() const {
  std::vector<unsigned char> out;
  if (!content) return out;
  LARGE_INTEGER start{};
  // The program may have left the position anywhere in the stream, so reading has to begin with a
  // rewind. Afterwards the position is at the end.
  content->Seek(start, STREAM_SEEK_SET, nullptr);
  unsigned char chunk[4096];
  ULONG read = 0;
  // Reading at the end can still return a success code, so a count of zero is what stops the loop.
  // A body of 5000 bytes arrives as 4096, then 904, then 0.
  while (SUCCEEDED(content->Read(chunk, sizeof chunk, &read)) && read > 0) {
    out.insert(out.end(), chunk, chunk + read);
  }
  return out;
}

HRESULT resource_args::get_Request(ICoreWebView2WebResourceRequest** out) {
  if (!out) return E_POINTER;
  *out = com_ptr<ICoreWebView2WebResourceRequest>::retain(m_request.get()).release();
  return S_OK;
}
HRESULT resource_args::get_Response(ICoreWebView2WebResourceResponse** out) {
  if (!out) return E_POINTER;
  *out = com_ptr<ICoreWebView2WebResourceResponse>::retain(response.get()).release();
  return S_OK;
}
// A later response replaces the earlier one; `response` keeps the last one put.
HRESULT resource_args::put_Response(ICoreWebView2WebResourceResponse* value) {
  response = com_ptr<ICoreWebView2WebResourceResponse>::retain(value);
  return S_OK;
}
HRESULT resource_args::GetDeferral(ICoreWebView2Deferral**) { return E_NOTIMPL; }
HRESULT resource_args::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) {
  return set(out, m_context);
}

// The settings interfaces extend one another in a single line, so one ICoreWebView2Settings3
// pointer serves both older ids. Other ids, and a null `out`, go on to the base.
HRESULT STDMETHODCALLTYPE current_settings::QueryInterface(REFIID iid, void** out) {
  if (out && (iid == IID_ICoreWebView2Settings || iid == IID_ICoreWebView2Settings2)) {
    *out = static_cast<ICoreWebView2Settings3*>(this);
    AddRef();
    return S_OK;
  }
  return settings_object::QueryInterface(iid, out);
}

}  // namespace kasbelo::engine
