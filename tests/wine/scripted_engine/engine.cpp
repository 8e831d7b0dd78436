// SPDX-License-Identifier: MIT
// The scripted WebView2 engine: a stand-in for WebView2Loader.dll and the runtime behind it,
// for the test build Kasbelo-scripted.exe. It answers the program's calls as the runtime
// does (completions and events later, from the UI thread's message loop), plays the
// scenario named by KASBELO_ENGINE_SCENARIO and writes what happened to the transcript named
// by KASBELO_ENGINE_TRANSCRIPT (formats in README.md).
#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine_objects.h"
#include "fetch_headers.h"
#include "text.h"
#include "win32_handle.h"

namespace kasbelo::engine {

namespace {

using json = nlohmann::json;
using platform::win32::to_utf16;
using platform::win32::to_utf8;

constexpr wchar_t task_class[] = L"kasbelo.scripted_engine.tasks";
constexpr wchar_t view_class[] = L"kasbelo.scripted_engine.view";
constexpr UINT task_message = WM_APP + 1;
constexpr UINT_PTR wait_timer = 1;
constexpr UINT_PTR second_copy_timer = 2;
constexpr UINT_PTR delayed_timer = 3;
constexpr HRESULT closed_state = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

HINSTANCE g_module = nullptr;

std::wstring environment_variable(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

// Appends one line to the transcript (opened for each line, so a crash loses nothing).
void record(const json& line) {
  static const std::wstring path = environment_variable(L"KASBELO_ENGINE_TRANSCRIPT");
  if (path.empty()) return;
  auto file = platform::win32::adopt_file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;
  const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  DWORD written = 0;
  WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// A method the program is not expected to call: logged, and refused as the SDK allows.
HRESULT not_implemented(const char* name) {
  record({{"not_implemented", name}});
  return E_NOTIMPL;
}

json text_or_null(LPCWSTR text) { return text ? json(to_utf8(text)) : json(nullptr); }

std::string hex_color(BYTE r, BYTE g, BYTE b) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
  return text;
}

json rect_json(const RECT& r) { return json::array({r.left, r.top, r.right, r.bottom}); }

std::optional<COLORREF> parse_color(const json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string text = value.get<std::string>();
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  const unsigned long rgb = std::stoul(text.substr(1), nullptr, 16);
  return RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

HRESULT parse_hresult(const json& value) {
  if (value.is_number_integer()) return static_cast<HRESULT>(value.get<long long>());
  if (value.is_string()) {
    return static_cast<HRESULT>(std::stoul(value.get<std::string>(), nullptr, 0));
  }
  return S_OK;
}

// Re-entrancy (WebView2 reference, "Threading model for WebView2 apps": a handler or completion
// that runs a nested message loop or shows modal UI re-enters the runtime, which it does not
// support): while a handler of the program's runs, a message fetched on this thread (a nested
// loop) or a top-level window created (a dialog, a message box) is written as a `reentrant`
// line, once per handler. A dialog is closed again so that the scenario can go on.
int g_handler_depth = 0;
bool g_reentrancy_noted = false;

// Marks the program's code running inside one event handler or completion handler.
class in_handler {
 public:
  in_handler() {
    if (g_handler_depth++ == 0) g_reentrancy_noted = false;
  }
  ~in_handler() { --g_handler_depth; }
  in_handler(const in_handler&) = delete;
  in_handler& operator=(const in_handler&) = delete;
};

void note_reentrancy(json what) {
  if (g_handler_depth == 0 || g_reentrancy_noted) return;
  g_reentrancy_noted = true;
  record({{"reentrant", std::move(what)}});
}

LRESULT CALLBACK on_message_fetched(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && lparam) {
    note_reentrancy({{"what", "nested message loop"},
                     {"message", reinterpret_cast<const MSG*>(lparam)->message}});
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

void post(std::function<void()> task);
json dialog_line(HWND dialog);

LRESULT CALLBACK on_window_event(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND && g_handler_depth == 0 && lparam) {
    // A dialog the program shows from its own loop (what a person would read, then press OK
    // on): noted once it is filled in, from the loop it runs, and answered.
    const auto window = reinterpret_cast<HWND>(wparam);
    const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lparam)->lpcs;
    const bool is_dialog =
        create && !(create->style & WS_CHILD) && create->lpszClass &&
        (IS_INTRESOURCE(create->lpszClass) ? reinterpret_cast<ULONG_PTR>(create->lpszClass) == 32770
                                           : std::wstring_view(create->lpszClass) == L"#32770");
    if (is_dialog) {
      post([window] {
        if (!IsWindow(window)) return;
        record(dialog_line(window));
        // A task dialog takes its own click message; a message box the OK command.
        PostMessageW(window, TDM_CLICK_BUTTON, IDOK, 0);
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
      });
    }
  }
  if (code == HCBT_CREATEWND && g_handler_depth > 0 && lparam) {
    const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lparam)->lpcs;
    if (create && !(create->style & WS_CHILD)) {
      const auto window = reinterpret_cast<HWND>(wparam);
      wchar_t name[128] = {};
      GetClassNameW(window, name, 128);
      note_reentrancy({{"what", "window created"}, {"class", to_utf8(name)}});
      // Answered from the loop it runs, as someone pressing its close box would.
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Handlers of one event of one object, in the order they were added.
template <class Handler>
class event_list {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_INVALIDARG;
    token->value = ++m_last;
    m_handlers.emplace_back(token->value, com_ptr<Handler>::retain(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(m_handlers, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  // Calls every handler (a copy of the list: a handler may remove itself); returns how many.
  template <class... Args>
  std::size_t raise(Args*... args) {
    auto handlers = m_handlers;
    for (auto& [token, handler] : handlers) {
      const in_handler running;
      handler->Invoke(args...);
    }
    return handlers.size();
  }
  void clear() { m_handlers.clear(); }
  std::size_t size() const { return m_handlers.size(); }

 private:
  INT64 m_last = 0;
  std::vector<std::pair<INT64, com_ptr<Handler>>> m_handlers;
};

// A getter's answer; E_POINTER when there is nowhere to put it.
template <class T>
HRESULT give_value(T value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

class web_view;
class controller;

// What the engine keeps between calls: its message window, the work it posted to itself,
// the scenario and the controllers alive (not owned: they unregister when they go).
struct engine_state {
  platform::win32::unique_window tasks;
  std::deque<std::function<void()>> queue;
  std::deque<json> steps;
  json options = json::object();
  bool scenario_loaded = false;
  bool scenario_started = false;
  bool waiting = false;
  int deferrals_open = 0;
  // After the browser process ended, the steps wait for the program's new web view.
  bool awaiting_controller = false;
  std::vector<controller*> controllers;
  // Pop-ups the runtime opened itself (a NewWindowRequested left unhandled): web views the
  // program never sees, closed with the window that opened them.
  std::vector<com_ptr<ICoreWebView2>> popups;
  // A second copy of the program started by a step, until it ends.
  platform::win32::unique_kernel_handle second_copy;
  // What sees re-entrancy (in_handler): hooks of this thread, gone with the process.
  HHOOK message_hook = nullptr;
  HHOOK window_hook = nullptr;
  // The next controller creation fails with this: the browser died while making it.
  std::optional<HRESULT> controller_creation_failure;
  // Work due later that the steps do not wait for (one at a time: delayed_timer).
  std::vector<std::function<void()>> delayed;
  // Until the browser that died has let the profile folder go (its BrowserProcessExited), a
  // new environment on the folder fails.
  bool profile_busy = false;
};

engine_state& state() {
  static engine_state s;
  return s;
}

void run_step(const json& step);
// The main window's web view that is not closed, if there is one.
controller* main_controller();

// Plays the next scenario step once everything the last one set off has happened. A page can
// only act in a web view that exists: while the program makes a new one (after Close), the
// steps wait for it.
void maybe_next_step() {
  auto& s = state();
  if (!s.scenario_started || s.waiting || s.awaiting_controller || s.deferrals_open > 0 ||
      !s.queue.empty() || s.steps.empty() || !main_controller()) {
    return;
  }
  json step = std::move(s.steps.front());
  s.steps.pop_front();
  s.queue.push_back([step] { run_step(step); });
  PostMessageW(s.tasks.get(), task_message, 0, 0);
}

// Runs `task` later, from the message loop of the thread that made the engine.
void post(std::function<void()> task) {
  auto& s = state();
  s.queue.push_back(std::move(task));
  PostMessageW(s.tasks.get(), task_message, 0, 0);
}

LRESULT CALLBACK task_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto& s = state();
  if (message == task_message) {
    if (!s.queue.empty()) {
      auto task = std::move(s.queue.front());
      s.queue.pop_front();
      // No exception may cross the program's message loop (a step of the wrong shape throws).
      try {
        task();
      } catch (const std::exception& failure) {
        record({{"scenario_error", failure.what()}});
      }
    }
    maybe_next_step();
    return 0;
  }
  if (message == WM_TIMER && wparam == second_copy_timer) {
    DWORD status = STILL_ACTIVE;
    if (GetExitCodeProcess(s.second_copy.get(), &status) && status == STILL_ACTIVE) return 0;
    KillTimer(window, second_copy_timer);
    s.second_copy.reset();
    record({{"event", "second_copy_ended"}, {"status", status}});
    s.waiting = false;
    maybe_next_step();
    return 0;
  }
  if (message == WM_TIMER && wparam == delayed_timer) {
    KillTimer(window, delayed_timer);
    for (auto& task : std::exchange(s.delayed, {})) task();
    maybe_next_step();
    return 0;
  }
  if (message == WM_TIMER && wparam == wait_timer) {
    KillTimer(window, wait_timer);
    s.waiting = false;
    maybe_next_step();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void load_scenario() {
  auto& s = state();
  if (s.scenario_loaded) return;
  s.scenario_loaded = true;
  const std::wstring path = environment_variable(L"KASBELO_ENGINE_SCENARIO");
  if (path.empty()) return;
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) {
    record({{"scenario_error", "cannot open " + to_utf8(path)}});
    return;
  }
  for (std::string line; std::getline(in, line);) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    json parsed = json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
      record({{"scenario_error", "not a JSON object: " + line}});
    } else if (parsed.contains("options") && !parsed["options"].is_object()) {
      record({{"scenario_error", "options are not an object: " + line}});
    } else if (parsed.contains("options")) {
      s.options.update(parsed["options"]);
    } else {
      s.steps.push_back(std::move(parsed));
    }
  }
}

void start_engine() {
  auto& s = state();
  if (s.tasks) return;
  WNDCLASSEXW tasks{};
  tasks.cbSize = sizeof tasks;
  tasks.lpfnWndProc = &task_procedure;
  tasks.hInstance = g_module;
  tasks.lpszClassName = task_class;
  RegisterClassExW(&tasks);
  s.tasks.reset(
      CreateWindowExW(0, task_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_module, nullptr));
  s.message_hook =
      SetWindowsHookExW(WH_GETMESSAGE, &on_message_fetched, nullptr, GetCurrentThreadId());
  s.window_hook = SetWindowsHookExW(WH_CBT, &on_window_event, nullptr, GetCurrentThreadId());
  load_scenario();
}

// Does `pattern` (with * for any run of characters) match `uri`?
bool matches(std::wstring_view pattern, std::wstring_view uri) {
  if (pattern.empty()) return uri.empty();
  if (pattern.front() == L'*') {
    for (std::size_t skip = 0; skip <= uri.size(); ++skip) {
      if (matches(pattern.substr(1), uri.substr(skip))) return true;
    }
    return false;
  }
  return !uri.empty() && towlower(pattern.front()) == towlower(uri.front()) &&
         matches(pattern.substr(1), uri.substr(1));
}

// The origin of an absolute URI, as scheme://host[:port] in lower case (enough for the
// engine's own URIs: no user-info, no default ports written out).
std::wstring origin_of(std::wstring_view uri) {
  const auto scheme_end = uri.find(L"://");
  if (scheme_end == std::wstring_view::npos) return {};
  const auto path = uri.find_first_of(L"/?#", scheme_end + 3);
  std::wstring origin(uri.substr(0, path));
  for (auto& c : origin) c = static_cast<wchar_t>(towlower(c));
  return origin;
}

// A POST to another origin than the page's that sends it.
bool is_cross_origin_post(const request_fields& fields, std::wstring_view page) {
  return _wcsicmp(fields.method.c_str(), L"POST") == 0 && origin_of(fields.uri) != origin_of(page);
}

// The answer the program put on a WebResourceRequested event, as the transcript shows it.
json describe_response(ICoreWebView2WebResourceResponse* answer) {
  if (!answer) return {{"response", nullptr}};
  auto* response = static_cast<resource_response*>(answer);
  const auto body = response->body();
  json headers = json::object();
  std::string content_type;
  for (const auto& [name, value] : response_headers(response->headers).headers) {
    headers[to_utf8(name)] = to_utf8(value);
    if (_wcsicmp(name.c_str(), L"Content-Type") == 0) content_type = to_utf8(value);
  }
  json out = {{"status", response->status},   {"reason", to_utf8(response->reason)},
              {"content_type", content_type}, {"headers", headers},
              {"sha256", sha256_hex(body)},   {"length", body.size()}};
  // Short text answers (the channel's JSON) are shown as they are.
  if ((content_type.starts_with("application/json") || content_type.starts_with("text/plain")) &&
      body.size() <= 4096) {
    out["body"] = std::string(body.begin(), body.end());
  }
  return out;
}

// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2acceleratorkeypressedeventargs
// A key pressed while the web view has the focus, seen by the host before the page.
class accelerator_key_args final : public com_object<ICoreWebView2AcceleratorKeyPressedEventArgs>,
                                   counted {
 public:
  explicit accelerator_key_args(UINT virtual_key) : m_key(virtual_key) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    if (!key) return E_POINTER;
    *key = m_key;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
    if (!lparam) return E_POINTER;
    *lparam = 1;  // one press, no repeat
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
    if (!status) return E_POINTER;
    *status = COREWEBVIEW2_PHYSICAL_KEY_STATUS{
        1, MapVirtualKeyW(m_key, MAPVK_VK_TO_VSC), FALSE, FALSE, FALSE, FALSE};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (!handled) return E_POINTER;
    *handled = m_handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    m_handled = handled;
    return S_OK;
  }

 private:
  UINT m_key;
  BOOL m_handled = FALSE;
};

#define KASBELO_ENGINE_NOT_IMPLEMENTED(name, ...) \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return not_implemented(#name); }

// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2downloadoperation
// A download the runtime runs in its browser process, as the program sees it from
// DownloadStarting on. Its events (BytesReceivedChanged, StateChanged: "No event args exist and
// the args parameter is set to null") come from the loop; Cancel ends it later, with State
// INTERRUPTED and InterruptReason USER_CANCELED, and does nothing to one that has ended.
class download_operation final : public com_object<ICoreWebView2DownloadOperation>, counted {
 public:
  download_operation(std::wstring uri, INT64 total, std::wstring path)
      : m_uri(std::move(uri)), m_total(total), m_path(std::move(path)) {}

  bool is_running() const { return m_state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS; }
  const std::wstring& uri() const { return m_uri; }
  void put_path(std::wstring path) { m_path = std::move(path); }
  // More of the file arrived: BytesReceived grows and BytesReceivedChanged is raised.
  void receive(INT64 bytes) {
    if (!is_running() || bytes <= m_received) return;
    m_received = bytes;
    m_bytes_received_changed.raise(static_cast<ICoreWebView2DownloadOperation*>(this),
                                   static_cast<IUnknown*>(nullptr));
  }
  // The download ends: StateChanged is raised, unless the web view went with it (`raise`).
  void end(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason,
           bool raise = true) {
    if (!is_running()) return;
    if (m_cancelled) {
      // Cancel asked for it first: whatever comes next, the download ends as cancelled.
      state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
      reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED;
    }
    if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED && m_total > 0) receive(m_total);
    m_state = state;
    m_reason = reason;
    const std::size_t handlers =
        raise ? m_state_changed.raise(static_cast<ICoreWebView2DownloadOperation*>(this),
                                      static_cast<IUnknown*>(nullptr))
              : 0;
    record({{"event", "download_state_changed"},
            {"uri", to_utf8(m_uri)},
            {"state", state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED ? "completed" : "interrupted"},
            {"interrupt_reason", static_cast<int>(reason)},
            {"bytes_received", m_received},
            {"handlers", handlers}});
    if (!raise) {
      m_state_changed.clear();
      m_bytes_received_changed.clear();
    }
  }

  HRESULT STDMETHODCALLTYPE
  add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* handler,
                           EventRegistrationToken* token) override {
    record({{"call", "add_BytesReceivedChanged"}});
    return m_bytes_received_changed.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) override {
    record({{"call", "remove_BytesReceivedChanged"}});
    return m_bytes_received_changed.remove(token);
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_EstimatedEndTimeChanged,
                                 ICoreWebView2EstimatedEndTimeChangedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_EstimatedEndTimeChanged, EventRegistrationToken)
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    record({{"call", "add_StateChanged"}});
    return m_state_changed.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
    record({{"call", "remove_StateChanged"}});
    return m_state_changed.remove(token);
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(m_uri, uri); }
  HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* value) override {
    return give_string(L"attachment", value);
  }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* value) override {
    return give_string(L"application/octet-stream", value);
  }
  // "-1 if the size is unknown" (no Content-Length).
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) override {
    if (!value) return E_POINTER;
    *value = m_total;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* value) override {
    if (!value) return E_POINTER;
    *value = m_received;
    return S_OK;
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_EstimatedEndTime, LPWSTR*)
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    return give_string(m_path, path);
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* value) override {
    if (!value) return E_POINTER;
    *value = m_state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* value) override {
    if (!value) return E_POINTER;
    *value = m_reason;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Cancel() override {
    record({{"call", "cancel_download"}, {"uri", to_utf8(m_uri)}});
    if (is_running()) m_cancelled = true;
    post([self = com_ptr<download_operation>::retain(this)] {
      self->end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
                COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
    });
    return S_OK;
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(Pause)
  KASBELO_ENGINE_NOT_IMPLEMENTED(Resume)
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_CanResume, BOOL*)

 private:
  std::wstring m_uri;
  INT64 m_total;
  INT64 m_received = 0;
  bool m_cancelled = false;
  std::wstring m_path;
  COREWEBVIEW2_DOWNLOAD_STATE m_state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON m_reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  event_list<ICoreWebView2BytesReceivedChangedEventHandler> m_bytes_received_changed;
  event_list<ICoreWebView2StateChangedEventHandler> m_state_changed;
};

// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2downloadstartingeventargs
// Cancel: no download and no dialog; Handled: the runtime's own download list stays hidden;
// ResultFilePath: where the file goes (the Downloads folder by default).
class download_starting_args final : public com_object<ICoreWebView2DownloadStartingEventArgs>,
                                     counted {
 public:
  download_starting_args(com_ptr<download_operation> operation, std::wstring result_path)
      : path(std::move(result_path)), m_operation(std::move(operation)) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
    if (!out) return E_POINTER;
    *out = com_ptr<ICoreWebView2DownloadOperation>::retain(m_operation.get()).release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
    return give_string(path, out);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
    if (!value) return E_INVALIDARG;
    path = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(GetDeferral, ICoreWebView2Deferral**)

  BOOL cancel = FALSE;
  BOOL handled = FALSE;
  std::wstring path;

 private:
  com_ptr<download_operation> m_operation;
};

// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2printsettings
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2printsettings2
// What ICoreWebView2Environment6::CreatePrintSettings gives: the reference's defaults (8.5 × 11
// inches, margins of 1 cm, scale 1.0, one copy, the default printer) and its refusals: a scale
// outside 0.1 to 2.0, a page length not above zero, a negative margin, copies below one or pages
// per side other than 1, 2, 4, 6, 9 or 16 answer E_INVALIDARG and leave the value as it was.
class print_settings final : public com_object<ICoreWebView2PrintSettings2>, counted {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out && iid == IID_ICoreWebView2PrintSettings) {
      *out = static_cast<ICoreWebView2PrintSettings2*>(this);
      AddRef();
      return S_OK;
    }
    return com_object::QueryInterface(iid, out);
  }

  // What the transcript shows of a print made with these settings.
  json describe() const {
    return {{"printer_name", to_utf8(m_printer)},
            {"copies", m_copies},
            {"scale_factor", m_scale},
            {"orientation",
             m_orientation == COREWEBVIEW2_PRINT_ORIENTATION_LANDSCAPE ? "landscape" : "portrait"},
            {"page_width", m_width},
            {"page_height", m_height},
            {"margins", json::array({m_top, m_right, m_bottom, m_left})},
            {"header_and_footer", m_header_footer != FALSE},
            {"backgrounds", m_backgrounds != FALSE}};
  }
  const std::wstring& printer() const { return m_printer; }
  // "Invalid settings for a given printer": margins that leave nothing of the page.
  bool fits_page() const { return m_left + m_right < m_width && m_top + m_bottom < m_height; }

#define KASBELO_ENGINE_PRINT_VALUE(name, type, member, valid)  \
  HRESULT STDMETHODCALLTYPE get_##name(type* value) override { \
    if (!value) return E_POINTER;                              \
    *value = member;                                           \
    return S_OK;                                               \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##name(type value) override {  \
    if (!(valid)) return E_INVALIDARG;                         \
    member = value;                                            \
    return S_OK;                                               \
  }
  KASBELO_ENGINE_PRINT_VALUE(Orientation, COREWEBVIEW2_PRINT_ORIENTATION, m_orientation,
                             value == COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT ||
                                 value == COREWEBVIEW2_PRINT_ORIENTATION_LANDSCAPE)
  KASBELO_ENGINE_PRINT_VALUE(ScaleFactor, double, m_scale, value >= 0.1 && value <= 2.0)
  KASBELO_ENGINE_PRINT_VALUE(PageWidth, double, m_width, value > 0)
  KASBELO_ENGINE_PRINT_VALUE(PageHeight, double, m_height, value > 0)
  KASBELO_ENGINE_PRINT_VALUE(MarginTop, double, m_top, value >= 0)
  KASBELO_ENGINE_PRINT_VALUE(MarginBottom, double, m_bottom, value >= 0)
  KASBELO_ENGINE_PRINT_VALUE(MarginLeft, double, m_left, value >= 0)
  KASBELO_ENGINE_PRINT_VALUE(MarginRight, double, m_right, value >= 0)
  KASBELO_ENGINE_PRINT_VALUE(ShouldPrintBackgrounds, BOOL, m_backgrounds, true)
  KASBELO_ENGINE_PRINT_VALUE(ShouldPrintSelectionOnly, BOOL, m_selection_only, true)
  KASBELO_ENGINE_PRINT_VALUE(ShouldPrintHeaderAndFooter, BOOL, m_header_footer, true)
  KASBELO_ENGINE_PRINT_VALUE(PagesPerSide, INT32, m_pages_per_side,
                             value == 1 || value == 2 || value == 4 || value == 6 || value == 9 ||
                                 value == 16)
  KASBELO_ENGINE_PRINT_VALUE(Copies, INT32, m_copies, value >= 1)
  KASBELO_ENGINE_PRINT_VALUE(Collation, COREWEBVIEW2_PRINT_COLLATION, m_collation, true)
  KASBELO_ENGINE_PRINT_VALUE(ColorMode, COREWEBVIEW2_PRINT_COLOR_MODE, m_color_mode, true)
  KASBELO_ENGINE_PRINT_VALUE(Duplex, COREWEBVIEW2_PRINT_DUPLEX, m_duplex, true)
  KASBELO_ENGINE_PRINT_VALUE(MediaSize, COREWEBVIEW2_PRINT_MEDIA_SIZE, m_media_size, true)
#undef KASBELO_ENGINE_PRINT_VALUE
#define KASBELO_ENGINE_PRINT_TEXT(name, member)                  \
  HRESULT STDMETHODCALLTYPE get_##name(LPWSTR* value) override { \
    return give_string(member, value);                           \
  }                                                              \
  HRESULT STDMETHODCALLTYPE put_##name(LPCWSTR value) override { \
    if (!value) return E_INVALIDARG;                             \
    member = value;                                              \
    return S_OK;                                                 \
  }
  KASBELO_ENGINE_PRINT_TEXT(HeaderTitle, m_header_title)
  KASBELO_ENGINE_PRINT_TEXT(FooterUri, m_footer_uri)
  KASBELO_ENGINE_PRINT_TEXT(PageRanges, m_page_ranges)
  KASBELO_ENGINE_PRINT_TEXT(PrinterName, m_printer)
#undef KASBELO_ENGINE_PRINT_TEXT

 private:
  COREWEBVIEW2_PRINT_ORIENTATION m_orientation = COREWEBVIEW2_PRINT_ORIENTATION_PORTRAIT;
  double m_scale = 1.0;
  double m_width = 8.5, m_height = 11;
  double m_top = 1 / 2.54, m_bottom = 1 / 2.54, m_left = 1 / 2.54, m_right = 1 / 2.54;
  BOOL m_backgrounds = FALSE, m_selection_only = FALSE, m_header_footer = FALSE;
  INT32 m_pages_per_side = 1, m_copies = 1;
  COREWEBVIEW2_PRINT_COLLATION m_collation = COREWEBVIEW2_PRINT_COLLATION_DEFAULT;
  COREWEBVIEW2_PRINT_COLOR_MODE m_color_mode = COREWEBVIEW2_PRINT_COLOR_MODE_DEFAULT;
  COREWEBVIEW2_PRINT_DUPLEX m_duplex = COREWEBVIEW2_PRINT_DUPLEX_DEFAULT;
  COREWEBVIEW2_PRINT_MEDIA_SIZE m_media_size = COREWEBVIEW2_PRINT_MEDIA_SIZE_DEFAULT;
  std::wstring m_header_title, m_footer_uri, m_page_ranges;
  std::wstring m_printer;  // empty: the default printer
};

// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2webmessagereceivedeventargs
// A message a top-level document posted with window.chrome.webview.postMessage: Source is the
// document's URI as the runtime knows it; a message that is not a string cannot be read as one
// (TryGetWebMessageAsString answers E_INVALIDARG).
class web_message_args final : public com_object<ICoreWebView2WebMessageReceivedEventArgs>,
                               counted {
 public:
  web_message_args(std::wstring source, json message)
      : m_source(std::move(source)), m_message(std::move(message)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    return give_string(m_source, value);
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    return give_string(to_utf16(m_message.dump()), value);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!m_message.is_string()) return E_INVALIDARG;
    return give_string(to_utf16(m_message.get<std::string>()), value);
  }

 private:
  std::wstring m_source;
  json m_message;
};

// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2contextmenuitem
// An item of the page's menu: the runtime's own (a Name such as "reload"), or one the program
// made with ICoreWebView2Environment9::CreateContextMenuItem (Name "custom"), whose
// CustomItemSelected is raised when it is chosen. Submenus and icons are not played.
class context_menu_item final : public com_object<ICoreWebView2ContextMenuItem>, counted {
 public:
  context_menu_item(std::wstring name, std::wstring label, INT32 id,
                    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind)
      : m_name(std::move(name)), m_label(std::move(label)), m_id(id), m_kind(kind) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override { return give_string(m_name, value); }
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* value) override {
    return give_string(m_label, value);
  }
  HRESULT STDMETHODCALLTYPE get_CommandId(INT32* value) override { return give_value(m_id, value); }
  HRESULT STDMETHODCALLTYPE get_ShortcutKeyDescription(LPWSTR* value) override {
    return give_string(L"", value);
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_Icon, IStream**)
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) override {
    return give_value(m_kind, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsEnabled(BOOL value) override {
    m_enabled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL* value) override {
    return give_value(m_enabled, value);
  }
  HRESULT STDMETHODCALLTYPE put_IsChecked(BOOL value) override {
    m_checked = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL* value) override {
    return give_value(m_checked, value);
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_Children, ICoreWebView2ContextMenuItemCollection**)
  HRESULT STDMETHODCALLTYPE
  add_CustomItemSelected(ICoreWebView2CustomItemSelectedEventHandler* handler,
                         EventRegistrationToken* token) override {
    return m_selected.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_CustomItemSelected(EventRegistrationToken token) override {
    return m_selected.remove(token);
  }

  const std::wstring& label() const { return m_label; }
  bool custom() const { return m_name == L"custom"; }
  bool enabled() const { return m_enabled != FALSE; }
  // "The event is raised after the context menu is closed": args is null.
  std::size_t select() {
    return m_selected.raise(static_cast<ICoreWebView2ContextMenuItem*>(this),
                            static_cast<IUnknown*>(nullptr));
  }

 private:
  std::wstring m_name, m_label;
  INT32 m_id;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND m_kind;
  BOOL m_enabled = TRUE, m_checked = FALSE;
  event_list<ICoreWebView2CustomItemSelectedEventHandler> m_selected;
};

// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2contextmenuitemcollection
// The menu's items, in order; an index past the end is refused (E_INVALIDARG). Only items the
// runtime made (its own, or CreateContextMenuItem's) can be put in.
class context_menu_items final : public com_object<ICoreWebView2ContextMenuItemCollection>,
                                 counted {
 public:
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override {
    return give_value(static_cast<UINT32>(m_items.size()), value);
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                            ICoreWebView2ContextMenuItem** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (index >= m_items.size()) return E_INVALIDARG;
    m_items[index]->AddRef();
    *value = m_items[index].get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    if (index >= m_items.size()) return E_INVALIDARG;
    m_items.erase(m_items.begin() + index);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32 index,
                                               ICoreWebView2ContextMenuItem* value) override {
    if (!value || index > m_items.size()) return E_INVALIDARG;
    m_items.insert(m_items.begin() + index,
                   com_ptr<context_menu_item>::retain(static_cast<context_menu_item*>(value)));
    return S_OK;
  }
  void add(com_ptr<context_menu_item> item) { m_items.push_back(std::move(item)); }
  const std::vector<com_ptr<context_menu_item>>& items() const { return m_items; }

 private:
  std::vector<com_ptr<context_menu_item>> m_items;
};

// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2contextmenutarget
// What the merchant opened the menu on: the page itself, in the main frame, no link, no
// selection.
class context_menu_target final : public com_object<ICoreWebView2ContextMenuTarget>, counted {
 public:
  explicit context_menu_target(std::wstring page) : m_page(std::move(page)) {}
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* value) override {
    return give_value(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* value) override { return no(value); }
  HRESULT STDMETHODCALLTYPE get_IsRequestedForMainFrame(BOOL* value) override {
    return give_value(TRUE, value);
  }
  HRESULT STDMETHODCALLTYPE get_PageUri(LPWSTR* value) override {
    return give_string(m_page, value);
  }
  HRESULT STDMETHODCALLTYPE get_FrameUri(LPWSTR* value) override {
    return give_string(m_page, value);
  }
  HRESULT STDMETHODCALLTYPE get_HasLinkUri(BOOL* value) override { return no(value); }
  HRESULT STDMETHODCALLTYPE get_LinkUri(LPWSTR* value) override { return give_string(L"", value); }
  HRESULT STDMETHODCALLTYPE get_HasLinkText(BOOL* value) override { return no(value); }
  HRESULT STDMETHODCALLTYPE get_LinkText(LPWSTR* value) override { return give_string(L"", value); }
  HRESULT STDMETHODCALLTYPE get_HasSourceUri(BOOL* value) override { return no(value); }
  HRESULT STDMETHODCALLTYPE get_SourceUri(LPWSTR* value) override {
    return give_string(L"", value);
  }
  HRESULT STDMETHODCALLTYPE get_HasSelection(BOOL* value) override { return no(value); }
  HRESULT STDMETHODCALLTYPE get_SelectionText(LPWSTR* value) override {
    return give_string(L"", value);
  }

 private:
  static HRESULT no(BOOL* value) { return give_value(FALSE, value); }
  std::wstring m_page;
};

// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2contextmenurequestedeventargs
// The menu about to show: its items can be changed; a handler that sets Handled shows none of
// its own (the runtime then shows nothing).
class context_menu_args final : public com_object<ICoreWebView2ContextMenuRequestedEventArgs>,
                                counted {
 public:
  context_menu_args(com_ptr<context_menu_items> items, std::wstring page)
      : m_items(std::move(items)), m_page(std::move(page)) {}
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) override {
    if (!value) return E_POINTER;
    m_items->AddRef();
    *value = m_items.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** value) override {
    if (!value) return E_POINTER;
    *value = make_com<context_menu_target>(m_page).release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Location(POINT* value) override {
    return give_value(POINT{100, 100}, value);
  }
  HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32 value) override {
    m_selected = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* value) override {
    return give_value(m_selected, value);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    m_handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    return give_value(m_handled, value);
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(GetDeferral, ICoreWebView2Deferral**)
  bool handled() const { return m_handled != FALSE; }

 private:
  com_ptr<context_menu_items> m_items;
  std::wstring m_page;
  INT32 m_selected = -1;
  BOOL m_handled = FALSE;
};

class frame_created_args final : public com_object<ICoreWebView2FrameCreatedEventArgs>, counted {
 public:
  explicit frame_created_args(com_ptr<ICoreWebView2Frame> frame) : m_frame(std::move(frame)) {}
  HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** out) override {
    if (!out) return E_POINTER;
    *out = com_ptr<ICoreWebView2Frame>::retain(m_frame.get()).release();
    return S_OK;
  }

 private:
  com_ptr<ICoreWebView2Frame> m_frame;
};

// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2frame
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2frame2
// An iframe of the top document, as FrameCreated hands it over. Its WebMessageReceived is raised
// when the frame's document posts (window.chrome.webview.postMessage), with that document's URI
// as Source ("the URI of the document that sent this web message"); PostWebMessageAsJson reaches
// the frame's document later ("The message is sent asynchronously"). Destroyed is raised when
// "the document containing that iframe is destroyed" (a new top document commits, or the view
// closes); a destroyed frame's calls fail with ERROR_INVALID_STATE, as a closed view's do.
// Its own navigation events, script runs and host objects are not played.
class frame_object final : public com_object<ICoreWebView2Frame2>, counted {
 public:
  using reader = std::function<void(const json&)>;
  frame_object(std::wstring name, reader read) : m_name(std::move(name)), m_read(std::move(read)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out && iid == IID_ICoreWebView2Frame) {
      *out = static_cast<ICoreWebView2Frame2*>(this);
      AddRef();
      return S_OK;
    }
    return com_object::QueryInterface(iid, out);
  }

  // The frame's document: its address, its markup, the paper its @page asks for (mm), and
  // whether it was created with the program's script that hands a frame's print() over.
  struct document_state {
    std::wstring source = L"about:blank";
    std::string html;
    std::optional<std::pair<double, double>> page_mm;
    bool hands_print = false;
  };
  document_state document;

  bool is_destroyed() const { return m_destroyed; }
  // The frame's document posts `message`; returns how many handlers saw it.
  std::size_t post_from_document(const json& message) {
    if (m_destroyed) return 0;
    auto args = make_com<web_message_args>(document.source, message);
    return m_web_message_received.raise(
        static_cast<ICoreWebView2Frame*>(this),
        static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args.get()));
  }
  void destroy() {
    if (std::exchange(m_destroyed, true)) return;
    const auto handlers = m_destroyed_handlers.raise(static_cast<ICoreWebView2Frame*>(this),
                                                     static_cast<IUnknown*>(nullptr));
    record({{"event", "frame_destroyed"}, {"name", to_utf8(m_name)}, {"handlers", handlers}});
    m_destroyed_handlers.clear();
    m_web_message_received.clear();
    m_read = {};
  }

  void forget_reader() { m_read = {}; }

  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override { return give_string(m_name, name); }
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_NameChanged, ICoreWebView2FrameNameChangedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_NameChanged, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(AddHostObjectToScriptWithOrigins, LPCWSTR, VARIANT*, UINT32,
                                 LPCWSTR*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(RemoveHostObjectFromScript, LPCWSTR)
  HRESULT STDMETHODCALLTYPE add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* handler,
                                          EventRegistrationToken* token) override {
    record({{"call", "frame_add_Destroyed"}});
    if (m_destroyed) return closed_state;
    return m_destroyed_handlers.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_Destroyed(EventRegistrationToken token) override {
    return m_destroyed_handlers.remove(token);
  }
  HRESULT STDMETHODCALLTYPE IsDestroyed(BOOL* destroyed) override {
    return give_value<BOOL>(m_destroyed, destroyed);
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_NavigationStarting,
                                 ICoreWebView2FrameNavigationStartingEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_NavigationStarting, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_ContentLoading, ICoreWebView2FrameContentLoadingEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_ContentLoading, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_NavigationCompleted,
                                 ICoreWebView2FrameNavigationCompletedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_NavigationCompleted, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_DOMContentLoaded,
                                 ICoreWebView2FrameDOMContentLoadedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_DOMContentLoaded, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(ExecuteScript, LPCWSTR,
                                 ICoreWebView2ExecuteScriptCompletedHandler*)
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2frame2#postwebmessageasjson
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR text) override {
    const json message = json::parse(to_utf8(text ? text : L""), nullptr, false);
    record({{"call", "frame_post_web_message"},
            {"message", message.is_discarded() ? json() : message}});
    if (m_destroyed) return closed_state;
    if (!text || message.is_discarded()) return E_INVALIDARG;
    post([self = com_ptr<frame_object>::retain(this), message] {
      if (!self->m_destroyed && self->m_read) self->m_read(message);
    });
    return S_OK;
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(PostWebMessageAsString, LPCWSTR)
  HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* handler,
                         EventRegistrationToken* token) override {
    record({{"call", "frame_add_WebMessageReceived"}});
    if (m_destroyed) return closed_state;
    return m_web_message_received.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    return m_web_message_received.remove(token);
  }

 private:
  std::wstring m_name;
  reader m_read;  // the frame's document reading what the host posts
  bool m_destroyed = false;
  event_list<ICoreWebView2FrameDestroyedEventHandler> m_destroyed_handlers;
  event_list<ICoreWebView2FrameWebMessageReceivedEventHandler> m_web_message_received;
};

// ICoreWebView2_4 for DownloadStarting and ICoreWebView2_16 for printing; the members of _2 to _16
// the program does not call answer E_NOTIMPL.
class web_view final : public com_object<ICoreWebView2_16>, counted {
 public:
  explicit web_view(controller* owner) : m_owner(owner) {}
  ~web_view() override {
    // The program may hold a frame longer than the view: it reads nothing more.
    for (auto& f : m_frames) f->forget_reader();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    const IID* older[] = {&IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,
                          &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,
                          &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,
                          &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
                          &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15};
    if (out && std::any_of(std::begin(older), std::end(older),
                           [&](const IID* known) { return iid == *known; })) {
      *out = static_cast<ICoreWebView2_16*>(this);
      AddRef();
      return S_OK;
    }
    return com_object::QueryInterface(iid, out);
  }

  // The controller went first (the program may hold the web view longer).
  void forget_owner() { m_owner = nullptr; }

  // Closed (by Close or by the browser process ending): no more events, calls fail.
  void close() {
    m_closed = true;
    m_held_scripts.clear();  // a closed view runs nothing more
    m_navigation_starting.clear();
    m_content_loading.clear();
    m_source_changed.clear();
    m_navigation_completed.clear();
    m_new_window_requested.clear();
    m_web_resource_requested.clear();
    m_process_failed.clear();
    m_frame_navigation_starting.clear();
    m_download_starting.clear();
    m_web_message_received.clear();
    m_frame_created.clear();
    destroy_frames();
    // A print under way is lost with the view: no completion comes.
    m_printing = false;
    m_print_handler = {};
    m_print_ticket.reset();
    // The downloads this view started go with it, their partial files too (the program's
    // handlers are gone: nothing is raised).
    for (auto& download : std::exchange(m_downloads, {})) {
      download->end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
                    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN, false);
    }
  }
  bool is_closed() const { return m_closed; }
  const std::wstring& source() const { return m_source; }

  // How a top-level navigation goes once it has started.
  struct navigation_plan {
    std::optional<COLORREF> background;
    std::vector<std::wstring> redirects;  // hops after the first URI, same navigation id
    bool held = false;                    // waits for a later step (no response yet)
    // The document that started it (its URL); none for the program's or the runtime's own.
    std::optional<std::wstring> initiator;
    // The markup of a document the program gave (NavigateToString), none for a fetched one.
    std::optional<std::string> html;

    static navigation_plan with_background(std::optional<COLORREF> color) {
      navigation_plan plan;
      plan.background = color;
      return plan;
    }
    static navigation_plan held_one() {
      navigation_plan plan;
      plan.held = true;
      return plan;
    }
  };
  // A top-level navigation, as the page (plan.initiator) or the program starts it. Returns its
  // id.
  UINT64 start_navigation(const std::wstring& uri, bool user, navigation_plan plan);
  // A document of the page (or of `from`) loads a URI in a frame.
  void frame(const json& step);
  // The page navigates to a scheme the system would launch a program for.
  void external(const json& step);
  // A request of the current page; answered by the program only under a filter.
  void page_request(const json& step);
  void new_window(const json& step);
  // The navigation in flight (or a new one to `uri`) fails before it commits; with
  // `error_page` the runtime's error page commits instead.
  void network_error(const json& step);
  // window.stop(): a navigation in flight ends with CONNECTION_ABORTED.
  void stop();
  // A navigation whose response is a download: it ends without a document.
  void download(const json& step);
  // The oldest download still running ends (completed, or interrupted by the network).
  void finish_download(const json& step);
  // The page changes its address without a new document (history.pushState).
  void route(const std::wstring& uri);
  void process_failed(const process_failure& failure, const std::string& name);
  // The page answers again after a hang: the scripts it held run now.
  void page_answers();
  // The page guards against leaving (beforeunload) and the merchant answers the runtime's own
  // question about its next navigation: true to stay, false to leave.
  void guard_next_navigation(bool stay) { m_guard = stay; }
  bool is_hung() const { return m_hung; }
  // The runtime's own reload (its F5), not one the program asked for.
  void reload_by_runtime() {
    post([self = com_ptr<web_view>::retain(this)] {
      self->start_navigation(self->m_source, true,
                             navigation_plan::with_background(self->m_background));
    });
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    if (!out) return E_POINTER;
    *out = com_ptr<ICoreWebView2Settings>::retain(m_settings.get()).release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return give_string(m_source, uri); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record({{"call", "navigate"}, {"uri", text_or_null(uri)}});
    if (m_closed) return closed_state;
    if (!uri) return E_INVALIDARG;
    // "Navigations initiated via WebView2 APIs are considered as user initiated."
    // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2navigationstartingeventargs#get_isuserinitiated
    post([self = com_ptr<web_view>::retain(this), target = std::wstring(uri)] {
      self->start_navigation(target, true, {});
    });
    return S_OK;
  }
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#navigatetostring
  // "The htmlContent parameter may not be larger than 2 MB (2 * 1024 * 1024 bytes) in total size.
  // The origin of the new page is about:blank." Larger is refused with E_INVALIDARG, its size
  // read as the larger of its UTF-16 and UTF-8 forms (as strict as either reading); the
  // navigation goes as the program's own Navigate does, to about:blank.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    const std::string markup = html ? to_utf8(html) : std::string();
    const std::size_t utf16_bytes = html ? wcslen(html) * sizeof(wchar_t) : 0;
    record({{"call", "navigate_to_string"}, {"bytes", markup.size()}});
    if (m_closed) return closed_state;
    if (!html || std::max(markup.size(), utf16_bytes) > std::size_t{2} * 1024 * 1024) {
      return E_INVALIDARG;
    }
    post([self = com_ptr<web_view>::retain(this), markup] {
      navigation_plan plan;
      plan.html = markup;
      self->start_navigation(L"about:blank", true, std::move(plan));
    });
    return S_OK;
  }

#define KASBELO_ENGINE_EVENT(name, handler_type, list)                                       \
  HRESULT STDMETHODCALLTYPE add_##name(handler_type* handler, EventRegistrationToken* token) \
      override {                                                                             \
    record({{"call", "add_" #name}});                                                        \
    if (m_closed) return closed_state;                                                       \
    return list.add(handler, token);                                                         \
  }                                                                                          \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken token) override {           \
    record({{"call", "remove_" #name}});                                                     \
    return list.remove(token);                                                               \
  }
  KASBELO_ENGINE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                       m_navigation_starting)
  KASBELO_ENGINE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, m_content_loading)
  KASBELO_ENGINE_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler, m_source_changed)
  KASBELO_ENGINE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler,
                       m_navigation_completed)
  KASBELO_ENGINE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler,
                       m_new_window_requested)
  KASBELO_ENGINE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                       m_web_resource_requested)
  KASBELO_ENGINE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, m_process_failed)
  KASBELO_ENGINE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                       m_frame_navigation_starting)
