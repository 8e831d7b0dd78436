// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "posix/instance_channel.h"
#include "posix/run_folder.h"

namespace platform::posix {
namespace {

namespace fs = std::filesystem;

// Exercises the POSIX side of single-instance handling on a real file system: the private folder,
// the lock in it, the socket endpoint and the per-run folders. Each test gets its own temporary
// runtime directory, which is removed afterwards with everything in it. A folder has to be opened
// before it can be locked or listened on, and forwarding a launch needs just the endpoint path.
// Crashes are imitated by dropping a lock, closing a listener or reaping a child process.
class instance_folder_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in this buffer, so the string must be writable and holds the real
    // path afterwards.
    std::string pattern = (fs::temp_directory_path() / "kasbelo-runtime-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_runtime = pattern;
  }
  void TearDown() override { fs::remove_all(m_runtime); }

  // lstat reports on a link itself instead of its target, and the mask keeps the set-id and sticky
  // bits, so an unexpected one fails the comparison with 0700.
  mode_t mode_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  }

  std::string m_runtime;
};

TEST_F(instance_folder_test, is_made_private_to_the_user) {
  auto made = instance_folder::open_in(m_runtime, "dz.kasbelo.store");
  ASSERT_TRUE(made) << made.failure().message;
  EXPECT_EQ(mode_of(m_runtime + "/dz.kasbelo.store"), 0700u);

  // A folder that others could open is narrowed before anything is put in it.
  ::chmod((m_runtime + "/dz.kasbelo.store").c_str(), 0777);
  ASSERT_TRUE(instance_folder::open_in(m_runtime, "dz.kasbelo.store"));
  EXPECT_EQ(mode_of(m_runtime + "/dz.kasbelo.store"), 0700u);
}

TEST_F(instance_folder_test, refuses_a_link_or_another_users_folder) {
  fs::create_directory(m_runtime + "/elsewhere");
  fs::create_directory_symlink(m_runtime + "/elsewhere", m_runtime + "/dz.kasbelo.store");
  EXPECT_FALSE(instance_folder::open_in(m_runtime, "dz.kasbelo.store"));

  // Giving a folder away with chown takes root, so for other users the test stops here, after the
  // link half has been checked.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  fs::create_directory(m_runtime + "/theirs");
  ASSERT_EQ(::chown((m_runtime + "/theirs").c_str(), 65534, 65534), 0);
  EXPECT_FALSE(instance_folder::open_in(m_runtime, "theirs"));
}

TEST_F(instance_folder_test, one_lock_holder_at_a_time) {
  auto folder = instance_folder::open_in(m_runtime, "dz.kasbelo.store");
  ASSERT_TRUE(folder);
  // There are two layers: the outer result tells whether the attempt itself worked, the inner one
  // whether the lock was obtained. A lock held elsewhere is thus a success with nothing inside.
  auto first = folder->try_lock();
  ASSERT_TRUE(first && *first);
  // Both attempts come from the same process, so the lock has to conflict even there; a classic
  // fcntl record lock, owned by the process, would be granted twice.
  auto second = folder->try_lock();
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second) << "two holders of the instance lock";

  first->value().reset();  // the holder goes away, as a crashed process does
  auto third = folder->try_lock();
  ASSERT_TRUE(third);
  EXPECT_TRUE(*third);
}

TEST_F(instance_folder_test, the_holder_listens_where_a_crashed_copy_left_its_endpoint) {
  auto folder = instance_folder::open_in(m_runtime, "dz.kasbelo.store");
  ASSERT_TRUE(folder);
  {
    auto crashed = folder->listen();
    ASSERT_TRUE(crashed);
  }  // closed without removing the socket file
  // The stale socket file has to be there, or the next check would show a missing endpoint instead
  // of one nobody listens on.
  ASSERT_TRUE(fs::exists(folder->endpoint()));
  EXPECT_EQ(forward_launch(folder->endpoint(), "x", std::chrono::seconds(1)),
            forward_outcome::not_listening);

  // Listening must succeed although the old socket file still occupies the path, where a plain
  // bind would fail with EADDRINUSE.
  auto listener = folder->listen();
  ASSERT_TRUE(listener) << listener.failure().message;
  // Someone listens now, but never answers: the sender gives up at its limit.
  EXPECT_EQ(forward_launch(folder->endpoint(), "x", std::chrono::milliseconds(200)),
            forward_outcome::timed_out);
}

// A run that was killed leaves its folder of compiled rules behind; the next run removes it,
// and nothing else.
TEST_F(instance_folder_test, a_run_folder_tidies_the_folders_of_runs_that_are_gone) {
  // The child exits at once and is waited for, which yields a process id that no longer belongs to
  // a running process. Without the wait it would linger as a zombie and its id would still exist.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string prefix = "kasbelo-rules-";
  const fs::path abandoned = fs::path(m_runtime) / (prefix + std::to_string(gone) + "-aB3xYz");
  const fs::path alive = fs::path(m_runtime) / (prefix + std::to_string(::getpid()) + "-Qw12Er");
  // Each of these misses one condition for removal: the first names this live process, the second
  // has no process id, the third has "12x" where a number belongs, and the last has another
  // prefix.
  const fs::path kept[] = {alive, fs::path(m_runtime) / (prefix + "Zx9kLm"),
                           fs::path(m_runtime) / (prefix + "12x-a"),
                           fs::path(m_runtime) / ("other-" + std::to_string(gone) + "-a")};
  // The inner folder makes the abandoned one non-empty, so removing it has to be recursive.
  fs::create_directories(abandoned / "rules");
  for (const auto& folder : kept) fs::create_directory(folder);
  // A link of that shape is not followed or removed.
  const fs::path target = fs::path(m_runtime) / "target";
  fs::create_directory(target);
  fs::create_directory_symlink(target, fs::path(m_runtime) / (prefix + "1-link"));

  const auto made = make_run_folder(m_runtime, prefix);
  ASSERT_TRUE(made);
  // The new folder's name carries this process's id, which is what lets a later run tell whether
  // its owner is gone.
  EXPECT_TRUE(made->filename().string().starts_with(prefix + std::to_string(::getpid()) + "-"))
      << *made;
  EXPECT_EQ(mode_of(made->string()), 0700u);
  EXPECT_FALSE(fs::exists(abandoned));
  for (const auto& folder : kept) EXPECT_TRUE(fs::is_directory(folder)) << folder;
  EXPECT_TRUE(fs::is_symlink(fs::path(m_runtime) / (prefix + "1-link")));
  EXPECT_TRUE(fs::is_directory(target));

  EXPECT_FALSE(make_run_folder(fs::path(m_runtime) / "missing", prefix)) << "no parent folder";
}

}  // namespace
}  // namespace platform::posix
