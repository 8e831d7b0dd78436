// SPDX-License-Identifier: MIT
#include "instance_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform::posix {

namespace {

// Both names are resolved relative to the folder descriptor that open_in keeps. Of the two, only
// the endpoint is ever unlinked here; the lock file stays in place between runs.
constexpr const char* lock_name = "instance.lock";
constexpr const char* endpoint_name = "activation";

error system_error(std::string what) {
  return error{std::move(what) + ": " + std::strerror(errno)};
}

bool is_absolute(const char* path) { return path && path[0] == '/'; }

// The first variable holding an absolute path wins. A relative value is skipped as if unset, so
// XDG_CACHE_HOME=cache falls through to HOME. An empty result means no folder was found, which
// open turns into an error.
std::string runtime_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); is_absolute(runtime)) return runtime;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); is_absolute(cache)) return cache;
  if (const char* home = std::getenv("HOME"); is_absolute(home))
    return std::string(home) + "/.cache";
  return {};
}

// The terminating NUL must fit in sun_path too, hence >= and the + 1 in the copy. With Linux's 108
// bytes, a path of 107 characters fits and one of 108 gives nullopt.
std::optional<sockaddr_un> endpoint_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Never negative, because poll takes a negative timeout as no limit at all. Fractions are cut off,
// so 0.9 ms left counts as 0.
int remaining_ms(std::chrono::steady_clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      until - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Bounds the blocking socket calls that follow (connect, send) by the time left.
void set_send_timeout(int fd, int ms) {
  // 1500 ms becomes 1 s and 500000 us.
  timeval tv{ms / 1000, static_cast<suseconds_t>(ms % 1000) * 1000};
  if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;  // zero would mean "forever"
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// When SO_SNDTIMEO runs out, a blocking connect or send reports one of these codes, not ETIMEDOUT.
bool is_timeout(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS; }

}  // namespace

result<instance_folder> instance_folder::open(const std::string& identifier) {
  const std::string runtime = runtime_folder();
  if (runtime.empty()) return error{"no runtime folder (XDG_RUNTIME_DIR and HOME are unset)"};
  return open_in(runtime, identifier);
}

result<instance_folder> instance_folder::open_in(const std::string& runtime_folder,
                                                 const std::string& identifier) {
  // The identifier becomes a single path component. A slash would lead to some other folder, and
  // the leading dot check also rules out "." and "..".
  if (identifier.empty() || identifier.find('/') != std::string::npos || identifier[0] == '.') {
    return error{"the application identifier '" + identifier + "' cannot name a folder"};
  }
  instance_folder folder;
  folder.m_path = runtime_folder + "/" + identifier;
  folder.m_endpoint = folder.m_path + "/" + endpoint_name;
  // Checked once here, so that listen can dereference the address without testing it again.
  if (!endpoint_address(folder.m_endpoint)) {
    return error{"the activation endpoint's path is too long: " + folder.m_endpoint};
  }
  // EEXIST is the normal case after the first launch. Only the last component is created, so the
  // runtime folder itself must already exist.
  if (::mkdir(folder.m_path.c_str(), 0700) != 0 && errno != EEXIST) {
    return system_error("cannot create " + folder.m_path);
  }
  // No symbolic link is followed: the folder must be the user's own, not a way into another's.
  folder.m_folder.reset(
      ::open(folder.m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.m_folder) return system_error("cannot open " + folder.m_path);
  struct stat info {};
  if (::fstat(folder.m_folder.get(), &info) != 0)
    return system_error("cannot stat " + folder.m_path);
  // Owner and mode are read from the open descriptor, not the path, so they describe the very
  // folder that later openat and unlinkat calls use.
  if (info.st_uid != ::geteuid()) {
    return error{folder.m_path + " belongs to another user"};
  }
  // A folder that already existed may have a wider mode: 0755 & 077 leaves 055, so it is set to
  // 0700.
  if ((info.st_mode & 077) != 0 && ::fchmod(folder.m_folder.get(), 0700) != 0) {
    return system_error("cannot make " + folder.m_path + " private");
  }
  return folder;
}

// Has three results: a descriptor when the lock was taken, an empty optional when another holder
// has it, and an error for anything else. The lock lasts only while that descriptor stays open, so
// the caller must keep it.
result<std::optional<unique_fd>> instance_folder::try_lock() const {
  unique_fd lock(
      ::openat(m_folder.get(), lock_name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock) return system_error("cannot open the instance lock in " + m_path);
  // flock, not fcntl locks: it belongs to this open file, so it is held whatever other
  // descriptors of the process do, and a second open in the same process is refused too.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return std::optional<unique_fd>(std::move(lock));
  if (errno == EWOULDBLOCK) return std::optional<unique_fd>();
  return system_error("cannot take the instance lock in " + m_path);
}

// Call this only while holding the lock from try_lock. It removes whatever endpoint is there,
// since bind fails on an existing name, and without the lock that could be a running copy's.
result<unique_fd> instance_folder::listen() const {
  if (::unlinkat(m_folder.get(), endpoint_name, 0) != 0 && errno != ENOENT) {
    return system_error("cannot remove the old activation endpoint " + m_endpoint);
  }
  unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return system_error("cannot create a socket");
  const auto address = *endpoint_address(m_endpoint);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return system_error("cannot bind " + m_endpoint);
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) return system_error("cannot listen at " + m_endpoint);
  return fd;
}

void instance_folder::remove_endpoint() const { ::unlinkat(m_folder.get(), endpoint_name, 0); }

// One deadline covers connecting, sending and waiting for the answer; each step gets only what the
// earlier ones left.
forward_outcome forward_launch(const std::string& endpoint, std::string_view payload,
                               std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  const auto address = endpoint_address(endpoint);
  if (!address) return forward_outcome::failed;
  unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return forward_outcome::failed;

  set_send_timeout(fd.get(), remaining_ms(until));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    // Either no socket file exists, or one is there with nobody listening, as after a copy that
    // ended without remove_endpoint.
    if (errno == ENOENT || errno == ECONNREFUSED) return forward_outcome::not_listening;
    return is_timeout(errno) ? forward_outcome::timed_out : forward_outcome::failed;
  }
  // Our command line goes to this user's copy or to nobody.
  if (!is_same_user(fd.get())) return forward_outcome::refused;

  while (!payload.empty()) {
    set_send_timeout(fd.get(), remaining_ms(until));
    // MSG_NOSIGNAL turns a closed peer into EPIPE; otherwise SIGPIPE would by default end this
    // process.
    const ssize_t sent = ::send(fd.get(), payload.data(), payload.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (is_timeout(errno)) return forward_outcome::timed_out;
      return errno == EPIPE || errno == ECONNRESET ? forward_outcome::refused
                                                   : forward_outcome::failed;
    }
    // send may take only part: if 4 of 10 bytes went, the next round sends the other 6.
    payload.remove_prefix(static_cast<std::size_t>(sent));
  }
  ::shutdown(fd.get(), SHUT_WR);  // the end of the payload

  while (true) {
    pollfd waiting{fd.get(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, remaining_ms(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return forward_outcome::failed;
    if (ready == 0) return forward_outcome::timed_out;
    char answer = 0;
    const ssize_t got = ::recv(fd.get(), &answer, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    // Only the launch_handled byte counts as delivery. A connection closed without an answer (got
    // is 0) or any other byte is a refusal.
    if (got == 1 && answer == launch_handled) return forward_outcome::delivered;
    return forward_outcome::refused;
  }
}

// The kernel supplies the peer's user id, so the other side cannot choose it. If it cannot be
// read, the answer is no.
bool is_same_user(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
    return false;
  }
  return peer.uid == ::geteuid();
}

std::string current_directory() {
  std::string buffer(256, '\0');
  while (true) {
    if (::getcwd(buffer.data(), buffer.size())) return buffer.c_str();
    // ERANGE means the buffer was too small, so it doubles: 256, 512 and so on, with 2 MiB the
    // last size tried. Other errors, such as a deleted directory, give an empty string.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> command_line() {
  // The kernel keeps the arguments as they were given, each ending with a NUL.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Empty arguments are kept: "a", NUL, NUL, "b", NUL yields "a", "" and "b". If the file cannot
  // be read, the list is empty.
  while (start < text.size()) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    arguments.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

}  // namespace platform::posix