#undef KASBELO_ENGINE_EVENT

  KASBELO_ENGINE_NOT_IMPLEMENTED(add_HistoryChanged, ICoreWebView2HistoryChangedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_HistoryChanged, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_FrameNavigationCompleted,
                                 ICoreWebView2NavigationCompletedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_FrameNavigationCompleted, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_ScriptDialogOpening,
                                 ICoreWebView2ScriptDialogOpeningEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_ScriptDialogOpening, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_PermissionRequested,
                                 ICoreWebView2PermissionRequestedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_PermissionRequested, EventRegistrationToken)
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#addscripttoexecuteondocumentcreated
  // "Applied asynchronously": a script counts for the documents created after its completion,
  // which gives its id; documents already there never run it.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    record(
        {{"call", "add_script_to_execute_on_document_created"}, {"script", text_or_null(script)}});
    if (m_closed) return closed_state;
    if (!script) return E_INVALIDARG;
    const std::wstring id = std::to_wstring(++m_last_script_id);
    post([self = com_ptr<web_view>::retain(this), text = std::wstring(script), id,
          handler =
              com_ptr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::retain(
                  done)] {
      if (self->m_closed) return;
      self->m_document_scripts.emplace_back(id, text);
      if (handler) {
        const in_handler running;
        handler->Invoke(S_OK, id.c_str());
      }
      record({{"event", "document_script_added"}, {"id", to_utf8(id)}});
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    record({{"call", "remove_script_to_execute_on_document_created"}, {"id", text_or_null(id)}});
    if (m_closed) return closed_state;
    std::erase_if(m_document_scripts, [&](const auto& s) { return id && s.first == id; });
    return S_OK;
  }
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#executescript
  // Completes once the page has run the script: later, and not at all while the page is hung
  // (held until it answers again). The engine runs no script: every result is "null".
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
    record({{"call", "execute_script"}, {"script", text_or_null(script)}});
    if (m_closed) return closed_state;
    if (!script || !done) return E_INVALIDARG;
    auto handler = com_ptr<ICoreWebView2ExecuteScriptCompletedHandler>::retain(done);
    if (m_hung) {
      m_held_scripts.push_back(std::move(handler));
      return S_OK;
    }
    post([handler] { complete_script(handler); });
    return S_OK;
  }
  static void complete_script(const com_ptr<ICoreWebView2ExecuteScriptCompletedHandler>& handler) {
    {
      const in_handler running;
      handler->Invoke(S_OK, L"null");
    }
    record({{"event", "execute_script_completed"}});
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT,
                                 IStream*, ICoreWebView2CapturePreviewCompletedHandler*)
  HRESULT STDMETHODCALLTYPE Reload() override {
    record({{"call", "reload"}});
    if (m_closed) return closed_state;
    // A reload through the API is the program's act, as Navigate is.
    post([self = com_ptr<web_view>::retain(this)] {
      self->start_navigation(self->m_source, true,
                             navigation_plan::with_background(self->m_background));
    });
    return S_OK;
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(PostWebMessageAsJson, LPCWSTR)
  KASBELO_ENGINE_NOT_IMPLEMENTED(PostWebMessageAsString, LPCWSTR)
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#add_webmessagereceived
  HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                         EventRegistrationToken* token) override {
    record({{"call", "add_WebMessageReceived"}});
    if (m_closed) return closed_state;
    return m_web_message_received.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    record({{"call", "remove_WebMessageReceived"}});
    return m_web_message_received.remove(token);
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR,
                                 ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_BrowserProcessId, UINT32*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_CanGoBack, BOOL*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_CanGoForward, BOOL*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(GoBack)
  KASBELO_ENGINE_NOT_IMPLEMENTED(GoForward)
  KASBELO_ENGINE_NOT_IMPLEMENTED(GetDevToolsProtocolEventReceiver, LPCWSTR,
                                 ICoreWebView2DevToolsProtocolEventReceiver**)
  KASBELO_ENGINE_NOT_IMPLEMENTED(Stop)
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_DocumentTitleChanged,
                                 ICoreWebView2DocumentTitleChangedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_DocumentTitleChanged, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_DocumentTitle, LPWSTR*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(AddHostObjectToScript, LPCWSTR, VARIANT*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(RemoveHostObjectFromScript, LPCWSTR)
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    record({{"call", "open_dev_tools_window"}});
    return m_closed ? closed_state : S_OK;
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_ContainsFullScreenElementChanged,
                                 ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_ContainsFullScreenElementChanged, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_ContainsFullScreenElement, BOOL*)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    record({{"call", "add_web_resource_requested_filter"},
            {"uri", text_or_null(uri)},
            {"context", static_cast<int>(context)}});
    if (m_closed) return closed_state;
    if (!uri) return E_INVALIDARG;
    m_filters.emplace_back(uri, context);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    record({{"call", "remove_web_resource_requested_filter"},
            {"uri", text_or_null(uri)},
            {"context", static_cast<int>(context)}});
    std::erase_if(m_filters,
                  [&](const auto& f) { return uri && f.first == uri && f.second == context; });
    return S_OK;
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_WindowCloseRequested,
                                 ICoreWebView2WindowCloseRequestedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_WindowCloseRequested, EventRegistrationToken)

  // ICoreWebView2_2
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_WebResourceResponseReceived,
                                 ICoreWebView2WebResourceResponseReceivedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_WebResourceResponseReceived, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(NavigateWithWebResourceRequest, ICoreWebView2WebResourceRequest*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_DOMContentLoaded, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_CookieManager, ICoreWebView2CookieManager**)
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_Environment, ICoreWebView2Environment**)
  // ICoreWebView2_3
  KASBELO_ENGINE_NOT_IMPLEMENTED(TrySuspend, ICoreWebView2TrySuspendCompletedHandler*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(Resume)
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_IsSuspended, BOOL*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(SetVirtualHostNameToFolderMapping, LPCWSTR, LPCWSTR,
                                 COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND)
  KASBELO_ENGINE_NOT_IMPLEMENTED(ClearVirtualHostNameToFolderMapping, LPCWSTR)
  // ICoreWebView2_4
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2_4#add_framecreated
  // Raised for an iframe of the top document when it is created, before its navigation; nested
  // frames are ICoreWebView2Frame7's, not offered.
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler* handler,
                                             EventRegistrationToken* token) override {
    record({{"call", "add_FrameCreated"}});
    if (m_closed) return closed_state;
    return m_frame_created.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken token) override {
    record({{"call", "remove_FrameCreated"}});
    return m_frame_created.remove(token);
  }
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2_4#add_downloadstarting
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                 EventRegistrationToken* token) override {
    record({{"call", "add_DownloadStarting"}});
    if (m_closed) return closed_state;
    return m_download_starting.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override {
    record({{"call", "remove_DownloadStarting"}});
    return m_download_starting.remove(token);
  }
  // ICoreWebView2_5
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_ClientCertificateRequested,
                                 ICoreWebView2ClientCertificateRequestedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_ClientCertificateRequested, EventRegistrationToken)
  // ICoreWebView2_6
  KASBELO_ENGINE_NOT_IMPLEMENTED(OpenTaskManagerWindow)
  // ICoreWebView2_7
  KASBELO_ENGINE_NOT_IMPLEMENTED(PrintToPdf, LPCWSTR, ICoreWebView2PrintSettings*,
                                 ICoreWebView2PrintToPdfCompletedHandler*)
  // ICoreWebView2_8
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_IsMutedChanged, ICoreWebView2IsMutedChangedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_IsMutedChanged, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_IsMuted, BOOL*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(put_IsMuted, BOOL)
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_IsDocumentPlayingAudioChanged,
                                 ICoreWebView2IsDocumentPlayingAudioChangedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_IsDocumentPlayingAudioChanged, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_IsDocumentPlayingAudio, BOOL*)
  // ICoreWebView2_9
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_IsDefaultDownloadDialogOpenChanged,
                                 ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_IsDefaultDownloadDialogOpenChanged, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_IsDefaultDownloadDialogOpen, BOOL*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(OpenDefaultDownloadDialog)
  KASBELO_ENGINE_NOT_IMPLEMENTED(CloseDefaultDownloadDialog)
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_DefaultDownloadDialogCornerAlignment,
                                 COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(put_DefaultDownloadDialogCornerAlignment,
                                 COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT)
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_DefaultDownloadDialogMargin, POINT*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(put_DefaultDownloadDialogMargin, POINT)
  // ICoreWebView2_10
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_BasicAuthenticationRequested,
                                 ICoreWebView2BasicAuthenticationRequestedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_BasicAuthenticationRequested, EventRegistrationToken)
  // ICoreWebView2_11
  KASBELO_ENGINE_NOT_IMPLEMENTED(CallDevToolsProtocolMethodForSession, LPCWSTR, LPCWSTR, LPCWSTR,
                                 ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2_11#add_contextmenurequested
  HRESULT STDMETHODCALLTYPE
  add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* handler,
                           EventRegistrationToken* token) override {
    record({{"call", "add_ContextMenuRequested"}});
    return m_context_menu_requested.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken token) override {
    record({{"call", "remove_ContextMenuRequested"}});
    return m_context_menu_requested.remove(token);
  }
  // ICoreWebView2_12
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_StatusBarTextChanged,
                                 ICoreWebView2StatusBarTextChangedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_StatusBarTextChanged, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_StatusBarText, LPWSTR*)
  // ICoreWebView2_13
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_Profile, ICoreWebView2Profile**)
  // ICoreWebView2_14
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_ServerCertificateErrorDetected,
                                 ICoreWebView2ServerCertificateErrorDetectedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_ServerCertificateErrorDetected, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(ClearServerCertificateErrorActions,
                                 ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler*)
  // ICoreWebView2_15
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_FaviconChanged, ICoreWebView2FaviconChangedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_FaviconChanged, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_FaviconUri, LPWSTR*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(GetFavicon, COREWEBVIEW2_FAVICON_IMAGE_FORMAT,
                                 ICoreWebView2GetFaviconCompletedHandler*)
  // ICoreWebView2_16
  KASBELO_ENGINE_NOT_IMPLEMENTED(PrintToPdfStream, ICoreWebView2PrintSettings*,
                                 ICoreWebView2PrintToPdfStreamCompletedHandler*)
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2_16#print
  HRESULT STDMETHODCALLTYPE Print(ICoreWebView2PrintSettings* settings,
                                  ICoreWebView2PrintCompletedHandler* handler) override;
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2_16#showprintui
  // "Invoking browser or system print dialog doesn't open new print dialog if it is already
  // open."
  HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND kind) override {
    record({{"call", "show_print_ui"},
            {"kind", kind == COREWEBVIEW2_PRINT_DIALOG_KIND_SYSTEM ? "system" : "browser"}});
    if (m_closed) return closed_state;
    open_print_dialog("show_print_ui");
    return S_OK;
  }
  // The page (or one of its frames) calls print().
  void page_print(const json& step);
  void open_context_menu(const json& step);
  // The merchant closes the print dialog that shows.
  void close_print_dialog() {
    m_print_dialog_open = false;
    record({{"event", "print_dialog_closed"}});
  }

 private:
  // The runtime's print dialog, unless one shows already; `by` says who asked for it.
  void open_print_dialog(const char* by) {
    const bool opens = !m_print_dialog_open;
    m_print_dialog_open = true;
    record({{"event", "print_dialog"}, {"by", by}, {"opened", opens}});
  }
  // Completes the print under way from the loop, `after_ms` later.
  void complete_print(HRESULT error, COREWEBVIEW2_PRINT_STATUS status, unsigned after_ms);
  bool is_filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
    for (const auto& [pattern, filter_context] : m_filters) {
      if ((filter_context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter_context == context) &&
          matches(pattern, uri)) {
        return true;
      }
    }
    return false;
  }
  // Asks the program for a filtered request; the transcript line says what it answered.
  json ask_program(request_fields fields, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                   com_ptr<ICoreWebView2WebResourceResponse>& answer);
  // Raises NavigationStarting (a hop of a redirect when `redirected`); false when the program
  // cancelled it, which ends the navigation.
  bool raise_starting(const std::wstring& uri, bool user, UINT64 id, bool redirected);
  // The response of navigation `id`, after its redirect hops: asked of the program under a
  // filter, then committed. A held navigation stops before and waits for a later step.
  void respond(UINT64 id, bool user);
  // Ends navigation `id` before its document commits (with the runtime's error page when
  // `error_page`), from its own message.
  void end_navigation(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status, bool error_page = false);
  // Raises NavigationCompleted for a navigation of `uri` that never committed.
  void end_navigation_now(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status, const std::wstring& uri);
  bool is_in_flight(UINT64 id) const { return m_in_flight && m_in_flight->id == id; }
  void commit(const std::wstring& uri, UINT64 id, std::optional<COLORREF> background);
  // Raises a NavigationStarting-shaped event to `handlers` and notes it as `event` (with what
  // `noted` adds); says whether the program cancelled it.
  bool is_cancelled(event_list<ICoreWebView2NavigationStartingEventHandler>& handlers,
                    const char* event, const std::wstring& uri, bool user, UINT64 id,
                    json noted = json::object());

  // The navigation started and not yet committed or ended: at most one per web view.
  struct in_flight {
    UINT64 id;
    std::wstring uri;
    navigation_plan plan;
  };
  std::optional<in_flight> m_in_flight;

  controller* m_owner;
  com_ptr<current_settings> m_settings =
      make_com<current_settings>([](std::string_view name, bool value) {
        record({{"call", "settings"}, {"name", name}, {"value", value}});
      });
  std::wstring m_source = L"about:blank";
  std::optional<COLORREF> m_background;  // the current document's own, if it has one
  UINT64 m_navigation_id = 0;
  bool m_closed = false;
  bool m_hung = false;          // since render_unresponsive, until page_answers
  std::optional<bool> m_guard;  // the merchant's answer to the page's next beforeunload
  std::vector<com_ptr<ICoreWebView2ExecuteScriptCompletedHandler>> m_held_scripts;
  std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> m_filters;
  event_list<ICoreWebView2NavigationStartingEventHandler> m_navigation_starting;
  event_list<ICoreWebView2ContentLoadingEventHandler> m_content_loading;
  event_list<ICoreWebView2SourceChangedEventHandler> m_source_changed;
  event_list<ICoreWebView2NavigationCompletedEventHandler> m_navigation_completed;
  event_list<ICoreWebView2NewWindowRequestedEventHandler> m_new_window_requested;
  event_list<ICoreWebView2WebResourceRequestedEventHandler> m_web_resource_requested;
  event_list<ICoreWebView2ProcessFailedEventHandler> m_process_failed;
  event_list<ICoreWebView2NavigationStartingEventHandler> m_frame_navigation_starting;
  event_list<ICoreWebView2DownloadStartingEventHandler> m_download_starting;
  event_list<ICoreWebView2WebMessageReceivedEventHandler> m_web_message_received;
  event_list<ICoreWebView2ContextMenuRequestedEventHandler> m_context_menu_requested;
  event_list<ICoreWebView2FrameCreatedEventHandler> m_frame_created;
  // The iframes of the top document, newest last; destroyed with it.
  std::vector<com_ptr<frame_object>> m_frames;
  void destroy_frames() {
    for (auto& f : std::exchange(m_frames, {})) f->destroy();
  }
  // The markup of the current document when the program gave it (NavigateToString).
  std::optional<std::string> m_document_html;
  // The document-created scripts by id, once added; whether the current document forwards its
  // print() to the host (it was created with the program's print script).
  std::vector<std::pair<std::wstring, std::wstring>> m_document_scripts;
  unsigned m_last_script_id = 0;
  bool m_forwards_print = false;
  bool m_print_dialog_open = false;
  bool m_printing = false;  // a Print under way
  com_ptr<ICoreWebView2PrintCompletedHandler> m_print_handler;
  // Held while the print under way may complete: a completion due later holds no reference to
  // the view (which may close and go first), only this ticket.
  std::shared_ptr<int> m_print_ticket;
  // The downloads this view started that still run, oldest first.
  std::vector<com_ptr<download_operation>> m_downloads;
  // Raises DownloadStarting for `uri`; the download then runs until a `download_finish` step
  // when `held`, else it completes.
  void start_download(const std::wstring& uri, INT64 total, bool held);
};

