// SPDX-License-Identifier: MIT
// The WebView2 event wiring without a runtime: the scripted engine's event arguments
// (../scripted_engine/engine_objects.h) record what the adapters do to them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com.h"
#include "engine_objects.h"
#include "fake_host.h"
#include "ipc_channel.h"
#include "links.h"
#include "local_origin.h"
#include "platform/assets.h"
#include "platform/launcher.h"
#include "setup.h"
#include "text.h"

namespace {

using kasbelo::engine::navigation_starting_args;
using kasbelo::engine::new_window_args;
using kasbelo::engine::request_fields;
using kasbelo::engine::resource_args;
using kasbelo::engine::resource_response;
using platform::win32::com_ptr;
using platform::win32::make_com;

// Feeds scripted event arguments to the adapters for navigation, new windows, served files and
// page-to-native calls, then reads back what they wrote there. The navigation and pop-up tests use
// the hooks that attach_hooks installs, so the program's own rules decide, and a recording
// launcher catches what would open outside. The resource and IPC tests pass a factory whose
// responses can be read back. A null response afterwards means that the adapter left the request
// alone.
constexpr std::string_view local_origin = "http://kasbelo.localhost";

// Records what it is asked to open; can be told to fail like a missing handler.
struct recording_launcher : platform::launcher {
  explicit recording_launcher(bool failing = false) : fails(failing) {}
  std::vector<std::string> opened;
  bool fails;
  platform::result<void> open(std::string_view target) override {
    // Noted before the failure is returned, so a failing launcher still shows what it was asked to
    // open.
    opened.emplace_back(target);
    if (fails) return platform::error{"no handler"};
    return {};
  }
};

// The program's own hooks, as the setup step installs them.
platform::webview_request program_hooks() {
  platform::webview_request request;
  kasbelo::attach_hooks(request);
  return request;
}
// Returned by value, so the hook outlives the temporary request it is taken from.
platform::navigation_hook program_navigation_hook() { return program_hooks().on_navigation; }
platform::new_window_hook program_new_window_hook() { return program_hooks().on_new_window; }

// Cancelling and handing over are checked apart, because an address can be cancelled and still go
// nowhere: the wa.me link without a gesture and the file: address with one both end that way.
TEST(navigation_starting, cancels_what_leaves_and_hands_it_over_only_for_a_gesture) {
  struct row {
    const wchar_t* uri;
    bool user;
    bool cancelled;
    const char* handed_over;  // nullptr: nothing goes out
  };
  const row rows[] = {
      {L"http://kasbelo.localhost/index.html", true, false, nullptr},
      {L"https://kasbelo.dz/?source=desktop", false, false, nullptr},
      {L"https://wa.me/213555?text=hi#x", true, true, "https://wa.me/213555?text=hi#x"},
      {L"https://wa.me/213555", false, true, nullptr},  // a script, not the user
      {L"mailto:shop@kasbelo.dz", true, true, "mailto:shop@kasbelo.dz"},
      {L"file:///C:/Windows/win.ini", true, true, nullptr},  // cancelled, never opened
      {L"http://[::1", true, false, nullptr},                // unparsable: proceeds
  };
  for (const auto& r : rows) {
    // Fresh gestures each time: one gesture per row.
    platform::win32::link_gestures gestures;
    recording_launcher system;
    auto args = make_com<navigation_starting_args>(r.uri, r.user);
    EXPECT_EQ(platform::win32::on_navigation_starting(args.get(), program_navigation_hook(),
                                                      gestures, system),
              S_OK);
    const auto name = platform::win32::to_utf8(r.uri);
    // cancel is a BOOL, so it is compared with FALSE: any nonzero value counts as cancelled.
    EXPECT_EQ(args->cancel != FALSE, r.cancelled) << name;
    if (r.handed_over) {
      EXPECT_EQ(system.opened, std::vector<std::string>{r.handed_over}) << name;
    } else {
      EXPECT_TRUE(system.opened.empty()) << name;
    }
  }
}

// A launcher error must not leak into the event's answer. The navigation still returns S_OK and
// stays cancelled, and the pop-up is still handled with its deferral completed once.
TEST(navigation_starting, a_failing_launcher_changes_no_answer) {
  platform::win32::link_gestures gestures;
  recording_launcher failing(true);
  auto navigation = make_com<navigation_starting_args>(L"https://wa.me/1", true);
  EXPECT_EQ(platform::win32::on_navigation_starting(navigation.get(), program_navigation_hook(),
                                                    gestures, failing),
            S_OK);
  EXPECT_TRUE(navigation->cancel);

  // A new object stands for a second gesture, while the launcher stays the same. That is why the
  // list at the end holds the address twice, once from the navigation and once from the pop-up.
  platform::win32::link_gestures next_gesture;
  auto popup = make_com<new_window_args>(L"https://wa.me/1", true);
  auto pending = platform::win32::begin_new_window(popup.get());
  ASSERT_TRUE(pending);
  // The first star unwraps the result, the second what it holds; the ASSERT above must come first,
  // since a failed result has nothing to unwrap.
  platform::win32::finish_new_window(**pending, program_new_window_hook(), next_gesture, failing);
  EXPECT_TRUE(popup->handled);
  EXPECT_EQ(popup->taken->completions, 1);
  EXPECT_EQ(failing.opened, (std::vector<std::string>{"https://wa.me/1", "https://wa.me/1"}));
}

// A request is dealt with in two steps: begin_new_window takes the deferral inside the event, and
// finish_new_window asks the hook, answers and completes the deferral. The test looks between the
// two steps as well as after them, so an answer given too early fails it.
TEST(new_window_requested, waits_under_its_deferral_then_denies_by_handling) {
  struct row {
    const wchar_t* uri;
    // True means denied: WebView2 opens no window of its own for a request marked as handled.
    // False leaves the pop-up to it.
    bool handled;
    const char* handed_over;
  };
  const row rows[] = {
      {L"https://www.kasbelo.dz/receipt/12", false, nullptr},  // the store: WebView2's pop-up
      {L"about:blank", false, nullptr},
      {L"https://wa.me/213555", true, "https://wa.me/213555"},
      // Nothing the desktop should receive: the program's own pages, script, page-made documents.
      {L"data:text/html,hi", true, nullptr},
      {L"javascript:alert(1)", true, nullptr},
      {L"http://kasbelo.localhost/index.html", true, nullptr},
      {L"file:///C:/Windows/win.ini", true, nullptr},
      {L"http://[::1", true, nullptr},  // unparsable: denied, handed to nobody
  };
  for (const auto& r : rows) {
    platform::win32::link_gestures gestures;
    recording_launcher system;
    auto args = make_com<new_window_args>(r.uri, true);
    auto pending = platform::win32::begin_new_window(args.get());
    ASSERT_TRUE(pending) << pending.failure().message;
    const auto name = platform::win32::to_utf8(r.uri);
    // Inside the event handler nothing is decided yet.
    EXPECT_EQ(args->taken->completions, 0) << name;
    // Counts the writes to the handled flag, not its value.
    EXPECT_EQ(args->handled_calls, 0) << name;

    platform::win32::finish_new_window(**pending, program_new_window_hook(), gestures, system);
    // Exactly one completion for allowed and denied requests alike: with none the request would
    // stay pending.
    EXPECT_EQ(args->taken->completions, 1) << name;
    EXPECT_EQ(args->handled != FALSE, r.handled) << name;
    // The flag reads FALSE both when it was never written and when FALSE was written; only the
    // count tells these apart.
    EXPECT_EQ(args->handled_calls, r.handled ? 1 : 0) << "an allowed request stays unhandled";
    if (r.handed_over) {
      EXPECT_EQ(system.opened, std::vector<std::string>{r.handed_over}) << name;
    } else {
      EXPECT_TRUE(system.opened.empty()) << name;
    }
  }
}

// The request comes without a user gesture, so it must be denied and its deferral completed, yet
// nothing may reach the launcher. The hook must still see the features the page asked for.
TEST(new_window_requested, hands_the_hook_the_requested_features_and_needs_a_gesture) {
  platform::win32::link_gestures gestures;
  recording_launcher system;
  auto args = make_com<new_window_args>(L"https://m.me/kasbelo", false);
  auto pending = platform::win32::begin_new_window(args.get());
  ASSERT_TRUE(pending);
  platform::window_features seen;
  // The wrapper only notes the features and passes the call on to the program's own hook, so the
  // decision is still the real one.
  platform::win32::finish_new_window(
      **pending,
      [&, program = program_new_window_hook()](const url::url& target,
                                               const platform::window_features& features) {
        seen = features;
        return program(target, features);
      },
      gestures, system);
  // The four expected values all differ, so a mix-up of position and size, or of width and height,
  // would show.
  EXPECT_EQ(seen.x, 10.0);
  EXPECT_EQ(seen.y, 20.0);
  EXPECT_EQ(seen.width, 800.0);
  EXPECT_EQ(seen.height, 600.0);
  EXPECT_TRUE(args->handled);
  EXPECT_TRUE(system.opened.empty()) << "a pop-up a script asked for opens nothing outside";
  EXPECT_EQ(args->taken->completions, 1);
}

// A request to the local origin as the program's own navigation makes it (fetch metadata "none").
com_ptr<resource_args> own_request(const wchar_t* uri) {
  return make_com<resource_args>(request_fields{uri, L"GET", {{L"Sec-Fetch-Site", L"none"}}});
}

// Builds the responses that the tests cast back to resource_response. Those static_casts are valid
// only because the adapters get their responses from this factory; another response type behind
// the same interface would make them undefined.
platform::win32::response_factory stand_in_factory() {
  return [](IStream* content, int status, const std::wstring& reason, const std::wstring& headers) {
    return com_ptr<ICoreWebView2WebResourceResponse>(
        new resource_response(content, status, reason, headers));
  };
}

// The query and fragment play no part in finding a file: "/index.html?x=1#top" gives the bytes of
// "/index.html". A path that is not in the table, such as "/missing.js", gets the start page with
// status 200 and type text/html, not a 404.
TEST(web_resource_requested, serves_the_embedded_files_with_their_headers) {
  struct row {
    const wchar_t* uri;
    const char* key;  // the entry whose bytes come back
    const wchar_t* content_type;
  };
  const row rows[] = {
      {L"http://kasbelo.localhost/", "/index.html", L"text/html"},
      {L"http://kasbelo.localhost/index.html?x=1#top", "/index.html", L"text/html"},
      {L"http://kasbelo.localhost/phoenix.webp", "/phoenix.webp", L"image/webp"},
      {L"http://kasbelo.localhost/missing.js", "/index.html", L"text/html"},
  };
  const auto assets = platform::embedded_assets();
  for (const auto& r : rows) {
    auto args = own_request(r.uri);
    // Stops the test on failure, because the lines below read the response that this call sets.
    ASSERT_EQ(platform::win32::on_web_resource_requested(args.get(), assets, local_origin,
                                                         stand_in_factory()),
              S_OK);
    const auto name = platform::win32::to_utf8(r.uri);
    ASSERT_TRUE(args->response) << name;
    auto* response = static_cast<resource_response*>(args->response.get());
    EXPECT_EQ(response->status, 200) << name;
    EXPECT_EQ(response->reason, L"OK");
    // Compares the whole header text, so the order of the headers, the CRLF between them and the
    // lack of one at the end are all part of what is checked. A header added to the adapter has to
    // be added here too.
    EXPECT_EQ(response->headers, std::wstring(L"Content-Type: ") + r.content_type +
                                     L"\r\nAccess-Control-Allow-Origin: http://kasbelo.localhost"
                                     L"\r\nContent-Security-Policy: frame-ancestors 'self'"
                                     L"\r\nX-Frame-Options: SAMEORIGIN"
                                     L"\r\nCross-Origin-Resource-Policy: same-origin")
        << name;
    // Compared with the table's own entry, so a change to an embedded file does not break the
    // test.
    EXPECT_EQ(response->body(), assets.lookup(r.key).value()) << name;
  }
}

// Who may load the local origin's pages: the program and its own pages, never a remote page,
// even one that sends no Origin (a frame, an image) or an opaque one.
// (The headers' rule itself is common/local_url.h's, and which navigations may open the local
// origin common/local_navigation.h's, both tested in tests/unit/local_url.)
TEST(web_resource_requested, tells_a_remote_page_from_the_program) {
  const auto assets = platform::embedded_assets();
  // Runs one request and returns its status, or 0 when the adapter set no response. No expected
  // status is 0, so a request left alone cannot pass for a refused or a served one.
  const auto status_of = [&](com_ptr<resource_args> args, std::string_view own_document) {
    EXPECT_EQ(platform::win32::on_web_resource_requested(args.get(), assets, local_origin,
                                                         stand_in_factory(), own_document),
              S_OK);
    auto* response = static_cast<resource_response*>(args->response.get());
    return response ? response->status : 0;
  };
  constexpr auto page = L"http://kasbelo.localhost/index.html";
  // A remote frame or image sent with referrerpolicy="no-referrer": no Origin, no Referer.
  EXPECT_EQ(status_of(make_com<resource_args>(
                          request_fields{page, L"GET", {{L"Sec-Fetch-Site", L"cross-site"}}}),
                      ""),
            403);
  // This request carries no headers at all and no own document is known, so nothing speaks for it.
  // The same bare request gets 200 below, once the own document names the page.
  EXPECT_EQ(status_of(make_com<resource_args>(page), ""), 403);
  // The program's own top-level document, before the runtime's network stack adds anything.
  EXPECT_EQ(status_of(make_com<resource_args>(page), "http://kasbelo.localhost/index.html"), 200);
  // Here the header alone is enough: Sec-Fetch-Site "none" lets the request through with an empty
  // own document.
  EXPECT_EQ(status_of(own_request(page), ""), 200);
}

TEST(web_resource_requested, leaves_other_origins_to_the_network) {
  const auto assets = platform::embedded_assets();
  // The second address starts with the full text of the local origin but belongs to another host.
  // A plain prefix comparison would take it for a local one.
  for (auto uri : {L"https://kasbelo.dz/", L"http://kasbelo.localhost.evil.test/index.html"}) {
    auto args = make_com<resource_args>(uri);
    EXPECT_EQ(platform::win32::on_web_resource_requested(args.get(), assets, local_origin,
                                                         stand_in_factory()),
              S_OK);
    EXPECT_FALSE(args->response) << platform::win32::to_utf8(uri);
  }
}

TEST(web_resource_requested, a_table_without_its_start_page_answers_500_naming_the_path) {
  // With no entries there is no "/index.html" to fall back on, so the unknown path cannot be
  // answered with the start page as in the test of the embedded files.
  platform::asset_table empty;
  auto args = own_request(L"http://kasbelo.localhost/nothing/here");
  ASSERT_EQ(platform::win32::on_web_resource_requested(args.get(), empty, local_origin,
                                                       stand_in_factory()),
            S_OK);
  auto* response = static_cast<resource_response*>(args->response.get());
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->status, 500);
  EXPECT_NE(response->headers.find(L"Content-Type: text/plain"), std::wstring::npos);
  const auto body = response->body();
  // Searched without the leading slash, so the check holds whether or not the message writes one.
  EXPECT_NE(std::string(body.begin(), body.end()).find("nothing/here"), std::string::npos);
}

