// SPDX-License-Identifier: MIT
// The single-instance guard on Linux: the instance lock decides which copy runs;
// the running copy takes forwarded launches at its activation endpoint, on the
// main thread, from GLib's main loop.
#include "platform/single_instance.h"

#include <errno.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "../posix/instance_channel.h"
#include "common/endpoint_search.h"
#include "gtk_ptr.h"
#include "platform/activation_payload.h"

namespace platform {

namespace {

using namespace std::chrono_literals;

// The program's own diagnostics have no receiver: these are seen only with
// G_MESSAGES_DEBUG=kasbelo-single-instance.
constexpr const char* log_domain = "kasbelo-single-instance";

// More than any command line Linux lets a program start with.
constexpr std::size_t max_payload_size = 8u << 20;

class single_instance_guard;

// One forwarded launch on its way in.
struct incoming_launch {
  single_instance_guard* guard = nullptr;
  posix::unique_fd connection;
  std::string payload;
  // Declared after the connection: removed before it is closed.
  gtk::source_id watch;
  gtk::source_id deadline;
};

class single_instance_guard final : public plugin {
 public:
  explicit single_instance_guard(activation_callback on_activation)
      : m_on_activation(std::move(on_activation)) {}
  ~single_instance_guard() override { release(); }

  std::string_view name() const override { return "single-instance"; }
  result<void> initialize(app& application) override;
  void on_exit(app&) override { release(); }

 private:
  void run_as_first_copy(posix::unique_fd lock);
  static gboolean on_connection(int fd, GIOCondition, gpointer self);
  static gboolean on_readable(int fd, GIOCondition, gpointer launch);
  static gboolean on_stalled(gpointer launch);
  void hand_over(incoming_launch& launch);
  void drop(incoming_launch* launch);
  void release();

  activation_callback m_on_activation;
  app* m_app = nullptr;
  std::optional<posix::instance_folder> m_folder;
  posix::unique_fd m_lock, m_listener;
  gtk::source_id m_listener_watch;
  std::vector<std::unique_ptr<incoming_launch>> m_incoming;
};

result<void> single_instance_guard::initialize(app& application) {
  m_app = &application;
  auto folder = posix::instance_folder::open(application.context().config.identifier);
  if (!folder) {
    // Without a private place to meet, this copy runs on its own, as the first would.
    g_log(log_domain, G_LOG_LEVEL_DEBUG, "running without single-instance guard: %s",
          folder.failure().message.c_str());
    return {};
  }
  m_folder.emplace(std::move(folder.value()));

  // The running copy may hold the lock but not listen yet (it is still starting): look
  // again every 10-25 ms, for a bounded time, before starting as an ordinary copy.
  detail::endpoint_search search(static_cast<unsigned>(::getpid()));
  std::string payload;
  while (true) {
    auto lock = m_folder->try_lock();
    if (!lock) {
      g_log(log_domain, G_LOG_LEVEL_DEBUG, "running without single-instance guard: %s",
            lock.failure().message.c_str());
      return {};
    }
    if (*lock) {
      run_as_first_copy(std::move(**lock));
      return {};
    }
    if (payload.empty()) {
      payload = encode_activation_payload(posix::current_directory(), posix::command_line());
    }
    const auto outcome = posix::forward_launch(m_folder->endpoint(), payload,
                                               std::chrono::milliseconds(forward_timeout_ms));
    if (outcome == posix::forward_outcome::not_listening) {
      if (search.pause()) continue;
      // The running copy never came up: this one runs on its own, and holds nothing.
      g_log(log_domain, G_LOG_LEVEL_DEBUG, "no running instance answered; starting on our own");
      m_folder.reset();
      return {};
    }
    if (outcome != posix::forward_outcome::delivered) {
      g_log(log_domain, G_LOG_LEVEL_DEBUG,
            "forwarding the arguments to the running instance failed within %d ms",
            forward_timeout_ms);
    }
    m_folder.reset();
    application.request_exit(0);
    return {};
  }
}

void single_instance_guard::run_as_first_copy(posix::unique_fd lock) {
  m_lock = std::move(lock);
  auto listener = m_folder->listen();
  if (!listener) {
    // Later launches find no endpoint and, after looking for a while, run on their own.
    g_log(log_domain, G_LOG_LEVEL_DEBUG, "%s", listener.failure().message.c_str());
    return;
  }
  m_listener = std::move(listener.value());
  m_listener_watch.reset(g_unix_fd_add(m_listener.get(), G_IO_IN, &on_connection, this));
}

gboolean single_instance_guard::on_connection(int fd, GIOCondition, gpointer data) {
  auto* self = static_cast<single_instance_guard*>(data);
  while (true) {
    posix::unique_fd connection(::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!connection) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return G_SOURCE_CONTINUE;  // EAGAIN: nothing more waits
    }
    // Only this user's copies may bring the window up; anyone else is hung up on unread.
    if (!posix::is_same_user(connection.get())) continue;
    auto launch = std::make_unique<incoming_launch>();
    launch->guard = self;
    launch->connection = std::move(connection);
    launch->watch.reset(
        g_unix_fd_add(launch->connection.get(), G_IO_IN, &on_readable, launch.get()));
    // A sender gives up after this long; a peer that stalls is not waited on for ever.
    launch->deadline.reset(g_timeout_add(forward_timeout_ms, &on_stalled, launch.get()));
    self->m_incoming.push_back(std::move(launch));
  }
}

gboolean single_instance_guard::on_readable(int fd, GIOCondition, gpointer data) {
  auto* launch = static_cast<incoming_launch*>(data);
  char buffer[16384];
  while (true) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      launch->payload.append(buffer, static_cast<std::size_t>(got));
      if (launch->payload.size() > max_payload_size) break;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    if (got == 0) launch->guard->hand_over(*launch);
    break;
  }
  (void)launch->watch.release();  // removed by returning G_SOURCE_REMOVE
  launch->guard->drop(launch);
  return G_SOURCE_REMOVE;
}

gboolean single_instance_guard::on_stalled(gpointer data) {
  auto* launch = static_cast<incoming_launch*>(data);
  (void)launch->deadline.release();  // removed by returning G_SOURCE_REMOVE
  launch->guard->drop(launch);
  return G_SOURCE_REMOVE;
}

void single_instance_guard::hand_over(incoming_launch& launch) {
  auto request =
      decode_activation_payload(activation_kind, launch.payload.data(), launch.payload.size());
  if (request && m_on_activation && m_app) {
    try {
      m_on_activation(*m_app, std::move(request->arguments), std::move(request->working_directory));
    } catch (const std::exception& e) {
      g_log(log_domain, G_LOG_LEVEL_DEBUG, "the activation callback failed: %s", e.what());
    }
  }
  // The sender waits for this byte: the launch has been handled.
  ::send(launch.connection.get(), &posix::launch_handled, 1, MSG_NOSIGNAL);
}

void single_instance_guard::drop(incoming_launch* launch) {
  std::erase_if(m_incoming, [&](const auto& p) { return p.get() == launch; });
}

void single_instance_guard::release() {
  m_incoming.clear();
  m_listener_watch.reset();
  if (m_listener) {
    m_listener.reset();
    // While the lock is still ours nobody else can have bound here.
    if (m_folder) m_folder->remove_endpoint();
  }
  m_lock.reset();
  m_folder.reset();
}

}  // namespace

std::unique_ptr<plugin> make_single_instance_guard(activation_callback on_activation) {
  return std::make_unique<single_instance_guard>(std::move(on_activation));
}

}  // namespace platform