LRESULT CALLBACK view_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

class controller final : public com_object<ICoreWebView2Controller2>, counted {
 public:
  controller(com_ptr<ICoreWebView2Environment> environment, HWND parent)
      : m_environment(std::move(environment)), m_parent(parent) {
    m_child = CreateWindowExW(0, view_class, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0,
                              0, parent, nullptr, g_module, this);
    state().controllers.push_back(this);
  }
  ~controller() override {
    std::erase(state().controllers, this);
    if (m_view) m_view->forget_owner();
    if (m_child && IsWindow(m_child)) {
      SetWindowLongPtrW(m_child, GWLP_USERDATA, 0);
      DestroyWindow(m_child);
    }
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out && iid == IID_ICoreWebView2Controller) {
      *out = static_cast<ICoreWebView2Controller2*>(this);
      AddRef();
      return S_OK;
    }
    return com_object::QueryInterface(iid, out);
  }

  web_view& view() { return *m_view.get(); }
  ICoreWebView2Environment* environment_of() const { return m_environment.get(); }
  bool is_closed() const { return m_closed; }
  HWND top_level() const { return GetAncestor(m_parent, GA_ROOT); }

  // A document committed: the view shows its background, or the default one without.
  void on_document(std::optional<COLORREF> background) {
    m_document = background;
    m_has_document = true;
    repaint();
  }
  COLORREF shown_color() const {
    if (m_has_document && m_document) return *m_document;
    return RGB(m_default.R, m_default.G, m_default.B);
  }
  static std::string color_text(COLORREF c) {
    return hex_color(GetRValue(c), GetGValue(c), GetBValue(c));
  }
  // Paints the view in the colour it shows now.
  void paint(HDC dc) const {
    RECT client{};
    GetClientRect(m_child, &client);
    platform::win32::unique_brush brush(CreateSolidBrush(shown_color()));
    FillRect(dc, &client, brush.get());
  }
  // Notes each change of what a screenshot shows: the pixel at the view's centre, read back
  // through the top-level window.
  void note_painted() {
    RECT client{};
    GetClientRect(m_child, &client);
    POINT centre{client.right / 2, client.bottom / 2};
    const HWND top = top_level();
    MapWindowPoints(m_child, top, &centre, 1);
    const HDC screen = GetDC(top);
    const COLORREF seen = GetPixel(screen, centre.x, centre.y);
    ReleaseDC(top, screen);
    if (m_painted && *m_painted == seen) return;
    m_painted = seen;
    record({{"event", "painted"},
            {"color", seen == CLR_INVALID ? std::string("unreadable") : color_text(seen)}});
  }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = m_visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
    record({{"call", "put_is_visible"}, {"value", value != FALSE}});
    if (m_closed) return closed_state;
    m_visible = value;
    ShowWindow(m_child, value ? SW_SHOWNA : SW_HIDE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (!bounds) return E_POINTER;
    *bounds = m_bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    RECT client{};
    GetClientRect(m_parent, &client);
    record({{"call", "put_bounds"},
            {"bounds", rect_json(bounds)},
            {"parent_client", rect_json(client)}});
    if (m_closed) return closed_state;
    m_bounds = bounds;
    MoveWindow(m_child, bounds.left, bounds.top, bounds.right - bounds.left,
               bounds.bottom - bounds.top, TRUE);
    return S_OK;
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_ZoomFactor, double*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(put_ZoomFactor, double)
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_ZoomFactorChanged, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(SetBoundsAndZoomFactor, RECT, double)
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    record({{"call", "move_focus"}, {"reason", static_cast<int>(reason)}});
    if (m_closed) return closed_state;
    return S_OK;
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_MoveFocusRequested,
                                 ICoreWebView2MoveFocusRequestedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_MoveFocusRequested, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_GotFocus, ICoreWebView2FocusChangedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_GotFocus, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_LostFocus, ICoreWebView2FocusChangedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_LostFocus, EventRegistrationToken)
  HRESULT STDMETHODCALLTYPE
  add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                            EventRegistrationToken* token) override {
    record({{"call", "add_AcceleratorKeyPressed"}});
    if (m_closed) return closed_state;
    return m_accelerator_key_pressed.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
    record({{"call", "remove_AcceleratorKeyPressed"}});
    return m_accelerator_key_pressed.remove(token);
  }
  // The merchant presses `virtual_key` in the web view. Unhandled, F5 is the runtime's own
  // reload, which a hung page never lets start (its unload cannot run).
  void press_key(UINT virtual_key) {
    if (m_closed) return;
    auto args = make_com<accelerator_key_args>(virtual_key);
    const auto handlers = m_accelerator_key_pressed.raise(
        static_cast<ICoreWebView2Controller*>(this),
        static_cast<ICoreWebView2AcceleratorKeyPressedEventArgs*>(args.get()));
    BOOL handled = FALSE;
    args->get_Handled(&handled);
    record({{"event", "accelerator_key_pressed"},
            {"virtual_key", virtual_key},
            {"handlers", handlers},
            {"handled", handled != FALSE}});
    if (!handled && virtual_key == VK_F5 && !m_view->is_hung()) m_view->reload_by_runtime();
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    if (!parent) return E_POINTER;
    *parent = m_parent;
    return S_OK;
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(put_ParentWindow, HWND)
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    record({{"call", "notify_parent_window_position_changed"}});
    return m_closed ? closed_state : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record({{"call", "close"}});
    if (m_closed) return S_OK;
    m_closed = true;
    m_accelerator_key_pressed.clear();
    m_view->close();
    for (auto& popup : std::exchange(state().popups, {})) {
      static_cast<web_view*>(popup.get())->close();
    }
    if (m_child) {
      SetWindowLongPtrW(m_child, GWLP_USERDATA, 0);
      DestroyWindow(m_child);
      m_child = nullptr;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    if (!out) return E_POINTER;
    *out = com_ptr<ICoreWebView2>::retain(m_view.get()).release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override {
    if (!color) return E_POINTER;
    *color = m_default;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    record({{"call", "put_default_background_color"},
            {"color", hex_color(color.R, color.G, color.B)},
            {"alpha", color.A}});
    if (m_closed) return closed_state;
    m_default = color;
    repaint();
    return S_OK;
  }

 private:
  // Paints from the message loop, as the runtime's compositor does after the call.
  void repaint() {
    if (!m_child) return;
    InvalidateRect(m_child, nullptr, TRUE);
    post([child = m_child] {
      if (IsWindow(child)) UpdateWindow(child);
    });
  }

  com_ptr<ICoreWebView2Environment> m_environment;
  HWND m_parent;
  HWND m_child = nullptr;
  com_ptr<web_view> m_view = make_com<web_view>(this);
  RECT m_bounds{};
  BOOL m_visible = TRUE;
  bool m_closed = false;
  COREWEBVIEW2_COLOR m_default{255, 255, 255, 255};  // the runtime's default: white
  event_list<ICoreWebView2AcceleratorKeyPressedEventHandler> m_accelerator_key_pressed;
  std::optional<COLORREF> m_document;
  bool m_has_document = false;
  std::optional<COLORREF> m_painted;
};

LRESULT CALLBACK view_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* owner = reinterpret_cast<controller*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_ERASEBKGND) return 1;
  if (message == WM_PAINT) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    if (owner) owner->paint(dc);
    EndPaint(window, &paint);
    if (owner) owner->note_painted();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

json web_view::ask_program(request_fields fields, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                           com_ptr<ICoreWebView2WebResourceResponse>& answer) {
  json line = {{"event", "web_resource_requested"},
               {"uri", to_utf8(fields.uri)},
               {"method", to_utf8(fields.method)},
               {"context", static_cast<int>(context)}};
  json sent = json::object();
  for (const auto& [name, value] : fields.headers) sent[to_utf8(name)] = to_utf8(value);
  line["request_headers"] = std::move(sent);
  auto args = make_com<resource_args>(std::move(fields), context);
  line["handlers"] = m_web_resource_requested.raise(
      static_cast<ICoreWebView2*>(this),
      static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args.get()));
  answer = args->response;
  line.update(describe_response(answer.get()));
  record(line);
  return line;
}

bool web_view::is_cancelled(event_list<ICoreWebView2NavigationStartingEventHandler>& handlers,
                            const char* event, const std::wstring& uri, bool user, UINT64 id,
                            json noted) {
  auto args = make_com<navigation_starting_args>(uri, user, id);
  noted.update({{"event", event},
                {"uri", to_utf8(uri)},
                {"user", user},
                {"handlers", handlers.raise(static_cast<ICoreWebView2*>(this),
                                            static_cast<ICoreWebView2NavigationStartingEventArgs*>(
                                                args.get()))},
                {"cancel", args->cancel != FALSE}});
  record(noted);
  return args->cancel != FALSE;
}

// https://learn.microsoft.com/microsoft-edge/webview2/concepts/navigation-events: a navigation
// is NavigationStarting (again for each redirect, with the same id and IsRedirected), then
// ContentLoading, SourceChanged and NavigationCompleted; one that never commits goes straight
// from NavigationStarting to NavigationCompleted.
UINT64 web_view::start_navigation(const std::wstring& uri, bool user, navigation_plan plan) {
  if (m_closed) return 0;
  // The page's beforeunload runs before NavigationStarting, and the runtime asks the merchant
  // itself (https://github.com/MicrosoftEdge/WebView2Feedback/issues/635): staying drops the
  // navigation with no event at all.
  if (const auto stay = std::exchange(m_guard, std::nullopt)) {
    record({{"event", "beforeunload_dialog"}, {"uri", to_utf8(uri)}, {"stay", *stay}});
    if (*stay) return 0;
  }
  // A newer navigation replaces the one still running, which ends cancelled (Chromium drops the
  // older request as the newer one is made, before the newer one's checks run).
  if (m_in_flight) {
    const in_flight older = std::move(*m_in_flight);
    m_in_flight.reset();
    end_navigation_now(older.id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, older.uri);
  }
  const UINT64 id = ++m_navigation_id;
  m_in_flight = in_flight{id, uri, std::move(plan)};
  if (!raise_starting(uri, user, id, false)) return id;
  post([self = com_ptr<web_view>::retain(this), id, user] { self->respond(id, user); });
  return id;
}

bool web_view::raise_starting(const std::wstring& uri, bool user, UINT64 id, bool redirected) {
  auto args = make_com<navigation_starting_args>(uri, user, id);
  args->redirected = redirected;
  const auto handlers = m_navigation_starting.raise(
      static_cast<ICoreWebView2*>(this),
      static_cast<ICoreWebView2NavigationStartingEventArgs*>(args.get()));
  json line = {{"event", "navigation_starting"},
               {"uri", to_utf8(uri)},
               {"user", user},
               {"handlers", handlers},
               {"cancel", args->cancel != FALSE},
               {"id", id}};
  if (redirected) line["redirected"] = true;
  record(line);
  if (!args->cancel) return true;
  // A cancelled navigation completes with OPERATION_CANCELED (NavigationCompleted's
  // WebErrorStatus), from a later message.
  m_in_flight.reset();
  post([self = com_ptr<web_view>::retain(this), id, uri] {
    self->end_navigation_now(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, uri);
  });
  return false;
}

