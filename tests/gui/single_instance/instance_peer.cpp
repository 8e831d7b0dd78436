// SPDX-License-Identifier: MIT
// Another party at the instance folder, for the single-instance tests:
//
//   instance_peer send <endpoint> [argument...]
//     Connects to a running copy's activation endpoint as whoever runs this, sends
//     a launch (this process's working directory and the arguments), and prints
//     what became of it: "answered", "hung up", "no answer" or "cannot connect: <why>".
//     It checks nothing about the other end, as a hostile sender would not.
//
//   instance_peer first <runtime folder> <identifier> <listen after ms>
//     Plays a first copy that is slow to start: takes the instance lock, prints
//     "locked", waits, then listens, takes one launch, answers it and prints it
//     ("directory: ..." and one "argument: ..." line each). A negative wait never
//     listens: it holds the lock until it is killed.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/activation_payload.h"
#include "posix/instance_channel.h"

namespace {

using platform::posix::unique_fd;

int send_launch(const std::string& endpoint, std::vector<std::string> arguments) {
  unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", endpoint.c_str());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::printf("cannot connect: %s\n", std::strerror(errno));
    return 0;
  }
  const std::string payload =
      platform::encode_activation_payload(platform::posix::current_directory(), arguments);
  if (::send(fd.get(), payload.data(), payload.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(payload.size())) {
    std::printf("hung up\n");
    return 0;
  }
  ::shutdown(fd.get(), SHUT_WR);
  pollfd waiting{fd.get(), POLLIN, 0};
  if (::poll(&waiting, 1, 15000) != 1) {
    std::printf("no answer\n");
    return 0;
  }
  char answer = 0;
  std::printf(::recv(fd.get(), &answer, 1, 0) == 1 ? "answered\n" : "hung up\n");
  return 0;
}

int play_first_copy(const std::string& runtime, const std::string& identifier, int listen_after) {
  auto folder = platform::posix::instance_folder::open_in(runtime, identifier);
  if (!folder) {
    std::fprintf(stderr, "%s\n", folder.failure().message.c_str());
    return 1;
  }
  auto lock = folder->try_lock();
  if (!lock || !*lock) {
    std::fprintf(stderr, "the instance lock is not free\n");
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  if (listen_after < 0) {
    while (true) ::pause();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(listen_after));
  auto listener = folder->listen();
  if (!listener) {
    std::fprintf(stderr, "%s\n", listener.failure().message.c_str());
    return 1;
  }
  pollfd incoming{listener->get(), POLLIN, 0};
  if (::poll(&incoming, 1, 30000) != 1) return 1;
  unique_fd connection(::accept4(listener->get(), nullptr, nullptr, SOCK_CLOEXEC));
  std::string payload;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(connection.get(), buffer, sizeof buffer, 0)) > 0;) {
    payload.append(buffer, static_cast<std::size_t>(got));
  }
  auto request = platform::decode_activation_payload(platform::activation_kind, payload.data(),
                                                     payload.size());
  ::send(connection.get(), &platform::posix::launch_handled, 1, MSG_NOSIGNAL);
  std::printf("directory: %s\n", request->working_directory.c_str());
  for (const auto& argument : request->arguments) std::printf("argument: %s\n", argument.c_str());
  folder->remove_endpoint();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "send") {
    return send_launch(args[1], {args.begin() + 2, args.end()});
  }
  if (args.size() == 4 && args[0] == "first") {
    return play_first_copy(args[1], args[2], std::stoi(args[3]));
  }
  std::fprintf(stderr,
               "usage: instance_peer send <endpoint> [argument...]\n"
               "       instance_peer first <runtime folder> <identifier> <listen after ms>\n");
  return 2;
}
