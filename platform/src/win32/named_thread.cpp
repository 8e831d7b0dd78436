// SPDX-License-Identifier: MIT
// Named threads with a stack of our choosing, on Windows.
#include <process.h>

#include <cstdio>
#include <exception>

#include "core/backend.h"
#include "platform/thread.h"
#include "text.h"
#include "win32.h"
#include "win32_handle.h"

namespace platform {

// Runs a piece of work on its own named thread and reports whether it threw. The owner and the new
// thread share this state: spawn fills it and passes its address to thread_main, which leaves its
// outcome in it for join to read. It sits on the heap so that its address holds when the
// named_thread moves.
struct named_thread::state {
  std::string name;
  std::function<void()> work;
  win32::unique_kernel_handle handle;
  // A plain bool is enough: the thread writes it before it ends, and join reads it after the wait.
  bool failed = false;
};

namespace {

unsigned __stdcall thread_main(void* arg) {
  auto* s = static_cast<named_thread::state*>(arg);
  // SetThreadDescription exists from Windows 10 1607 on: looked up, not linked.
  using describe_fn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // On an older Windows the lookup gives null and this step is skipped.
  if (auto describe = reinterpret_cast<describe_fn>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")))) {
    describe(GetCurrentThread(), win32::to_utf16(s->name).c_str());
  }
  detail::set_current_thread_name(s->name);
  // An exception that left the thread's function would end the whole process.
  try {
    s->work();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread '%s' failed: %s\n", s->name.c_str(), e.what());
    s->failed = true;
  } catch (...) {
    std::fprintf(stderr, "thread '%s' failed\n", s->name.c_str());
    s->failed = true;
  }
  return 0;
}

}  // namespace

result<named_thread> named_thread::spawn(std::string name, std::size_t stack_size,
                                         std::function<void()> work) {
  auto s = std::make_unique<state>();
  s->name = std::move(name);
  s->work = std::move(work);
  // The stack size is a reservation, as the main thread's is.
  const auto handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_size), &thread_main,
                                     s.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  // On failure no thread has the pointer, and s frees the state on return.
  if (handle == 0) return error{win32::describe_last_error()};
  // The thread may already be running here; thread_main does not touch handle.
  s->handle.reset(reinterpret_cast<HANDLE>(handle));
  return named_thread(std::move(s));
}

named_thread::named_thread(std::unique_ptr<state> s) : m_state(std::move(s)) {}
named_thread::named_thread(named_thread&&) noexcept = default;
named_thread& named_thread::operator=(named_thread&&) noexcept = default;

// A moved-from object has no state and a joined one no handle, so neither waits.
named_thread::~named_thread() {
  if (m_state && m_state->handle) join();
}

// A second call returns false even when the work succeeded, as the first one closed the handle.
bool named_thread::join() {
  if (!m_state || !m_state->handle) return false;
  WaitForSingleObject(m_state->handle.get(), INFINITE);
  m_state->handle.reset();
  return !m_state->failed;
}

}  // namespace platform