void web_view::respond(UINT64 id, bool user) {
  if (m_closed || !is_in_flight(id)) return;
  auto& plan = m_in_flight->plan;
  if (!plan.redirects.empty()) {
    const std::wstring hop = plan.redirects.front();
    plan.redirects.erase(plan.redirects.begin());
    m_in_flight->uri = hop;
    if (!raise_starting(hop, user, id, true)) return;
    post([self = com_ptr<web_view>::retain(this), id, user] { self->respond(id, user); });
    return;
  }
  if (plan.held) return;
  const std::wstring uri = m_in_flight->uri;
  if (is_filtered(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)) {
    // The document's request carries what Chromium derives for a top-level navigation (of the
    // last hop's URL; the redirect chain's own sites are not weighed in).
    fetch_request document;
    document.url = to_utf8(uri);
    if (plan.initiator) document.initiator = to_utf8(*plan.initiator);
    document.user_activated = user;
    request_fields fields{uri};
    for (const auto& [name, value] : derive_fetch_headers(document)) {
      fields.headers.emplace_back(to_utf16(name), to_utf16(value));
    }
    com_ptr<ICoreWebView2WebResourceResponse> answer;
    ask_program(std::move(fields), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, answer);
    // Left to the network, which has no such host here.
    if (!answer) return end_navigation(id, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  }
  post([self = com_ptr<web_view>::retain(this), uri, id, background = plan.background] {
    self->commit(uri, id, background);
  });
}

void web_view::end_navigation(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status, bool error_page) {
  if (!is_in_flight(id)) return;
  const std::wstring uri = m_in_flight->uri;
  m_in_flight.reset();
  post([self = com_ptr<web_view>::retain(this), id, status, error_page, uri] {
    if (self->m_closed) return;
    if (error_page) {
      // The runtime's own error page commits in the failed navigation's place:
      // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2contentloadingeventargs#get_iserrorpage
      auto loading = make_com<content_loading_args>(id, true);
      self->m_content_loading.raise(
          static_cast<ICoreWebView2*>(self.get()),
          static_cast<ICoreWebView2ContentLoadingEventArgs*>(loading.get()));
      record({{"event", "content_loading"}, {"uri", to_utf8(uri)}, {"error_page", true}});
      self->m_source = uri;
      self->m_background.reset();
      if (self->m_owner) self->m_owner->on_document(std::nullopt);
      auto changed = make_com<source_changed_args>(true);
      self->m_source_changed.raise(
          static_cast<ICoreWebView2*>(self.get()),
          static_cast<ICoreWebView2SourceChangedEventArgs*>(changed.get()));
      record({{"event", "source_changed"}, {"uri", to_utf8(uri)}});
    }
    self->end_navigation_now(id, status, uri);
  });
}

void web_view::end_navigation_now(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status,
                                  const std::wstring& uri) {
  if (m_closed) return;
  auto failed = make_com<navigation_completed_args>(false, status, id);
  const auto handlers = m_navigation_completed.raise(
      static_cast<ICoreWebView2*>(this),
      static_cast<ICoreWebView2NavigationCompletedEventArgs*>(failed.get()));
  record({{"event", "navigation_completed"},
          {"uri", to_utf8(uri)},
          {"success", false},
          {"handlers", handlers},
          {"web_error_status", static_cast<int>(status)},
          {"id", id}});
}

// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2_16#print
// The completion comes later, from the loop: S_OK and PRINTER_UNAVAILABLE for a printer name that
// "doesn't match with the name of any installed printers" (the option `printers`); E_INVALIDARG
// and OTHER_ERROR for "invalid settings for a given printer" (margins that leave no page); only
// one print at a time ("Only one Printing operation can be in progress at a time"): a print
// asked while one runs completes at once with E_ABORT and OTHER_ERROR. A printer of the option
// `failing_printers` takes the job and fails it (E_FAIL, OTHER_ERROR), as a printer out of paper
// or offline would; a print takes `print_ms` (0 by default).
HRESULT web_view::Print(ICoreWebView2PrintSettings* settings,
                        ICoreWebView2PrintCompletedHandler* handler) {
  // Settings come only from CreatePrintSettings, which makes this engine's own.
  const auto chosen = settings
                          ? com_ptr<print_settings>::retain(static_cast<print_settings*>(settings))
                          : make_com<print_settings>();
  json call = {
      {"call", "print_async"}, {"settings", chosen->describe()}, {"source", to_utf8(m_source)}};
  if (m_document_html) call["html"] = *m_document_html;
  record(call);
  if (m_closed) return closed_state;
  if (!handler) return E_INVALIDARG;
  auto done = com_ptr<ICoreWebView2PrintCompletedHandler>::retain(handler);
  if (m_printing) {
    post([done] {
      {
        const in_handler running;
        done->Invoke(E_ABORT, COREWEBVIEW2_PRINT_STATUS_OTHER_ERROR);
      }
      record({{"event", "print_completed"}, {"hresult", E_ABORT}, {"status", "other_error"}});
    });
    return S_OK;
  }
  m_printing = true;
  m_print_handler = done;
  const auto& options = state().options;
  const json installed = options.value("printers", json::array({"Microsoft Print to PDF"}));
  const json failing = options.value("failing_printers", json::array());
  std::string name = to_utf8(chosen->printer());
  if (name.empty()) name = installed.empty() ? "" : installed[0].get<std::string>();
  const auto named = [&name](const json& list) {
    return std::find(list.begin(), list.end(), json(name)) != list.end();
  };
  if (!named(installed)) {
    complete_print(S_OK, COREWEBVIEW2_PRINT_STATUS_PRINTER_UNAVAILABLE, 0);
  } else if (!chosen->fits_page()) {
    complete_print(E_INVALIDARG, COREWEBVIEW2_PRINT_STATUS_OTHER_ERROR, 0);
  } else if (named(failing)) {
    complete_print(E_FAIL, COREWEBVIEW2_PRINT_STATUS_OTHER_ERROR, options.value("print_ms", 0u));
  } else {
    complete_print(S_OK, COREWEBVIEW2_PRINT_STATUS_SUCCEEDED, options.value("print_ms", 0u));
  }
  return S_OK;
}

void web_view::complete_print(HRESULT error, COREWEBVIEW2_PRINT_STATUS status, unsigned after_ms) {
  m_print_ticket = std::make_shared<int>();
  auto complete = [view = this, ticket = std::weak_ptr<int>(m_print_ticket), error, status] {
    if (ticket.expired()) return;
    const auto self = com_ptr<web_view>::retain(view);
    if (self->m_closed || !self->m_printing) return;
    self->m_printing = false;
    auto handler = std::exchange(self->m_print_handler, {});
    {
      const in_handler running;
      handler->Invoke(error, status);
    }
    const char* names[] = {"succeeded", "printer_unavailable", "other_error"};
    record({{"event", "print_completed"},
            {"hresult", error},
            {"status", names[static_cast<int>(status) % 3]}});
  };
  if (after_ms == 0) return post(complete);
  // A timer of its own: the steps go on while the printer works.
  state().delayed.push_back(complete);
  SetTimer(state().tasks.get(), delayed_timer, after_ms, nullptr);
}

// The page calls print(): in a top-level document created with the program's print script, the
// script's web message ({"kasbelo":"print","pressed":B}, the document as its source); otherwise
// (no such script, or a frame, where the script stands aside) the runtime's own print dialog.
void web_view::page_print(const json& step) {
  const bool frame = step.value("frame", false);
  if (frame) {
    // The newest iframe of the page prints. Created with the program's script for frames (it
    // names "frame-print"), its print() posts the frame's document to the host instead, and
    // prints with the runtime's dialog only when the host answers "print-dialog"; a frame whose
    // host listens to none of its messages prints nothing, as the script leaves it.
    const com_ptr<frame_object> target =
        m_frames.empty() ? com_ptr<frame_object>() : m_frames.back();
    if (!target || !target->document.hands_print) {
      open_print_dialog("frame");
      return;
    }
    const auto& d = target->document;
    json message = {{"kasbelo", "frame-print"},
                    {"pressed", step.value("user", false)},
                    {"html", d.html},
                    {"width", d.page_mm ? d.page_mm->first : 0.0},
                    {"height", d.page_mm ? d.page_mm->second : 0.0}};
    const auto handlers = target->post_from_document(message);
    message.erase("html");
    record({{"event", "frame_web_message_received"},
            {"source", to_utf8(d.source)},
            {"message", message},
            {"bytes", d.html.size()},
            {"handlers", handlers}});
    return;
  }
  if (!m_forwards_print) {
    open_print_dialog("page");
    return;
  }
  const json message = {{"kasbelo", "print"}, {"pressed", step.value("user", false)}};
  auto args = make_com<web_message_args>(m_source, message);
  const auto handlers = m_web_message_received.raise(
      static_cast<ICoreWebView2*>(this),
      static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args.get()));
  record({{"event", "web_message_received"},
          {"source", to_utf8(m_source)},
          {"message", message},
          {"handlers", handlers}});
}

// The merchant opens the page's menu and chooses the item labelled `choose` (none: the menu is
// dismissed). ContextMenuRequested lets the program change the items first; a custom item chosen
// raises its CustomItemSelected after the menu has closed, from the loop.
void web_view::open_context_menu(const json& step) {
  auto items = make_com<context_menu_items>();
  const std::pair<const wchar_t*, const wchar_t*> own[] = {
      {L"back", L"Back"},      {L"forward", L"Forward"}, {L"reload", L"Reload"},
      {L"saveAs", L"Save as"}, {L"print", L"Print"},     {L"inspectElement", L"Inspect"}};
  INT32 id = 0;
  for (const auto& [name, label] : own) {
    items->add(make_com<context_menu_item>(name, label, ++id,
                                           COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND));
  }
  auto args = make_com<context_menu_args>(items, m_source);
  const auto handlers = m_context_menu_requested.raise(
      static_cast<ICoreWebView2*>(this),
      static_cast<ICoreWebView2ContextMenuRequestedEventArgs*>(args.get()));
  json labels = json::array();
  for (const auto& item : items->items()) labels.push_back(to_utf8(item->label()));
  record({{"event", "context_menu"},
          {"items", labels},
          {"handled", args->handled()},
          {"handlers", handlers}});
  if (args->handled() || !step.contains("choose")) return;
  const std::wstring wanted = to_utf16(step.value("choose", ""));
  for (const auto& item : items->items()) {
    if (item->label() != wanted || !item->enabled()) continue;
    if (!item->custom()) {
      record({{"event", "context_menu_chosen"}, {"label", to_utf8(wanted)}, {"custom", false}});
      return;
    }
    post([item] {
      const auto selected = item->select();
      record({{"event", "context_menu_chosen"},
              {"label", to_utf8(item->label())},
              {"custom", true},
              {"handlers", selected}});
    });
    return;
  }
  record({{"event", "context_menu_missed"}, {"label", to_utf8(wanted)}});
}

void web_view::commit(const std::wstring& uri, UINT64 id, std::optional<COLORREF> background) {
  // A navigation that ended meanwhile (replaced, stopped, failed) commits nothing.
  if (m_closed || !is_in_flight(id)) return;
  m_document_html = std::move(m_in_flight->plan.html);
  m_in_flight.reset();
  // The old document goes, and the iframes it held with it.
  destroy_frames();
  auto loading = make_com<content_loading_args>(id);
  m_content_loading.raise(static_cast<ICoreWebView2*>(this),
                          static_cast<ICoreWebView2ContentLoadingEventArgs*>(loading.get()));
  record({{"event", "content_loading"}, {"uri", to_utf8(uri)}});
  m_source = uri;
  m_background = background;
  // The engine runs no script: a document created with a script that replaces window.print (the
  // program's) forwards its top-level print() as that script says.
  m_forwards_print = std::any_of(
      m_document_scripts.begin(), m_document_scripts.end(),
      [](const auto& s) { return s.second.find(L"window.print =") != std::wstring::npos; });
  if (m_owner) m_owner->on_document(background);
  post([self = com_ptr<web_view>::retain(this), uri, id] {
    if (self->m_closed) return;
    auto changed = make_com<source_changed_args>(true);
    self->m_source_changed.raise(static_cast<ICoreWebView2*>(self.get()),
                                 static_cast<ICoreWebView2SourceChangedEventArgs*>(changed.get()));
    record({{"event", "source_changed"}, {"uri", to_utf8(uri)}});
    post([self, uri, id] {
      if (self->m_closed) return;
      auto done =
          make_com<navigation_completed_args>(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, id);
      self->m_navigation_completed.raise(
          static_cast<ICoreWebView2*>(self.get()),
          static_cast<ICoreWebView2NavigationCompletedEventArgs*>(done.get()));
      record({{"event", "navigation_completed"}, {"uri", to_utf8(uri)}, {"success", true}});
      // The scenario starts once the first page is up.
      if (!state().scenario_started) {
        state().scenario_started = true;
        record({{"event", "scenario_started"}});
      }
    });
  });
}

// The headers a step's request carries: with a "mode", those Chromium derives for a request of
// `page` (fetch_headers.h), an explicit "origin" or "referer" taking the place of the derived one;
// without, only the explicit ones.
header_list request_headers(const json& step, const std::wstring& page) {
  header_list out;
  if (step.contains("mode")) {
    const auto mode = parse_request_mode(step.value("mode", ""));
    if (!mode) throw std::runtime_error("unknown request mode " + step.value("mode", ""));
    fetch_request request{step.value("uri", ""), to_utf8(page), *mode, step.value("method", "GET"),
                          step.value("referrer_policy", "")};
    request.destination = step.value("dest", *mode == request_mode::no_cors ? "image" : "empty");
    for (const auto& [name, value] : derive_fetch_headers(request)) {
      if (step.contains(name == "Origin" ? "origin" : name == "Referer" ? "referer" : "-")) {
        continue;
      }
      out.emplace_back(to_utf16(name), to_utf16(value));
    }
  }
  if (step.contains("origin") && step["origin"].is_string()) {
    out.emplace_back(L"Origin", to_utf16(step["origin"].get<std::string>()));
  }
  if (step.contains("referer") && step["referer"].is_string()) {
    out.emplace_back(L"Referer", to_utf16(step["referer"].get<std::string>()));
  }
  return out;
}

void web_view::page_request(const json& step) {
  request_fields fields{to_utf16(step.value("uri", "")), to_utf16(step.value("method", "GET")),
                        request_headers(step, m_source)};
  if (step.contains("body") && step["body"].is_string()) fields.body = step["body"];
  if (state().options.value("cross_origin_post_body", "") == "absent" &&
      is_cross_origin_post(fields, m_source)) {
    // The runtime's tracker reports the body of a cross-origin POST missing at
    // WebResourceRequested time (WebView2Feedback #2943, open): no content stream at all.
    fields.body.clear();
  }
  if (m_closed) {
    record({{"event", "request_dropped"}, {"uri", step.value("uri", "")}, {"why", "closed"}});
    return;
  }
  const auto context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
  if (!is_filtered(fields.uri, context)) {
    record({{"event", "network_request"}, {"uri", step.value("uri", "")}});
    return;
  }
  com_ptr<ICoreWebView2WebResourceResponse> answer;
  ask_program(std::move(fields), context, answer);
}

void web_view::new_window(const json& step) {
  if (m_closed) return;
  const std::string uri = step.value("uri", "");
  const bool user = step.value("user", true);
  auto& s = state();
  ++s.deferrals_open;
  // Decided when the deferral completes, or at once when the program took none.
  auto finish = std::make_shared<std::function<void()>>();
  auto held = make_com<deferral>([finish] { post([finish] { (*finish)(); }); });
  auto args = make_com<new_window_args>(to_utf16(uri), user, held);
  args->deferral_result = parse_hresult(s.options.value("deferral_hresult", json()));
  // Holds the arguments until the deferral completes; a deferral never completed leaks
  // them, and the transcript's live_objects shows it.
  *finish = [args, uri] {
    json line = {{"event", "new_window_requested"},
                 {"uri", uri},
                 {"handled", args->handled != FALSE},
                 {"new_window", static_cast<bool>(args->new_window)},
                 {"deferral_completions", args->taken->completions}};
    // Left unhandled with no window given, the runtime opens its own pop-up.
    const bool opens = !args->handled && !args->new_window;
    line["opens_own_popup"] = opens;
    record(line);
    if (opens) state().popups.emplace_back(make_com<web_view>(nullptr));
    --state().deferrals_open;
  };
  const auto handlers = m_new_window_requested.raise(
      static_cast<ICoreWebView2*>(this),
      static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args.get()));
  const bool taken = args->deferrals_given > 0;
  record({{"event", "new_window_raised"},
          {"uri", uri},
          {"user", user},
          {"handlers", handlers},
          {"deferral_taken", taken}});
  // Without a deferral the answer is what the handlers left on the arguments.
  if (!taken) held->Complete();
}

