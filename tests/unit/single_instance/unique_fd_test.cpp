// SPDX-License-Identifier: MIT
// The file descriptor owner on real descriptors: closed once its last owner goes, never by a
// moved-from one; a failed open owns nothing.
#include "posix/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace platform::posix {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(unique_fd, each_kind_of_descriptor_is_closed_when_its_owner_goes) {
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  struct kind {
    std::string name;
    int fd;
  };
  const std::vector<kind> kinds = {
      {"pipe read end", pipe_ends[0]},
      {"pipe write end", pipe_ends[1]},
      {"file", ::open("/dev/null", O_RDONLY | O_CLOEXEC)},
      {"socket", ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(is_open(k.fd));
    {
      unique_fd first(k.fd);
      const unique_fd second(std::move(first));
      EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): the moved-from state is tested
      EXPECT_TRUE(is_open(k.fd)) << "closed by a moved-from owner";
    }
    EXPECT_FALSE(is_open(k.fd)) << "still open after its owner went";
  }
}

TEST(unique_fd, a_failed_open_owns_nothing_and_a_reset_closes_the_old_descriptor) {
  const unique_fd missing(::open("/no/such/file", O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(missing);
  unique_fd held(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int old = held.get();
  ASSERT_TRUE(held);
  held.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(is_open(old));
  EXPECT_TRUE(held);
}

}  // namespace
}  // namespace platform::posix
