// SPDX-License-Identifier: MIT
#include "ipc_channel.h"

#include "common/ipc_request.h"
#include "text.h"
#include "url/url.h"

namespace platform::win32 {

namespace {

// At most `limit` bytes of the request's content (one more than the channel takes is
// enough for it to refuse an oversized body); nullopt when WebView2 reports no content.
std::optional<std::string> read_content(ICoreWebView2WebResourceRequest& request,
                                        std::size_t limit) {
  com_ptr<IStream> content;
  if (FAILED(request.get_Content(content.put())) || !content) return std::nullopt;
  std::string body(limit, '\0');
  std::size_t filled = 0;
  // A stream may deliver fewer bytes than asked for, so reading goes on until the limit, the end
  // (0 bytes) or a failure. Asking for `limit - filled` keeps each read inside the buffer.
  while (filled < limit) {
    ULONG read = 0;
    const HRESULT status =
        content->Read(body.data() + filled, static_cast<ULONG>(limit - filled), &read);
    if (FAILED(status) || read == 0) break;
    filled += read;
  }
  body.resize(filled);
  return body;
}

}  // namespace

std::optional<std::string> ipc_path_of(std::string_view uri, std::string_view local_origin) {
  auto parsed = url::parse(uri);
  if (!parsed) return std::nullopt;
  // Under the channel's own origin the whole path is the command path; under the local origin the
  // prefix has to come off first.
  if (parsed->origin() == ipc_origin) return std::string(parsed->path());
  const std::string_view path = parsed->path();
  // The character after the prefix must be a slash, so "/ipcx/app" does not match. A bare "/ipc"
  // gives an empty substr and is turned down as well.
  if (parsed->origin() != local_origin || !path.starts_with(ipc_local_path) ||
      path.substr(ipc_local_path.size(), 1) != "/") {
    return std::nullopt;
  }
  // "/ipc/app/version" becomes "/app/version", the same form as under the other origin.
  return std::string(path.substr(ipc_local_path.size()));
}

HRESULT on_ipc_request(ICoreWebView2WebResourceRequestedEventArgs* args,
                       std::string_view window_label, const context& ctx,
                       std::string_view local_origin, ipc_host& host,
                       const response_factory& make_response, bool* answered) {
  // Cleared first, so that each early return below reports the request as not the channel's.
  if (answered) *answered = false;
  com_ptr<ICoreWebView2WebResourceRequest> request;
  co_string uri, method;
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) {
    return S_OK;
  }
  const auto path = ipc_path_of(to_utf8(uri.get()), local_origin);
  if (!path) return S_OK;  // not the channel: another route (or the network) has it
  if (answered) *answered = true;

  // An unreadable method stays empty, which the dispatcher refuses.
  std::string method_text;
  if (SUCCEEDED(request->get_Method(method.put()))) method_text = to_utf8(method.get());
  const auto origin = request_header(*request.get(), L"Origin");
  // With one byte beyond the limit, a body that is too large still looks too large after the cut.
  const auto body = read_content(*request.get(), detail::ipc_body_limit + 1);

  // Origin and body go in as views of the locals above, which must outlive the dispatcher call.
  // The last field tells an empty body from one that WebView2 did not report.
  const ipc_request call{
      method_text,
      *path,
      origin ? std::optional<std::string_view>(*origin) : std::nullopt,
      window_label,
      body ? std::string_view(*body) : std::string_view(),
      body.has_value(),
  };
  const ipc_response answer = answer_ipc_request(ctx, local_origin, call, host);
  const auto* bytes = reinterpret_cast<const unsigned char*>(answer.body.data());
  // The bytes still belong to `answer`, which lives until this call has returned.
  return put_web_response(args, answer.status, answer.headers, {bytes, answer.body.size()},
                          make_response);
}

}  // namespace platform::win32