// ICoreWebView2::add_FrameNavigationStarting: a child frame asks to navigate; the program may
// cancel it (put_Cancel), and then nothing is requested. Otherwise, for a URI under a filter,
// WebResourceRequested in the document context (add_WebResourceRequested), with the headers
// Chromium derives for an iframe navigation of the document at "from" under its referrer policy.
void web_view::frame(const json& step) {
  if (m_closed) return;
  const std::wstring uri = to_utf16(step.value("uri", ""));
  const std::wstring from = step.contains("from") ? to_utf16(step.value("from", "")) : m_source;
  const bool user = step.value("user", false);
  // An iframe of the top document (no `from`) is created before it navigates: FrameCreated.
  com_ptr<frame_object> made;
  if (!step.contains("from")) {
    made = make_com<frame_object>(to_utf16(step.value("name", "")), [this](const json& message) {
      // The program's frame script: the host's answer prints the frame with the runtime's dialog.
      if (message.is_object() && message.value("kasbelo", "") == "print-dialog") {
        open_print_dialog("frame");
      }
    });
    m_frames.push_back(made);
    const auto args = make_com<frame_created_args>(com_ptr<ICoreWebView2Frame>::retain(made.get()));
    const auto handlers =
        m_frame_created.raise(static_cast<ICoreWebView2*>(this),
                              static_cast<ICoreWebView2FrameCreatedEventArgs*>(args.get()));
    record({{"event", "frame_created"}, {"handlers", handlers}});
  }
  if (is_cancelled(m_frame_navigation_starting, "frame_navigation_starting", uri, user,
                   ++m_navigation_id, {{"from", to_utf8(from)}})) {
    return;
  }
  if (made) {
    // Its document (the scenario's markup and @page size), created with the document scripts
    // added so far, which apply to child frames too.
    auto& d = made->document;
    d.source = uri;
    d.html = step.value("html", "<html><body></body></html>");
    if (const auto mm = step.find("page_mm");
        mm != step.end() && mm->is_array() && mm->size() == 2) {
      d.page_mm = std::make_pair((*mm)[0].get<double>(), (*mm)[1].get<double>());
    }
    d.hands_print = std::any_of(
        m_document_scripts.begin(), m_document_scripts.end(),
        [](const auto& s) { return s.second.find(L"frame-print") != std::wstring::npos; });
  }
  const fetch_request document{
      to_utf8(uri), to_utf8(from), request_mode::navigate, "GET", step.value("referrer_policy", ""),
      "iframe",     user};
  request_fields fields{uri};
  for (const auto& [name, value] : derive_fetch_headers(document)) {
    fields.headers.emplace_back(to_utf16(name), to_utf16(value));
  }
  if (!is_filtered(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)) {
    record({{"event", "network_request"}, {"uri", to_utf8(uri)}});
    return;
  }
  com_ptr<ICoreWebView2WebResourceResponse> answer;
  ask_program(std::move(fields), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, answer);
}

// A top-level navigation to a scheme the system launches a program for: NavigationStarting;
// when it goes on, ICoreWebView2_18's LaunchingExternalUriScheme for a program that listens
// ("raised when a navigation request is made to a URI scheme that is registered with the OS";
// left alone, the runtime shows its own permission prompt before launching). This engine's web
// view offers no ICoreWebView2_18, so the runtime asks: `runtime_prompt`. No document commits:
// the navigation completes with IsSuccess FALSE and CONNECTION_ABORTED, as the runtime tracker
// reports (WebView2Feedback #4417).
void web_view::external(const json& step) {
  if (m_closed) return;
  const std::wstring uri = to_utf16(step.value("uri", ""));
  auto plan = navigation_plan::held_one();
  plan.initiator = m_source;
  const UINT64 id = start_navigation(uri, step.value("user", true), std::move(plan));
  if (!is_in_flight(id)) return;  // cancelled: nothing is launched
  record({{"event", "runtime_prompt"}, {"uri", to_utf8(uri)}});
  end_navigation(id, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
}

void web_view::network_error(const json& step) {
  if (m_closed) return;
  const auto status = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(
      step.value("status", static_cast<int>(COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED)));
  const bool error_page = step.value("error_page", false);
  // Without a navigation in flight, the page starts one (to `uri`, or the page it shows) that
  // the network then fails.
  const UINT64 id = m_in_flight
                        ? m_in_flight->id
                        : start_navigation(to_utf16(step.value("uri", to_utf8(m_source))),
                                           step.value("user", false), navigation_plan::held_one());
  end_navigation(id, status, error_page);
}

void web_view::stop() {
  if (m_closed) return;
  // window.stop() ends a navigation in flight as a download does (runtime tracker #4417);
  // with none, nothing is raised.
  if (!m_in_flight) {
    record({{"event", "stopped"}, {"navigation", nullptr}});
    return;
  }
  const UINT64 id = m_in_flight->id;
  record({{"event", "stopped"}, {"navigation", id}});
  end_navigation(id, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
}

void web_view::download(const json& step) {
  if (m_closed) return;
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2_4#add_downloadstarting
  // A navigation whose response is a download never commits: NavigationCompleted comes first,
  // with IsSuccess FALSE and CONNECTION_ABORTED (runtime tracker #4417, #2163, #5172), then
  // DownloadStarting. Unless a handler sets Handled, the runtime's own download list shows the
  // file.
  const std::wstring uri = to_utf16(step.value("uri", ""));
  const UINT64 id = start_navigation(uri, step.value("user", true), navigation_plan::held_one());
  if (!is_in_flight(id)) return;  // cancelled: no download either
  end_navigation(id, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
  const INT64 total = step.value("bytes", INT64{-1});
  const bool held = step.value("held", false);
  post([self = com_ptr<web_view>::retain(this), uri, total, held] {
    post([self, uri, total, held] { self->start_download(uri, total, held); });
  });
}

// The runtime's default: the user's Downloads folder and the URI's last segment.
std::wstring default_download_path(const std::wstring& uri) {
  std::wstring name = uri.substr(0, uri.find_first_of(L"?#"));
  name = name.substr(name.find_last_of(L'/') + 1);
  if (name.empty()) name = L"download";
  PWSTR folder = nullptr;
  std::wstring path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, &folder))) {
    path = std::wstring(folder) + L"\\";
  }
  CoTaskMemFree(folder);
  return path + name;
}

void web_view::start_download(const std::wstring& uri, INT64 total, bool held) {
  if (m_closed) return;
  auto operation = make_com<download_operation>(uri, total, default_download_path(uri));
  auto args = make_com<download_starting_args>(operation, default_download_path(uri));
  const std::size_t handlers =
      m_download_starting.raise(static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2DownloadStartingEventArgs*>(args.get()));
  record({{"event", "download_starting"},
          {"uri", to_utf8(uri)},
          {"handlers", handlers},
          {"cancel", args->cancel != FALSE},
          {"runtime_download_list", !args->cancel && !args->handled}});
  // Cancelled: nothing is downloaded and the operation never changes.
  if (args->cancel) return;
  operation->put_path(args->path);
  m_downloads.push_back(operation);
  // The first bytes, from their own message; the rest at the end.
  post([operation, total] { operation->receive(total > 0 ? total / 2 : 1); });
  if (!held) {
    post([self = com_ptr<web_view>::retain(this), operation] {
      std::erase_if(self->m_downloads, [&](const auto& d) { return d.get() == operation.get(); });
      operation->end(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED,
                     COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE);
    });
  }
}

void web_view::finish_download(const json& step) {
  std::erase_if(m_downloads, [](const auto& d) { return !d->is_running(); });
  if (m_downloads.empty()) return record({{"scenario_error", "no download is running"}});
  auto operation = m_downloads.front();
  m_downloads.erase(m_downloads.begin());
  if (step.value("state", "completed") == "interrupted") {
    operation->end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
                   COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED);
  } else {
    operation->end(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED,
                   COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE);
  }
}

void web_view::route(const std::wstring& uri) {
  if (m_closed) return;
  m_source = uri;
  auto changed = make_com<source_changed_args>(false);
  const auto handlers =
      m_source_changed.raise(static_cast<ICoreWebView2*>(this),
                             static_cast<ICoreWebView2SourceChangedEventArgs*>(changed.get()));
  record({{"event", "source_changed"},
          {"uri", to_utf8(uri)},
          {"new_document", false},
          {"handlers", handlers}});
}

void web_view::page_answers() {
  m_hung = false;
  for (auto& held : std::exchange(m_held_scripts, {})) {
    post([held] { complete_script(held); });
  }
}

void web_view::process_failed(const process_failure& failure, const std::string& name) {
  if (m_closed) return;
  if (failure.kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) m_hung = true;
  auto args = make_com<process_failed_args>(failure);
  const auto handlers =
      m_process_failed.raise(static_cast<ICoreWebView2*>(this),
                             static_cast<ICoreWebView2ProcessFailedEventArgs*>(args.get()));
  record({{"event", "process_failed"},
          {"uri", to_utf8(m_source)},
          {"kind", name},
          {"reason", static_cast<int>(failure.reason)},
          {"exit_code", failure.exit_code},
          {"frames", failure.frames.size()},
          {"handlers", handlers}});
}

std::string window_text(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return to_utf8(text);
}

std::string class_of(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  return to_utf8(name);
}

// What a dialog of the program's shows: its title, its children's texts, whether it reads right
// to left.
json dialog_line(HWND dialog) {
  json texts = json::array();
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM list) -> BOOL {
        if (auto text = window_text(child); !text.empty()) {
          reinterpret_cast<json*>(list)->push_back(std::move(text));
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return {{"event", "dialog"},
          {"title", window_text(dialog)},
          {"texts", std::move(texts)},
          {"right_to_left", (GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0}};
}

// The windows of this thread that a person would see: top-level ones (minimized included),
// each with its visible descendants, whether it is minimized or maximized, whether its caption
// has a maximize button and whether it is in front.
json look() {
  json windows = json::array();
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        // Clear, click-through windows (the single-instance guard's) are nothing to see.
        const auto extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
        if (!IsWindowVisible(window) ||
            ((extended & WS_EX_LAYERED) && (extended & WS_EX_TRANSPARENT))) {
          return TRUE;
        }
        RECT frame{};
        GetWindowRect(window, &frame);
        json line = {{"class", class_of(window)},
                     {"text", window_text(window)},
                     {"rect", rect_json(frame)},
                     {"minimized", IsIconic(window) != FALSE},
                     {"maximized", IsZoomed(window) != FALSE},
                     {"maximize_box", (GetWindowLongPtrW(window, GWL_STYLE) & WS_MAXIMIZEBOX) != 0},
                     {"foreground", GetForegroundWindow() == window},
                     {"children", json::array()}};
        EnumChildWindows(
            window,
            [](HWND child, LPARAM list) -> BOOL {
              if (IsWindowVisible(child)) {
                reinterpret_cast<json*>(list)->push_back(
                    {{"class", class_of(child)}, {"text", window_text(child)}});
              }
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&line["children"]));
        reinterpret_cast<json*>(data)->push_back(std::move(line));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// Presses the first visible button of this thread's windows whose text is `text`.
bool click(const std::string& text) {
  struct search {
    std::string text;
    HWND found = nullptr;
  } wanted{text};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        EnumChildWindows(
            window,
            [](HWND child, LPARAM inner) -> BOOL {
              auto* s = reinterpret_cast<search*>(inner);
              if (IsWindowVisible(child) && _stricmp(class_of(child).c_str(), "Button") == 0 &&
                  window_text(child) == s->text) {
                s->found = child;
                return FALSE;
              }
              return TRUE;
            },
            data);
        return reinterpret_cast<search*>(data)->found ? FALSE : TRUE;
      },
      reinterpret_cast<LPARAM>(&wanted));
  if (!wanted.found) return false;
  // As a click does: the press reaches the button's parent from the message loop.
  PostMessageW(wanted.found, BM_CLICK, 0, 0);
  return true;
}

// The process's AppUserModelID as the runtime finds it when it makes a controller ("If none is
// set, during WebView creation a generated Application User Model ID is set to root window of
// parentWindow"); null when none is set or the system cannot say.
json process_app_id() {
  using get_id = HRESULT(WINAPI*)(PWSTR*);
  const HMODULE shell = LoadLibraryW(L"shell32.dll");
  const auto get = shell ? reinterpret_cast<get_id>(reinterpret_cast<void*>(
                               GetProcAddress(shell, "GetCurrentProcessExplicitAppUserModelID")))
                         : nullptr;
  PWSTR id = nullptr;
  json out = nullptr;
  if (get && SUCCEEDED(get(&id)) && id) out = to_utf8(id);
  CoTaskMemFree(id);
  if (shell) FreeLibrary(shell);
  return out;
}

class browser_exited_args final : public com_object<ICoreWebView2BrowserProcessExitedEventArgs>,
                                  counted {
 public:
  HRESULT STDMETHODCALLTYPE
  get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
    if (!id) return E_POINTER;
    *id = 4242;
    return S_OK;
  }
};