// The page-to-native channel: what the event reports decides who calls; the real gate and
// commands answer, with the program's own grants.
struct ipc_case {
  // The defaults describe a call that succeeds, so a test names only the fields that differ.
  // Designated initializers must follow the order of declaration: a new field has to go where the
  // rows can still list it in order.
  const char* name;
  std::wstring uri = L"http://ipc.localhost/app/version";
  std::optional<std::wstring> origin = L"http://kasbelo.localhost";
  std::string_view label = "main";  // the window of the web view that sent it
  std::string body = "{}";
  std::wstring method = L"POST";
  int status = 200;
  const wchar_t* reason = L"OK";
};

struct ipc_answer {
  resource_response* response = nullptr;  // nullptr: the event was left alone
  // Holds a discarded value when the answer is not JSON, and null when there was no answer.
  nlohmann::json body;
};

// Sends one call through the adapter and returns its answer. The response in the answer is a plain
// pointer owned by the event arguments, so these go out through args to keep it alive. Passing the
// same args to a further call replaces them, and the earlier pointer must not be used after that.
ipc_answer call_channel(kasbelo::testing::fake_host& host, const ipc_case& c,
                        com_ptr<resource_args>& args) {
  request_fields fields{c.uri, c.method, {}, c.body};
  // No value means no Origin header at all, which is a different case from the header with the
  // text "null" that an opaque origin sends.
  if (c.origin) fields.headers.emplace_back(L"Origin", *c.origin);
  fields.headers.emplace_back(L"Content-Type", L"text/plain;charset=UTF-8");
  args = make_com<resource_args>(std::move(fields));
  const platform::context ctx = kasbelo::testing::program_context();
  // S_OK is expected for refused calls too: a refusal shows in the response's status, not in the
  // return value.
  EXPECT_EQ(platform::win32::on_ipc_request(args.get(), c.label, ctx, local_origin, host,
                                            stand_in_factory()),
            S_OK)
      << c.name;
  ipc_answer out;
  out.response = static_cast<resource_response*>(args->response.get());
  if (out.response) {
    const auto bytes = out.response->body();
    // The last argument turns exceptions off, so a malformed answer gives a discarded value and
    // fails the caller's is_object check instead of throwing.
    out.body = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  }
  return out;
}

