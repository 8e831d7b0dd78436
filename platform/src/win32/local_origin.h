// SPDX-License-Identifier: MIT
// The local origin served from WebView2's resource requests: the filter that sends them to the
// window's handler, the answer from the asset table, and the response writer the page-to-native
// channel answers with too.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com.h"
#include "platform/assets.h"

namespace platform::win32 {

// Sends every request for `origin` to the view's WebResourceRequested handler: every kind
// (documents, fetches, frames, images, forms) and, where the runtime can, workers' requests too,
// which then reach our handler (which refuses what is not ours) instead of the network.
void filter_requests_for(const com_ptr<ICoreWebView2>& view, std::string_view origin);

// A header of a web resource request as WebView2 reports it; nullopt when it has none.
std::optional<std::string> request_header(ICoreWebView2WebResourceRequest& request,
                                          const wchar_t* name);

// Makes a web resource response (the environment's CreateWebResourceResponse).
using response_factory = std::function<com_ptr<ICoreWebView2WebResourceResponse>(
    IStream* content, int status, const std::wstring& reason, const std::wstring& headers)>;

// Answers a WebResourceRequested event with `status`, `headers` and `body`.
HRESULT put_web_response(ICoreWebView2WebResourceRequestedEventArgs* args, int status,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         std::span<const unsigned char> body,
                         const response_factory& make_response);

// WebResourceRequested for the local origin: answers from the asset table with the status and
// headers that the serving code gives, and 403 to a page of another origin (a frame, a fetch or
// a navigation of a remote page; common/local_url.h). `own_document` is the URI of the
// program's own top-level load whose document this may be ("" when none is in flight).
HRESULT on_web_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args,
                                  const asset_table& assets, std::string_view local_origin,
                                  const response_factory& make_response,
                                  std::string_view own_document = {});

}  // namespace platform::win32
