// SPDX-License-Identifier: MIT
#include "local_origin.h"

#include "common/http_reason.h"
#include "common/local_url.h"
#include "text.h"

namespace platform::win32 {

// Answers the page's requests for the local origin inside the process. The filter registered here
// makes WebView2 raise the event for matching addresses, and on_web_resource_requested then reads
// the address and the headers that tell who asks. A foreign asker gets a bare 403, others what the
// asset table holds, and both answers leave through put_web_response. Without the filter the event
// is not raised for these requests.
void filter_requests_for(const com_ptr<ICoreWebView2>& view, std::string_view origin) {
  // The slash ends the host, so a longer host name that merely begins with the same text does not
  // match.
  const std::wstring filter = to_utf16(std::string(origin) + "/*");
  if (const auto view22 = view.as<ICoreWebView2_22>()) {
    view22->AddWebResourceRequestedFilterWithRequestSourceKinds(
        filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  } else {
    // A runtime without the newer interface gets the older filter, which names no source kinds.
    view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  }
}

HRESULT on_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args,
                                  const asset_table& assets, std::string_view local_origin,
                                  const response_factory& make_response,
                                  std::string_view own_document) {
  com_ptr<ICoreWebView2WebResourceRequest> request;
  co_string uri_text;
  // S_OK with no response set leaves the request to the runtime, as for an address that is not
  // local.
  if (FAILED(args->get_Request(request.put())) || !request ||
      FAILED(request->get_Uri(uri_text.put()))) {
    return S_OK;
  }
  const std::string uri = to_utf8(uri_text.get());
  // The filter sends only the local origin here; anything else goes on to the network.
  if (!detail::is_local_url(uri, local_origin)) return S_OK;

  // An empty own_document is ruled out first, so "none in flight" cannot match; otherwise the two
  // addresses must be equal to the last character.
  const detail::request_initiator from{request_header(*request.get(), L"Origin"),
                                       request_header(*request.get(), L"Referer"),
                                       request_header(*request.get(), L"Sec-Fetch-Site"),
                                       !own_document.empty() && uri == own_document};
  // Decided before the asset lookup, so the refusal is the same whether or not the asset exists.
  if (detail::is_foreign_request(from, local_origin)) {
    std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "text/plain"}};
    detail::add_local_isolation_headers(headers);
    return put_web_response(args, 403, headers, {}, make_response);
  }
  asset_response served = serve_asset(assets, uri, local_origin, local_origin);
  detail::add_local_isolation_headers(served.headers);
  return put_web_response(args, served.status, served.headers, served.body, make_response);
}

// A failed read and an absent header both give nullopt; a header that is present but empty gives
// an empty string.
std::optional<std::string> request_header(ICoreWebView2WebResourceRequest& request,
                                          const wchar_t* name) {
  com_ptr<ICoreWebView2HttpRequestHeaders> headers;
  if (FAILED(request.get_Headers(headers.put())) || !headers) return std::nullopt;
  BOOL has = FALSE;
  if (FAILED(headers->Contains(name, &has)) || !has) return std::nullopt;
  co_string value;
  if (FAILED(headers->GetHeader(name, value.put()))) return std::nullopt;
  return to_utf8(value.get());
}

HRESULT put_web_response(ICoreWebView2WebResourceRequestedEventArgs* args, int status,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         std::span<const unsigned char> body,
                         const response_factory& make_response) {
  // SHCreateMemStream copies the bytes, so the body need not outlive this call.
  auto content = com_ptr<IStream>(SHCreateMemStream(body.data(), static_cast<UINT>(body.size())));
  std::string block;
  for (const auto& [name, value] : headers) {
    // The separator goes between headers, not after the last: A=1 and B=2 give "A: 1", CRLF, "B:
    // 2".
    if (!block.empty()) block += "\r\n";
    block += name + ": " + value;
  }
  auto response = make_response(content.get(), status, to_utf16(detail::reason_phrase(status)),
                                to_utf16(block));
  if (!response) return E_FAIL;
  return args->put_Response(response.get());
}

}  // namespace platform::win32