class environment final : public com_object<ICoreWebView2Environment9>, counted {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    const IID* older[] = {&IID_ICoreWebView2Environment,  &IID_ICoreWebView2Environment2,
                          &IID_ICoreWebView2Environment3, &IID_ICoreWebView2Environment4,
                          &IID_ICoreWebView2Environment5, &IID_ICoreWebView2Environment6,
                          &IID_ICoreWebView2Environment7, &IID_ICoreWebView2Environment8};
    if (out && std::any_of(std::begin(older), std::end(older),
                           [&](const IID* known) { return iid == *known; })) {
      *out = static_cast<ICoreWebView2Environment9*>(this);
      AddRef();
      return S_OK;
    }
    return com_object::QueryInterface(iid, out);
  }

  // The browser process of this environment ended: BrowserProcessExited comes `after_ms` later,
  // "after all resources have been released (including the user data folder)"
  // (https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2environment5#add_browserprocessexited).
  void browser_exited(unsigned after_ms) {
    state().profile_busy = true;
    auto self = com_ptr<environment>::retain(this);
    auto release = [self] {
      state().profile_busy = false;
      auto args = make_com<browser_exited_args>();
      const auto handlers = self->m_exited.raise(
          static_cast<ICoreWebView2Environment*>(self.get()),
          static_cast<ICoreWebView2BrowserProcessExitedEventArgs*>(args.get()));
      record({{"event", "browser_process_exited"}, {"handlers", handlers}});
    };
    if (after_ms == 0) return post(release);
    // A timer of its own, so that the steps are not held up meanwhile.
    state().delayed.push_back(release);
    SetTimer(state().tasks.get(), delayed_timer, after_ms, nullptr);
  }

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    wchar_t name[128] = {};
    if (parent) GetClassNameW(parent, name, 128);
    record({{"call", "create_controller"},
            {"parent_class", to_utf8(name)},
            {"app_user_model_id", process_app_id()}});
    if (!handler) return E_INVALIDARG;
    if (!parent || !IsWindow(parent)) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
    post([self = com_ptr<environment>::retain(this),
          completed =
              com_ptr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(handler),
          parent] {
      HRESULT planned = parse_hresult(state().options.value("controller_hresult", json()));
      if (auto dying = std::exchange(state().controller_creation_failure, std::nullopt)) {
        // The browser died while making the controller: the creation fails, no ProcessFailed
        // is raised (no web view exists to raise it), and the folder is let go afterwards.
        planned = *dying;
        self->browser_exited(0);
      }
      if (FAILED(planned) || !IsWindow(parent)) {
        const HRESULT status =
            FAILED(planned) ? planned : HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
        record({{"event", "controller_completed"}, {"hresult", static_cast<long>(status)}});
        const in_handler running;
        completed->Invoke(status, nullptr);
        return;
      }
      auto made =
          make_com<controller>(com_ptr<ICoreWebView2Environment>::retain(self.get()), parent);
      record({{"event", "controller_completed"}, {"hresult", 0}});
      {
        const in_handler running;
        completed->Invoke(S_OK, made.get());
      }
      state().awaiting_controller = false;
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    if (!response) return E_POINTER;
    *response =
        make_com<resource_response>(content, status, reason ? reason : L"", headers ? headers : L"")
            .release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    return give_string(L"143.0.0.0", version);
  }
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_NewBrowserVersionAvailable,
                                 ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_NewBrowserVersionAvailable, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(CreateWebResourceRequest, LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                 ICoreWebView2WebResourceRequest**)
  KASBELO_ENGINE_NOT_IMPLEMENTED(
      CreateCoreWebView2CompositionController, HWND,
      ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(CreateCoreWebView2PointerInfo, ICoreWebView2PointerInfo**)
  KASBELO_ENGINE_NOT_IMPLEMENTED(GetAutomationProviderForWindow, HWND, IUnknown**)
  HRESULT STDMETHODCALLTYPE
  add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* handler,
                           EventRegistrationToken* token) override {
    record({{"call", "add_BrowserProcessExited"}});
    return m_exited.add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override {
    record({{"call", "remove_BrowserProcessExited"}});
    return m_exited.remove(token);
  }
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2environment6#createprintsettings
  HRESULT STDMETHODCALLTYPE CreatePrintSettings(ICoreWebView2PrintSettings** out) override {
    record({{"call", "create_print_settings"}});
    if (!out) return E_POINTER;
    *out = make_com<print_settings>().release();
    return S_OK;
  }
  // ICoreWebView2Environment7, 8
  KASBELO_ENGINE_NOT_IMPLEMENTED(get_UserDataFolder, LPWSTR*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(add_ProcessInfosChanged,
                                 ICoreWebView2ProcessInfosChangedEventHandler*,
                                 EventRegistrationToken*)
  KASBELO_ENGINE_NOT_IMPLEMENTED(remove_ProcessInfosChanged, EventRegistrationToken)
  KASBELO_ENGINE_NOT_IMPLEMENTED(GetProcessInfos, ICoreWebView2ProcessInfoCollection**)
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2environment9#createcontextmenuitem
  // A custom item, with a command id of the runtime's choosing; it shows only once inserted in a
  // menu's items.
  HRESULT STDMETHODCALLTYPE CreateContextMenuItem(LPCWSTR label, IStream*,
                                                  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind,
                                                  ICoreWebView2ContextMenuItem** item) override {
    record({{"call", "create_context_menu_item"}, {"label", to_utf8(label ? label : L"")}});
    if (!item) return E_POINTER;
    if (!label) return E_INVALIDARG;
    *item = make_com<context_menu_item>(L"custom", label, ++m_last_custom_id, kind).release();
    return S_OK;
  }

 private:
  event_list<ICoreWebView2BrowserProcessExitedEventHandler> m_exited;
  INT32 m_last_custom_id = 50000;
};

#undef KASBELO_ENGINE_NOT_IMPLEMENTED

controller* main_controller() {
  for (auto* c : state().controllers) {
    if (!c->is_closed()) return c;
  }
  return nullptr;
}

// COREWEBVIEW2_PROCESS_FAILED_KIND by the scenario's names:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/webview2-idl#corewebview2_process_failed_kind
std::optional<COREWEBVIEW2_PROCESS_FAILED_KIND> failed_kind(const std::string& name) {
  static const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND> kinds = {
      {"browser_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
      {"render_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
      {"render_unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
      {"frame_render_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
      {"utility", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
      {"sandbox_helper", COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED},
      {"gpu", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
      {"ppapi_plugin", COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED},
      {"ppapi_broker", COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED},
      {"unknown", COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED},
  };
  const auto found = kinds.find(name);
  if (found == kinds.end()) return std::nullopt;
  return found->second;
}

// COREWEBVIEW2_PROCESS_FAILED_REASON by the scenario's names.
std::optional<COREWEBVIEW2_PROCESS_FAILED_REASON> failed_reason(const std::string& name) {
  static const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_REASON> reasons = {
      {"unexpected", COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED},
      {"unresponsive", COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE},
      {"terminated", COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED},
      {"crashed", COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED},
      {"launch_failed", COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED},
      {"out_of_memory", COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY},
  };
  const auto found = reasons.find(name);
  if (found == reasons.end()) return std::nullopt;
  return found->second;
}

// A `fail` step: ProcessFailed with the arguments ProcessFailedEventArgs2 adds
// (https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2processfailedeventargs2).
void fail(const json& step, controller& main) {
  const std::string name = step.value("kind", "");
  const auto kind = failed_kind(name);
  if (!kind) return record({{"scenario_error", "unknown failure kind " + name}});
  auto* env = static_cast<environment*>(main.environment_of());
  if (step.value("during", "") == "controller_creation") {
    // The browser dies while the next controller is being made.
    if (*kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      return record({{"scenario_error", "only the browser dies during controller creation"}});
    }
    state().controller_creation_failure = parse_hresult(step.value("hresult", json("0x80004004")));
    return;
  }
  const bool hung = *kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
  process_failure failure;
  failure.kind = *kind;
  failure.reason = hung ? COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE
                        : COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
  if (step.contains("reason")) {
    const auto reason = failed_reason(step.value("reason", ""));
    if (!reason) return record({{"scenario_error", "unknown failure reason"}});
    failure.reason = *reason;
  }
  // "The exit code is always STILL_ACTIVE (259) when ProcessFailedKind is
  // RENDER_PROCESS_UNRESPONSIVE."
  failure.exit_code = hung ? STILL_ACTIVE : step.value("exit_code", -1073741819);
  failure.description = to_utf16(step.value("description", ""));
  // Frames only for a frame-only renderer; the main frame's renderer reports none.
  if (*kind == COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED) {
    for (const auto& frame : step.value("frames", json::array())) {
      failure.frames.push_back(
          {to_utf16(frame.value("name", "")), to_utf16(frame.value("source", ""))});
    }
  }
  web_view& view = main.view();
  if (*kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // Every web view of the environment goes to the closed state with the browser.
    std::vector<com_ptr<ICoreWebView2>> views;
    for (auto* c : state().controllers) views.push_back(com_ptr<ICoreWebView2>::retain(&c->view()));
    view.process_failed(failure, name);
    for (auto& v : views) static_cast<web_view*>(v.get())->close();
    state().awaiting_controller = true;
    env->browser_exited(step.value("profile_busy_ms", 0u));
    return;
  }
  view.process_failed(failure, name);
  // The runtime reports a hung page again every few seconds while it stays hung.
  if (hung) {
    if (const int left = step.value("repeat", 1) - 1; left > 0) {
      json again = step;
      again["repeat"] = left;
      state().steps.push_front(again);
      state().steps.push_front({{"step", "wait_ms"}, {"ms", step.value("every_ms", 5000)}});
    }
  }
}

void run_step(const json& step) {
  const std::string name = step.value("step", "");
  auto* main = main_controller();
  if (!main && name != "wait_ms") {
    // Its web view went after the step was due (the program makes a new one): it waits.
    state().steps.push_front(step);
    return;
  }
  record({{"step", step}});
  if (name == "wait_ms") {
    state().waiting = true;
    SetTimer(state().tasks.get(), wait_timer, step.value("ms", 0u), nullptr);
    return;
  }
  web_view& view = main->view();
  const HWND top = main->top_level();
  if (name == "navigate") {
    auto plan =
        web_view::navigation_plan::with_background(parse_color(step.value("background", json())));
    for (const auto& hop : step.value("redirects", json::array())) {
      plan.redirects.push_back(to_utf16(hop.get<std::string>()));
    }
    plan.held = step.value("held", false);
    plan.initiator = view.source();
    view.start_navigation(to_utf16(step.value("uri", "")), step.value("user", false),
                          std::move(plan));
  } else if (name == "frame") {
    view.frame(step);
  } else if (name == "external") {
    view.external(step);
  } else if (name == "stop") {
    view.stop();
  } else if (name == "download") {
    view.download(step);
  } else if (name == "download_finish") {
    view.finish_download(step);
  } else if (name == "new_window") {
    view.new_window(step);
  } else if (name == "request" && step.value("from", "main") == "popup") {
    if (state().popups.empty()) {
      record({{"scenario_error", "no pop-up is open"}});
    } else {
      static_cast<web_view*>(state().popups.back().get())->page_request(step);
    }
  } else if (name == "request") {
    view.page_request(step);
  } else if (name == "network_error") {
    view.network_error(step);
  } else if (name == "route") {
    view.route(to_utf16(step.value("uri", "")));
  } else if (name == "minimize") {
    ShowWindow(top, SW_MINIMIZE);
  } else if (name == "second_copy") {
    // The same program started again, as a second click on its icon does; the steps go on
    // once it has ended (the loop keeps running meanwhile, to answer it).
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(exe) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Its transcript would be the first copy's: it writes none.
    const std::wstring transcript = environment_variable(L"KASBELO_ENGINE_TRANSCRIPT");
    SetEnvironmentVariableW(L"KASBELO_ENGINE_TRANSCRIPT", nullptr);
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(L"KASBELO_ENGINE_TRANSCRIPT", transcript.c_str());
    if (!started) {
      record({{"scenario_error", "cannot start a second copy"}});
      return;
    }
    const platform::win32::unique_kernel_handle thread(process.hThread);
    state().second_copy.reset(process.hProcess);
    state().waiting = true;
    SetTimer(state().tasks.get(), second_copy_timer, 50, nullptr);
  } else if (name == "look") {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    record({{"event", "looked"}, {"windows", look()}, {"work_area", rect_json(work)}});
  } else if (name == "click") {
    if (!click(step.value("text", ""))) {
      record({{"event", "click_missed"}, {"text", step.value("text", "")}});
    }
  } else if (name == "fail") {
    fail(step, *main);
  } else if (name == "key") {
    // A key press goes to the window that has the keyboard focus, through the message loop.
    const HWND focus = GetFocus();
    const auto vk = static_cast<WPARAM>(step.value("vk", 0));
    record({{"event", "key"},
            {"vk", vk},
            {"to_class", focus ? class_of(focus) : std::string()},
            {"to_text", focus ? window_text(focus) : std::string()}});
    if (focus) {
      PostMessageW(focus, WM_KEYDOWN, vk, 1);
      PostMessageW(focus, WM_KEYUP, vk, 0xC0000001);
    }
  } else if (name == "close") {
    if (step.contains("beforeunload"))
      view.guard_next_navigation(step.value("beforeunload", false));
    PostMessageW(top, WM_CLOSE, 0, 0);
  } else if (name == "page_answers") {
    view.page_answers();
  } else if (name == "print") {
    view.page_print(step);
  } else if (name == "context_menu") {
    view.open_context_menu(step);
  } else if (name == "close_print_dialog") {
    view.close_print_dialog();
  } else if (name == "accelerator_key") {
    main->press_key(step.value("virtual_key", 0u));
  } else if (name == "resize") {
    SetWindowPos(top, nullptr, 0, 0, step.value("width", 800), step.value("height", 600),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (name == "move") {
    SetWindowPos(top, nullptr, step.value("x", 0), step.value("y", 0), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (name == "dpi") {
    // What Windows sends when the window lands on a monitor of another scale.
    const UINT dpi = step.value("dpi", 96u);
    RECT frame{};
    GetWindowRect(top, &frame);
    RECT suggested{frame.left, frame.top,
                   frame.left + MulDiv(frame.right - frame.left, static_cast<int>(dpi), 96),
                   frame.top + MulDiv(frame.bottom - frame.top, static_cast<int>(dpi), 96)};
    SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  } else {
    record({{"scenario_error", "unknown step " + name}});
  }
}

}  // namespace

}  // namespace kasbelo::engine

using namespace kasbelo::engine;

// The loader's entry points (exported through engine.def).
STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR browser_folder, LPWSTR* version) {
  record({{"call", "browser_version"}, {"browser_folder", text_or_null(browser_folder)}});
  return give_string(L"143.0.0.0", version);
}

STDAPI CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  json line = {{"call", "create_environment"},
               {"browser_folder", text_or_null(browser_folder)},
               {"user_data_folder", text_or_null(user_data_folder)}};
  if (options) {
    platform::win32::co_string target, arguments, language;
    if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(target.put()))) {
      line["target_version"] = to_utf8(target.get());
    }
    if (SUCCEEDED(options->get_AdditionalBrowserArguments(arguments.put()))) {
      line["arguments"] = to_utf8(arguments.get());
    }
    if (SUCCEEDED(options->get_Language(language.put())))
      line["language"] = to_utf8(language.get());
  }
  record(line);
  if (!handler) return E_INVALIDARG;
  start_engine();
  // The call itself fails, as the reference lists for a profile folder that cannot be used
  // (E_ACCESSDENIED, ERROR_DISK_FULL, ERROR_FILE_EXISTS), one in use with other options
  // (ERROR_INVALID_STATE) or a runtime that cannot start (E_FAIL): no completion comes.
  if (const json planned = state().options.value("environment_call_hresult", json());
      !planned.is_null()) {
    const HRESULT status = parse_hresult(planned);
    record({{"event", "environment_call_failed"}, {"hresult", static_cast<long>(status)}});
    return status;
  }
  post([completed =
            com_ptr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::retain(handler)] {
    // The first `environment_failures` creations fail (all of them when it is absent).
    static int created = 0;
    const int failures = state().options.value("environment_failures", -1);
    HRESULT planned = failures < 0 || created++ < failures
                          ? parse_hresult(state().options.value("environment_hresult", json()))
                          : S_OK;
    // The folder is still held by the browser that died: the reference's answer to a folder in
    // use by another browser process.
    if (state().profile_busy && SUCCEEDED(planned))
      planned = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    record({{"event", "environment_completed"}, {"hresult", static_cast<long>(planned)}});
    const in_handler running;
    if (FAILED(planned)) {
      completed->Invoke(planned, nullptr);
      return;
    }
    auto made = make_com<environment>();
    completed->Invoke(S_OK, made.get());
  });
  return S_OK;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = module;
    WNDCLASSEXW view{};
    view.cbSize = sizeof view;
    view.lpfnWndProc = &view_procedure;
    view.hInstance = module;
    view.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    view.lpszClassName = view_class;
    RegisterClassExW(&view);
  } else if (reason == DLL_PROCESS_DETACH) {
    auto& s = state();
    // Unloaded by the program (not the process ending): what only our own queue held is no
    // leak of the program's, and our windows must not outlive our code.
    if (!reserved) {
      s.queue.clear();
      s.popups.clear();
      s.tasks.reset();
      UnregisterClassW(task_class, module);
      UnregisterClassW(view_class, module);
    }
    record({{"end", true},
            {"live_objects", live_objects()},
            {"steps_left", s.steps.size()},
            {"process_ending", reserved != nullptr}});
  }
  return TRUE;
}
