// SPDX-License-Identifier: MIT
#include <pthread.h>

#include <cstring>
#include <exception>

#include "core/backend.h"
#include "platform/thread.h"

namespace platform {

// Runs a function on a POSIX thread with a given name and stack size. spawn puts the name, the
// work and the thread's handle in one heap-allocated state and passes its raw address to
// thread_main, so that address stays valid when the named_thread is moved. The new thread notes a
// thrown exception in failed, which join reads only after pthread_join has returned.
struct named_thread::state {
  std::string name;
  std::function<void()> work;
  pthread_t handle{};
  bool joinable = false;
  bool failed = false;
};

namespace {

void* thread_main(void* arg) {
  auto* s = static_cast<named_thread::state*>(arg);
  // The kernel keeps 15 bytes of a thread's name; our own copy keeps all of it.
  std::string short_name = s->name.substr(0, 15);
  pthread_setname_np(pthread_self(), short_name.c_str());
  detail::set_current_thread_name(s->name);
  // An exception that left this function would end the whole process through std::terminate, so it
  // becomes a log line and a flag.
  try {
    s->work();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread '%s' failed: %s\n", s->name.c_str(), e.what());
    s->failed = true;
  } catch (...) {
    std::fprintf(stderr, "thread '%s' failed\n", s->name.c_str());
    s->failed = true;
  }
  return nullptr;
}

}  // namespace

result<named_thread> named_thread::spawn(std::string name, std::size_t stack_size,
                                         std::function<void()> work) {
  auto s = std::make_unique<state>();
  s->name = std::move(name);
  s->work = std::move(work);

  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return error{std::strerror(rc)};
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  if (rc == 0) rc = pthread_create(&s->handle, &attr, &thread_main, s.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return error{std::strerror(rc)};
  s->joinable = true;
  return named_thread(std::move(s));
}

named_thread::named_thread(std::unique_ptr<state> s) : m_state(std::move(s)) {}
named_thread::named_thread(named_thread&&) noexcept = default;
named_thread& named_thread::operator=(named_thread&&) noexcept = default;

// A moved-from object has a null state and skips this; otherwise destruction blocks until the work
// returns.
named_thread::~named_thread() {
  if (m_state && m_state->joinable) join();
}

bool named_thread::join() {
  // A second call or a moved-from object also gives false, not only failed work.
  if (!m_state || !m_state->joinable) return false;
  pthread_join(m_state->handle, nullptr);
  m_state->joinable = false;
  return !m_state->failed;
}

}  // namespace platform
