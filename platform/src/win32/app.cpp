// SPDX-License-Identifier: MIT
#include "app.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "common/fatal_failure.h"
#include "environment_options.h"
#include "missing_runtime.h"
#include "platform/launcher.h"
#include "platform/local_origin.h"
#include "text.h"
#include "window.h"

namespace platform {

std::string_view local_origin() { return "http://kasbelo.localhost"; }

namespace win32 {

namespace {

constexpr wchar_t message_class[] = L"kasbelo.messages";
constexpr UINT ready_message = WM_APP + 1;
constexpr UINT restart_browser_message = WM_APP + 2;
constexpr UINT fatal_dialog_message = WM_APP + 3;
constexpr UINT_PTR environment_retry_timer = 1;

// The profile folder is in use by a browser started with other options: an older copy's, most
// often, still ending. It is asked again this many times, this far apart.
constexpr HRESULT folder_in_use = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);  // 0x8007139F
constexpr int environment_retries = 3;
constexpr UINT environment_retry_ms = 1000;
// How long a new environment waits for the old browser's BrowserProcessExited ("after all
// resources have been released (including the user data folder)") before it is asked anyway.
constexpr UINT_PTR browser_exit_timer = 2;
constexpr UINT browser_exit_wait_ms = 3000;
// Controller creations that fail in a row before the program gives up.
constexpr int controller_retries = 2;

// The settings this backend applies; the others must stay at their defaults.
constexpr auto honoured = [] {
  using enum detail::window_setting;
  return std::array{title,       width,       height,   min_width,
                    min_height,  center,      visible,  focus,
                    focusable,   resizable,   closable, maximizable,
                    minimizable, decorations, devtools, zoom_hotkeys_enabled};
}();

LRESULT CALLBACK message_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == ready_message) {
    auto* on_ready = reinterpret_cast<std::function<void()>*>(lparam);
    if (on_ready && *on_ready) (*on_ready)();
    return 0;
  }
  // The application, which owns this window (set once it exists).
  if (auto* owner = reinterpret_cast<win32_app*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
    return owner->handle_message(message, wparam, lparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// A folder the shell knows by its id; nullopt when this system has none.
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  co_string path;
  if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, path.put())) || !*path.get()) {
    return std::nullopt;
  }
  return std::filesystem::path(path.get());
}

// %LOCALAPPDATA%\<identifier>, or nothing when the folder cannot be resolved.
std::filesystem::path profile_folder(const std::string& identifier) {
  auto local = known_folder(FOLDERID_LocalAppData);
  return local ? *local / to_utf16(identifier) : std::filesystem::path();
}

std::string to_text(const std::filesystem::path& path) { return to_utf8(path.native()); }