// Each row goes to the channel's own host, so even a refused call must get an answer. 403 is for a
// caller or command without permission, 400 for a request that is malformed or too large, and 501
// for a command that is granted but has no use here.
TEST(ipc_route, only_the_local_page_of_main_runs_commands) {
  // The oversized body is valid JSON, so only its length can be the reason for the 400: the
  // padding alone is 70 * 1024 = 71,680 bytes, over the limit of 65,536.
  const ipc_case cases[] = {
      {.name = "local page of main"},
      {.name = "query and fragment are not the path",
       .uri = L"http://ipc.localhost/app/name?x=1#y"},
      {.name = "no body at all (WebView2 lost it)",
       .body = "",
       .status = 400,
       .reason = L"Bad Request"},
      {.name = "store page",
       .origin = L"https://kasbelo.dz",
       .status = 403,
       .reason = L"Forbidden"},
      {.name = "no Origin header", .origin = std::nullopt, .status = 403, .reason = L"Forbidden"},
      {.name = "opaque origin", .origin = L"null", .status = 403, .reason = L"Forbidden"},
      {.name = "the Linux local origin",
       .origin = L"kasbelo://localhost",
       .status = 403,
       .reason = L"Forbidden"},
      {.name = "a pop-up (no window of ours)", .label = "", .status = 403, .reason = L"Forbidden"},
      {.name = "another window", .label = "popup", .status = 403, .reason = L"Forbidden"},
      {.name = "not granted",
       .uri = L"http://ipc.localhost/window/close",
       .status = 403,
       .reason = L"Forbidden"},
      {.name = "body not JSON", .body = "{", .status = 400, .reason = L"Bad Request"},
      {.name = "body larger than 64 KiB",
       .body = "{\"pad\":\"" + std::string(70 * 1024, 'x') + "\"}",
       .status = 400,
       .reason = L"Bad Request"},
      {.name = "GET", .method = L"GET", .status = 400, .reason = L"Bad Request"},
      {.name = "no command",
       .uri = L"http://ipc.localhost/app",
       .status = 400,
       .reason = L"Bad Request"},
      {.name = "granted, no use here",
       .uri = L"http://ipc.localhost/menu/new",
       .status = 501,
       .reason = L"Not Implemented"},
  };
  for (const auto& c : cases) {
    kasbelo::testing::fake_host host;
    com_ptr<resource_args> args;
    const ipc_answer a = call_channel(host, c, args);
    // A null response would crash the checks below, so the test stops here.
    ASSERT_NE(a.response, nullptr) << c.name;
    EXPECT_EQ(a.response->status, c.status) << c.name << ": " << a.body.dump();
    EXPECT_EQ(a.response->reason, c.reason) << c.name;
    ASSERT_TRUE(a.body.is_object()) << c.name;
    // Only the local origin may read an answer; other pages get it opaque.
    const bool readable = c.origin == L"http://kasbelo.localhost";
    EXPECT_EQ(a.response->headers,
              std::wstring(L"Content-Type: application/json\r\nCache-Control: no-store") +
                  (readable ? L"\r\nAccess-Control-Allow-Origin: http://kasbelo.localhost" : L""))
        << c.name;
    // An answer has one of two shapes: "result" on success, or "error" with a text.
    if (c.status == 200) {
      EXPECT_TRUE(a.body.contains("result")) << c.name;
    } else {
      EXPECT_TRUE(a.body.contains("error") && a.body["error"].is_string()) << c.name;
    }
  }
}

