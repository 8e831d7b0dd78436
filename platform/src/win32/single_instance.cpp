// SPDX-License-Identifier: MIT
// The single-instance guard on Windows. Every copy of the program, old or new,
// must agree on what is fixed here: a named mutex decides which copy runs; the
// running copy keeps a hidden top-level window that a second copy finds by class
// and title and sends its launch to as one WM_COPYDATA, waiting 10000 ms at most.
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "common/endpoint_search.h"
#include "platform/activation_payload.h"
#include "platform/single_instance.h"
#include "win32/win32_handle.h"

namespace platform {

namespace {

// The names of the shared objects: the application identifier and a suffix.
struct object_names {
  std::wstring mutex, window_class, window_title;
};

object_names names_for(const std::string& identifier) {
  const std::u16string id = utf16_from_utf8(identifier);
  const std::wstring base(id.begin(), id.end());
  return {base + L"-sim", base + L"-sic", base + L"-siw"};
}

// What the activation window needs to hand a launch over; it lives in the window's
// user-data slot from WM_CREATE to WM_DESTROY.
struct window_data {
  app* application = nullptr;
  activation_callback* on_activation = nullptr;
};

LRESULT CALLBACK activation_window_procedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return 0;
    }
    case WM_COPYDATA: {
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (!copy) return 1;
      auto reply = answer_copy_data(copy->dwData, copy->lpData, copy->cbData);
      auto* data = reinterpret_cast<window_data*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      if (reply.request && data && data->application && data->on_activation &&
          *data->on_activation) {
        try {
          (*data->on_activation)(*data->application, std::move(reply.request->arguments),
                                 std::move(reply.request->working_directory));
        } catch (const std::exception&) {
          // Nothing may unwind through Windows' stack; the launch is simply lost.
        }
      }
      return reply.answer;
    }
    case WM_DESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

std::u16string to_u16(const wchar_t* text, std::size_t size) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), size);
}

// This process's working directory, empty when it cannot be had.
std::u16string current_directory() {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return {};
  std::wstring buffer(needed, L'\0');
  const DWORD written = GetCurrentDirectoryW(needed, buffer.data());
  if (written == 0 || written >= needed) return {};
  return to_u16(buffer.data(), written);
}

// This process's arguments as the command line gives them, argument 0 first.
std::vector<std::u16string> command_line() {
  std::vector<std::u16string> arguments;
  int count = 0;
  const win32::unique_local<LPWSTR> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!argv) return arguments;
  for (int i = 0; i < count; ++i) {
    const LPWSTR argument = argv.get()[i];
    arguments.push_back(to_u16(argument, wcslen(argument)));
  }
  return arguments;
}

using win32::owned_mutex;
using win32::unique_kernel_handle;
using win32::unique_window;

class single_instance_guard final : public plugin {
 public:
  explicit single_instance_guard(activation_callback on_activation)
      : m_on_activation(std::move(on_activation)) {}
  ~single_instance_guard() override { release(); }

  std::string_view name() const override { return "single-instance"; }
  result<void> initialize(app& application) override;
  void on_exit(app&) override { release(); }

 private:
  HWND find_activation_window(const object_names& names) const;
  void forward_launch(HWND target) const;
  void release() {
    m_owned_mutex.reset();
    m_window.reset();
    m_unowned_mutex.reset();
  }

  activation_callback m_on_activation;
  window_data m_window_data;
  owned_mutex m_owned_mutex;             // the running copy's
  unique_kernel_handle m_unowned_mutex;  // a second copy's, kept until it ends
  unique_window m_window;
};

result<void> single_instance_guard::initialize(app& application) {
  const object_names names = names_for(application.context().config.identifier);
  SetLastError(ERROR_SUCCESS);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    m_unowned_mutex.reset(mutex);
    HWND target = find_activation_window(names);
    if (!target) {
      // The running copy never showed its window: this copy runs on its own, and its
      // launches are nobody's business.
      m_on_activation = nullptr;
      return {};
    }
    forward_launch(target);
    application.request_exit(0);
    return {};
  }

  // Any other outcome, a failed creation included, makes this the running copy.
  m_owned_mutex.reset(mutex);
  m_window_data = window_data{&application, &m_on_activation};
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &activation_window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = names.window_class.c_str();
  RegisterClassExW(&window_class);
  HWND window =
      CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                      names.window_class.c_str(), names.window_title.c_str(), 0, 0, 0, 0, 0,
                      nullptr, nullptr, instance, &m_window_data);
  // A window that could not be made is not reported: later launches find none and run
  // on their own.
  if (window) {
    SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    m_window.reset(window);
  }
  return {};
}

HWND single_instance_guard::find_activation_window(const object_names& names) const {
  // The running copy owns the mutex a moment before its window exists: look again every
  // 10-25 ms, for a bounded time, before running on our own.
  detail::endpoint_search search(GetCurrentProcessId());
  while (true) {
    if (HWND found = FindWindowW(names.window_class.c_str(), names.window_title.c_str())) {
      return found;
    }
    if (!search.pause()) return nullptr;
  }
}

void single_instance_guard::forward_launch(HWND target) const {
  DWORD process = 0;
  GetWindowThreadProcessId(target, &process);
  // The running copy may then take the foreground from us, who have it as the newest launch.
  if (process != 0) AllowSetForegroundWindow(process);

  const std::string payload = encode_activation_payload(current_directory(), command_line());
  COPYDATASTRUCT copy{};
  copy.dwData = static_cast<ULONG_PTR>(activation_kind);
  copy.cbData = static_cast<DWORD>(payload.size());
  copy.lpData = const_cast<char*>(payload.data());
  if (!SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL,
                           forward_timeout_ms, nullptr)) {
    // The program collects no diagnostics; a debugger attached to this copy sees it.
    const std::string text = "forwarding the arguments to the running instance failed within " +
                             std::to_string(forward_timeout_ms) + " ms: error " +
                             std::to_string(GetLastError()) + "\n";
    OutputDebugStringA(text.c_str());
  }
}

}  // namespace

std::unique_ptr<plugin> make_single_instance_guard(activation_callback on_activation) {
  return std::make_unique<single_instance_guard>(std::move(on_activation));
}

}  // namespace platform