// The temporary folder, without the trailing separator GetTempPathW gives it.
std::optional<std::filesystem::path> temp_folder() {
  wchar_t temp[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  if (length > 3 && temp[length - 1] == L'\\') temp[--length] = L'\0';
  return std::filesystem::path(std::wstring(temp, length));
}

// The process's AppUserModelID, the one the installer's shortcuts carry: a pinned shortcut and
// the running window are then one taskbar button. (WebView2 would otherwise put an id of its own
// making on the window: see ICoreWebView2Environment::CreateCoreWebView2Controller.) Looked up at
// run time, as systems without it start all the same.
void set_taskbar_identity(const std::string& identifier) {
  const HMODULE shell = GetModuleHandleW(L"shell32.dll");
  if (!shell) return;
  using set_id = HRESULT(WINAPI*)(PCWSTR);
  const auto set = reinterpret_cast<set_id>(
      reinterpret_cast<void*>(GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID")));
  if (set) set(to_utf16(identifier).c_str());
}

}  // namespace

win32_app::~win32_app() {
  unwatch_browser_process(nullptr);
  // Its last messages (WM_DESTROY) find no application half gone.
  if (m_messages) SetWindowLongPtrW(m_messages.get(), GWLP_USERDATA, 0);
}

std::span<const detail::window_setting> win32_app::honoured_settings() const { return honoured; }

result<void> win32_app::start(const platform::context& ctx, detail::application_events& core) {
  m_context = &ctx;
  m_core = &core;
  // No library of ours, the WebView2 loader's included, ever comes from the program's folder
  // (a download folder, often) or the current one.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  set_taskbar_identity(ctx.config.identifier);
  m_com = enter_com_apartment();
  if (!m_com) {
    return error{"COM could not be initialised on the main thread"};
  }
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  WNDCLASSEXW messages{};
  messages.cbSize = sizeof messages;
  messages.lpfnWndProc = &message_procedure;
  messages.hInstance = GetModuleHandleW(nullptr);
  messages.lpszClassName = message_class;
  RegisterClassExW(&messages);
  m_messages.reset(CreateWindowExW(0, message_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   messages.hInstance, nullptr));
  if (!m_messages) return error{"cannot create the message window: " + describe_last_error()};
  SetWindowLongPtrW(m_messages.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  if (auto registered = register_window_class(); !registered) return registered;

  m_profile = profile_folder(ctx.config.identifier);
  const auto printing_folder = m_profile.empty() ? temp_folder().value_or(std::filesystem::path()) /
                                                       to_utf16(ctx.config.identifier)
                                                 : m_profile;
  m_printing = std::make_unique<print_keeper>(printing_folder / L"printing.json");
  return {};
}

result<void> win32_app::serve_local_origin(const asset_table& assets) {
  m_assets = &assets;
  return {};
}

int win32_app::run_loop(std::function<void()> on_ready) {
  m_on_ready = std::move(on_ready);
  PostMessageW(m_messages.get(), ready_message, 0, reinterpret_cast<LPARAM>(&m_on_ready));
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (notice_keys(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

void win32_app::quit(int status) { PostQuitMessage(status); }

HRESULT win32_app::request_environment() {
  auto options = make_com<environment_options>();
  auto completed = make_com<environment_completed_handler>(
      [this](HRESULT status, ICoreWebView2Environment* environment) -> HRESULT {
        if (FAILED(status) || !environment) {
          on_environment_failed(FAILED(status) ? status : E_POINTER);
          return S_OK;
        }
        m_environment_retries = 0;
        m_environment = retain(environment);
        m_browser_exited = false;
        watch_browser_process(environment);
        for (auto& ready : std::exchange(m_waiting, {})) ready(environment);
        return S_OK;
      });
  return m_loader->create_environment(nullptr, m_profile.empty() ? nullptr : m_profile.c_str(),
                                      options.get(), completed.get());
}

void win32_app::restart_browser() {
  if (m_browser_restarting) return;
  m_browser_restarting = true;
  // Not from inside the engine's event: the old web views are let go from the loop.
  PostMessageW(m_messages.get(), restart_browser_message, 0, 0);
}

void win32_app::on_environment_failed(HRESULT status) {
  if (status == folder_in_use && m_environment_retries < environment_retries) {
    ++m_environment_retries;
    SetTimer(m_messages.get(), environment_retry_timer, environment_retry_ms, nullptr);
    return;
  }
  fail_late(detail::environment_failure_of(static_cast<std::uint32_t>(status)),
            error_from("the WebView2 environment could not be created", status).message);
}

void win32_app::fail_late(fatal_failure what, std::string why) {
  if (m_late_failure_kind) return;
  log_failure(what, why);
  m_late_failure_kind = what;
  m_late_failure = std::move(why);
  // Not inside WebView2's event or completion: the dialog runs its own loop.
  if (!PostMessageW(m_messages.get(), fatal_dialog_message, 0, 0)) m_core->on_fatal(m_late_failure);
}

void win32_app::log_failure(fatal_failure what, std::string_view why) const {
  detail::append_to_failure_log(
      m_profile,
      detail::failure_log_line(what, why, to_text(m_profile), std::chrono::system_clock::now()));
}

LRESULT win32_app::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case restart_browser_message:
      recreate_browser();
      return 0;
    case fatal_dialog_message:
      show_fatal_dialog(m_late_failure_kind.value_or(fatal_failure::runtime_failed),
                        to_text(m_profile), system_launcher());
      m_core->on_fatal(m_late_failure);
      return 0;
    case WM_TIMER:
      if (wparam == browser_exit_timer) {
        KillTimer(m_messages.get(), browser_exit_timer);
        // The old browser never said it had gone: ask anyway; a folder still held is retried.
        if (m_ended_environment) on_browser_process_exited(m_ended_environment.get());
        return 0;
      }
      if (wparam == environment_retry_timer) {
        KillTimer(m_messages.get(), environment_retry_timer);
        if (HRESULT asked = request_environment(); FAILED(asked)) on_environment_failed(asked);
        return 0;
      }
      break;
  }
  return DefWindowProcW(m_messages.get(), message, wparam, lparam);
}

void win32_app::recreate_browser() {
  m_browser_restarting = false;
  if (const auto decided = m_core->on_browser_process_exited();
      decided.response == detail::browser_exit_response::give_up) {
    return fail_late(fatal_failure::engine_kept_stopping,
                     "the WebView2 browser process ended " +
                         std::to_string(decided.exits_within_a_minute) + " times within a minute");
  }
  std::fprintf(stderr, "the WebView2 browser process ended; starting it again\n");
  std::fflush(stderr);
  renew_environment();
  // Each window queues the page it showed and waits for the new environment.
  m_core->for_each_window(
      [](detail::backend_window& w) { static_cast<win32_window&>(w).restart_web_view(); });
}

void win32_app::watch_browser_process(ICoreWebView2Environment* environment) {
  auto environment5 = retain(environment).as<ICoreWebView2Environment5>();
  if (!environment5) return;
  EventRegistrationToken token{};
  environment5->add_BrowserProcessExited(
      make_com<browser_process_exited_handler>([this](ICoreWebView2Environment* sender,
                                                      ICoreWebView2BrowserProcessExitedEventArgs*) {
        on_browser_process_exited(sender);
        return S_OK;
      }).get(),
      &token);
  m_exit_watches.push_back({std::move(environment5), token});
}

void win32_app::unwatch_browser_process(ICoreWebView2Environment* environment) {
  std::erase_if(m_exit_watches, [environment](exit_watch& watch) {
    if (environment &&
        static_cast<ICoreWebView2Environment*>(watch.environment.get()) != environment) {
      return false;
    }
    watch.environment->remove_BrowserProcessExited(watch.token);
    return true;
  });
}

void win32_app::renew_environment() {
  if (m_ended_environment) return;  // already waiting for one
  const bool exited = std::exchange(m_browser_exited, false);
  m_ended_environment = std::exchange(m_environment, {});
  if (!m_ended_environment || exited || !m_ended_environment.as<ICoreWebView2Environment5>()) {
    return on_browser_process_exited(m_ended_environment.get());
  }
  SetTimer(m_messages.get(), browser_exit_timer, browser_exit_wait_ms, nullptr);
}

void win32_app::on_browser_process_exited(ICoreWebView2Environment* sender) {
  if (sender && sender == m_environment.get()) {
    // The browser went before anyone asked for a new one (no web view told it yet).
    m_browser_exited = true;
    return;
  }
  if (sender != m_ended_environment.get()) return;
  KillTimer(m_messages.get(), browser_exit_timer);
  if (m_ended_environment) unwatch_browser_process(m_ended_environment.get());
  m_ended_environment.reset();
  if (HRESULT asked = request_environment(); FAILED(asked)) on_environment_failed(asked);
}

bool win32_app::retry_failed_controller(HRESULT status) {
  if (status == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) ||
      m_controller_retries >= controller_retries) {
    return false;
  }
  ++m_controller_retries;
  renew_environment();
  return true;
}

result<void> win32_app::create_environment() {
  m_environment_requested = true;
  // Installed only now, once the single-instance guard let this copy run: a second copy never
  // touches the loader folder.
  if (!m_loader) {
    // A folder of ours beside the profile's data (the temporary folder's when that is unknown).
    std::filesystem::path loader_folder = m_profile;
    if (loader_folder.empty()) {
      loader_folder =
          temp_folder().value_or(std::filesystem::path()) / to_utf16(m_context->config.identifier);
    }
    auto loader = load_webview2_loader(loader_folder / L"loader");
    if (!loader) return loader.failure();
    m_loader = std::move(*loader);
  }
  // Without a runtime both calls fail at once (and the completion never comes).
  co_string version;
  HRESULT found = m_loader->browser_version(nullptr, version.put());
  HRESULT started = E_FAIL;
  if (SUCCEEDED(found)) started = request_environment();
  if (FAILED(found) || FAILED(started)) {
    // The call's own HRESULT tells a missing runtime from a profile folder that cannot be used
    // or a runtime that does not start (CreateCoreWebView2EnvironmentWithOptions' reference).
    const auto what = FAILED(found)
                          ? fatal_failure::runtime_missing
                          : detail::environment_failure_of(static_cast<std::uint32_t>(started));
    const std::string why = error_from(what == fatal_failure::runtime_missing
                                           ? "Could not find the WebView2 Runtime"
                                           : "the WebView2 environment could not be created",
                                       FAILED(found) ? found : started)
                                .message;
    log_failure(what, why);
    show_fatal_dialog(what, to_text(m_profile), system_launcher());
    return error{why};
  }
  return {};
}

void win32_app::with_environment(std::function<void(ICoreWebView2Environment*)> ready) {
  if (m_environment) {
    ready(m_environment.get());
  } else {
    m_waiting.push_back(std::move(ready));
  }
}

std::optional<std::string> win32_app::base_folder_path(base_folder which) {
  auto known = [](REFKNOWNFOLDERID id) -> std::optional<std::string> {
    auto folder = known_folder(id);
    if (!folder) return std::nullopt;
    return to_text(*folder);
  };
  switch (which) {
    case base_folder::home:
      return known(FOLDERID_Profile);
    case base_folder::data:
    case base_folder::config:
      return known(FOLDERID_RoamingAppData);
    case base_folder::local_data:
    case base_folder::cache:
      return known(FOLDERID_LocalAppData);
    case base_folder::documents:
      return known(FOLDERID_Documents);
    case base_folder::downloads:
      return known(FOLDERID_Downloads);
    case base_folder::pictures:
      return known(FOLDERID_Pictures);
    case base_folder::videos:
      return known(FOLDERID_Videos);
    case base_folder::music:
      return known(FOLDERID_Music);
    case base_folder::desktop:
      return known(FOLDERID_Desktop);
    case base_folder::public_share:
      return known(FOLDERID_Public);
    case base_folder::templates:
      return known(FOLDERID_Templates);
    case base_folder::runtime:
      return std::nullopt;  // Windows has no per-session runtime folder
    case base_folder::temp: {
      auto temp = temp_folder();
      if (!temp) return std::nullopt;
      return to_text(*temp);
    }
    case base_folder::executable: {
      std::wstring exe(MAX_PATH, L'\0');
      for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (length == 0) return std::nullopt;
        if (length < exe.size()) {
          exe.resize(length);
          break;
        }
        exe.resize(exe.size() * 2);
      }
      return to_text(std::filesystem::path(exe).parent_path());
    }
  }
  return std::nullopt;
}

result<std::unique_ptr<detail::backend_window>> win32_app::build_window(
    window_request request, const std::string& start_url,
    std::optional<detail::first_background> background, detail::window_events& events) {
  if (!m_environment_requested) {
    if (auto created = create_environment(); !created) return created.failure();
  }
  auto window = std::make_unique<win32_window>(*this, std::move(request), background, events);
  if (auto made = window->create(); !made) return made.failure();
  window->load(start_url);
  return std::unique_ptr<detail::backend_window>(std::move(window));
}

}  // namespace win32

std::unique_ptr<detail::backend> detail::make_backend() {
  return std::make_unique<win32::win32_app>();
}

}  // namespace platform