TEST(ipc_route, the_local_page_reads_the_version_and_the_window) {
  kasbelo::testing::fake_host host;
  // A title outside ASCII also checks that the text survives the way into the JSON answer and
  // back.
  host.main().state.title = "كاسبيلو";
  com_ptr<resource_args> args;
  // Only the body is kept from these calls; it is a parsed copy, so reusing args for the next call
  // does no harm to it.
  EXPECT_EQ(call_channel(host, {.name = "version"}, args).body,
            nlohmann::json({{"result", "1.2.1"}}));
  EXPECT_EQ(call_channel(host, {.name = "title", .uri = L"http://ipc.localhost/window/title"}, args)
                .body["result"],
            "كاسبيلو");
  // The same channel at the local origin's own path, where the page's call is same-origin.
  EXPECT_EQ(
      call_channel(
          host, {.name = "same origin", .uri = L"http://kasbelo.localhost/ipc/app/version"}, args)
          .body,
      nlohmann::json({{"result", "1.2.1"}}));
  // The command comes from the URI, the caller from the event: the body changes neither.
  EXPECT_EQ(call_channel(host,
                         {.name = "forged",
                          .origin = L"https://kasbelo.dz",
                          .body = R"({"origin":"http://kasbelo.localhost","label":"main"})",
                          .status = 403},
                         args)
                .response->status,
            403);
}

TEST(ipc_route, leaves_every_other_address_to_its_own_route) {
  for (const wchar_t* uri :
       {L"http://kasbelo.localhost/app/version", L"http://kasbelo.localhost/ipcx/app/version",
        L"http://kasbelo.localhost/ipc", L"http://other.localhost/ipc/app/version",
        L"https://ipc.localhost/app/version", L"http://ipc.localhost:8080/app/version",
        L"http://ipc.localhost.evil.test/app/version",
        L"http://ipc.localhost@evil.test/app/version", L"not a url"}) {
    kasbelo::testing::fake_host host;
    com_ptr<resource_args> args;
    // Origin, window, method and body keep their accepted defaults, so the address alone can be
    // the reason that the event is left alone.
    const ipc_answer a = call_channel(host, {.name = "other", .uri = uri}, args);
    EXPECT_EQ(a.response, nullptr) << platform::win32::to_utf8(uri);
  }
}

}  // namespace
