// SPDX-License-Identifier: MIT
// Kasbelo on Windows without its web view, for tests under Wine (which has no
// WebView2 runtime): the real shell core, the real single-instance guard and the
// program's real activation callback, with a plain window labelled `main`.
//
// Environment:
//   KASBELO_TEST_RECORD  a file to which each forwarded launch is appended, as it
//                        reached the activation callback ("directory: ...", one
//                        "argument: ..." line each, then "end"), in UTF-8
//   KASBELO_TEST_SHOW    "minimized" to start with the window minimized
// A forwarded launch with the argument --hang hangs the main thread for good.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "activation.h"
#include "core/backend.h"
#include "platform/activation_payload.h"
#include "platform/local_origin.h"
#include "platform/single_instance.h"
#include "win32/window_activation.h"

namespace {

// The test program finds main windows by this class name and spells it out again, so a change here
// must be made there too.
constexpr wchar_t main_window_class[] = L"kasbelo-test-main";

// Unset, empty and too long all come back as an empty string. On success the call returns the
// length without the final NUL, and when the buffer is too small it returns the size needed with
// it: 4095 characters fit and return 4095, while 4096 characters return 4097 and are dropped.
std::wstring environment(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD size = GetEnvironmentVariableW(name, buffer, 4096);
  return size > 0 && size < 4096 ? std::wstring(buffer, size) : std::wstring();
}

// The native window and this object can end in either order, and each path cuts the link to the
// other side first, so that neither is destroyed twice.
class plain_window final : public platform::detail::backend_window {
 public:
  plain_window(platform::window_entry settings, HWND native,
               platform::detail::window_events& events)
      : backend_window(std::move(settings)), m_native(native), m_events(events) {
    // Messages sent while CreateWindowExW runs arrive before this pointer is set, which is why the
    // procedure has to cope with a null one.
    SetWindowLongPtrW(m_native, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~plain_window() override {
    if (m_native) {
      // DestroyWindow sends WM_DESTROY before it returns. With the pointer cleared, the procedure
      // does not report a close on an object whose destructor is already running.
      SetWindowLongPtrW(m_native, GWLP_USERDATA, 0);
      DestroyWindow(m_native);
    }
  }

  // There is no web view: nothing loads, nothing crashes and nothing shows a placeholder.
  void load(const std::string&) override {}
  void show_notice(platform::notice, std::function<void()>) override {}
  void drop_placeholder() override {}
  // Nor a page to hang or to ask, nor downloads: a close closes.
  void show_hang_notice(std::function<void()>, std::function<void()>) override {}
  void hide_notice() override {}
  void restart_page(const std::string&) override {}
  // With no page to wait for, the answer is given inside the call itself, so the caller must be
  // ready for on_page_close_answer before this returns.
  void ask_page_to_close() override { m_events.on_page_close_answer(*this, true); }
  std::size_t running_downloads() const override { return 0; }
  void ask_about_downloads() override {}
  void close_now(bool) override {
    // The WM_DESTROY sent from here reaches on_closed, which destroys this object, so no member
    // may be touched after this call.
    if (m_native) DestroyWindow(m_native);
  }

  // WM_CLOSE is left to DefWindowProcW, which destroys the window, so closing it by hand ends in
  // the same WM_DESTROY branch as close_now.
  static LRESULT CALLBACK procedure(HWND native, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
      if (auto* self = reinterpret_cast<plain_window*>(GetWindowLongPtrW(native, GWLP_USERDATA))) {
        // Cleared before on_closed, because the destructor that follows would otherwise call
        // DestroyWindow on a window already being destroyed.
        self->m_native = nullptr;
        self->m_events.on_closed(*self);  // destroys self
      }
      return 0;
    }
    return DefWindowProcW(native, message, wparam, lparam);
  }

 private:
  // A minimized window still counts as visible to IsWindowVisible.
  bool is_visible_impl() const override { return m_native && IsWindowVisible(m_native); }
  platform::result<void> unminimize_impl() override {
    return platform::win32::restore_if_minimized(m_native);
  }
  platform::result<void> set_focus_impl() override {
    return platform::win32::bring_to_foreground(m_native);
  }

  HWND m_native;
  platform::detail::window_events& m_events;
};

class plain_backend final : public platform::detail::backend {
 public:
  std::span<const platform::detail::window_setting> honoured_settings() const override {
    using enum platform::detail::window_setting;
    // The array is static because the returned span only points at it and must stay valid after
    // the call.
    static constexpr platform::detail::window_setting honoured[] = {title, width, height};
    return honoured;
  }
  std::optional<std::string> base_folder_path(platform::base_folder) override {
    return std::nullopt;
  }
  // The class has to be registered before build_window runs, since CreateWindowExW looks it up by
  // name.
  platform::result<void> start(const platform::context&,
                               platform::detail::application_events&) override {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &plain_window::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = main_window_class;
    if (!RegisterClassExW(&window_class)) return platform::error{"cannot register the class"};
    return {};
  }
  platform::result<void> serve_local_origin(const platform::asset_table&) override { return {}; }
  int run_loop(std::function<void()> on_ready) override {
    // Called before the first GetMessageW. A quit requested from inside on_ready is not lost,
    // because the loop picks it up as its first WM_QUIT.
    on_ready();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // WM_QUIT carries the status given to PostQuitMessage, so quit(0) makes this return 0.
    return static_cast<int>(message.wParam);
  }
  // The quit message goes to the calling thread's queue, so this works only on the thread that is
  // in run_loop.
  void quit(int status) override { PostQuitMessage(status); }
  platform::result<std::unique_ptr<platform::detail::backend_window>> build_window(
      platform::window_request request, const std::string&,
      std::optional<platform::detail::first_background>,
      platform::detail::window_events& events) override {
    const auto& s = request.settings;
    const std::u16string title = platform::utf16_from_utf8(s.title);
    // The size covers the frame and title bar too. The style lacks WS_VISIBLE, so the window stays
    // hidden until ShowWindow below. The title cast holds because wchar_t is 16 bits wide on
    // Windows.
    HWND native = CreateWindowExW(
        0, main_window_class, reinterpret_cast<const wchar_t*>(title.c_str()), WS_OVERLAPPEDWINDOW,
        100, 100, static_cast<int>(s.width), static_cast<int>(s.height), nullptr, nullptr,
        GetModuleHandleW(nullptr), nullptr);
    if (!native) return platform::error{"cannot create the window"};
    // From here the object owns the native window and its destructor destroys it.
    auto made = std::make_unique<plain_window>(s, native, events);
    ShowWindow(native,
               environment(L"KASBELO_TEST_SHOW") == L"minimized" ? SW_SHOWMINIMIZED : SW_SHOW);
    return std::unique_ptr<platform::detail::backend_window>(std::move(made));
  }
};

// The program's callback, after writing down what reached it.
void record_then_activate(platform::app& application, std::vector<std::string> arguments,
                          std::string working_directory) {
  const std::wstring record = environment(L"KASBELO_TEST_RECORD");
  if (!record.empty()) {
    std::string text = "directory: " + working_directory + "\n";
    for (const auto& argument : arguments) text += "argument: " + argument + "\n";
    text += "end\n";
    // Append mode keeps earlier launches, and binary mode keeps each line end a single byte, which
    // the tests compare exactly. The file is closed before anything else happens, so a launch that
    // hangs below is still recorded in full.
    if (FILE* out = _wfopen(record.c_str(), L"ab")) {
      std::fwrite(text.data(), 1, text.size(), out);
      std::fclose(out);
    }
  }
  for (const auto& argument : arguments) {
    // The sleeping thread handles no messages, so whoever sends to one of its windows gets no
    // answer.
    if (argument == "--hang") Sleep(INFINITE);
  }
  kasbelo::activate(application, std::move(arguments), std::move(working_directory));
}

platform::result<void> setup(platform::app& application) {
  // front() needs at least one window entry, which wWinMain adds before the run.
  const auto& entry = application.context().config.windows.front();
  auto request = application.make_window_request(entry);
  if (!request) return request.failure();
  auto built = application.build_window(std::move(request.value()));
  if (!built) return built.failure();
  return {};
}

}  // namespace

namespace platform {
// Nothing is served here: there is no web view.
std::string_view local_origin() { return "http://kasbelo.localhost"; }
namespace detail {
// No backend is handed to the builder in wWinMain; this definition is what supplies plain_backend.
std::unique_ptr<backend> make_backend() { return std::make_unique<plain_backend>(); }
}  // namespace detail
}  // namespace platform

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  auto builder = platform::builder::make_default();
  builder.add_plugin(platform::make_single_instance_guard(&record_then_activate));
  builder.set_setup(&setup);

  platform::context ctx;
  ctx.config.product_name = "Kasbelo";
  // The tests look for a mutex, a window class and a title made of this identifier plus a suffix,
  // so it cannot change alone.
  ctx.config.identifier = "dz.kasbelo.store";
  platform::window_entry main;
  main.label = "main";
  main.create = false;
  main.title = "Kasbelo";
  main.width = 400;
  main.height = 300;
  ctx.config.windows.push_back(main);

  auto ran = std::move(builder).run(std::move(ctx));
  if (!ran) {
    std::fprintf(stderr, "%s\n", ran.failure().message.c_str());
    // Differs from the 0 that the tests expect of a copy that handed over its launch, so a failed
    // start is not mistaken for one.
    return 101;
  }
  return ran.value();
}
