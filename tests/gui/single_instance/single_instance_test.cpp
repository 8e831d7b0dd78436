// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "app_under_test.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;
using clock = std::chrono::steady_clock;

// The program's application identifier names its folder in the runtime folder.
constexpr const char* identifier = "dz.kasbelo.store";

// Every copy that launch() starts gets the same home folder, so the copies within a test meet at
// one instance folder, and runtime() and endpoint() rebuild its paths for the peer tool and for
// checks on disk.
class single_instance_test : public x_session_test {
 protected:
  std::string runtime() const { return m_home.path() + "/runtime"; }
  std::string endpoint() const { return runtime() + "/" + identifier + "/activation"; }

  std::unique_ptr<app_under_test> launch(std::vector<std::string> arguments = {}) {
    return std::make_unique<app_under_test>(*s_x, build_path("shell/kasbelo"), m_home.path(),
                                            std::map<std::string, std::string>{},
                                            std::move(arguments));
  }

  // A first copy with its window up.
  std::pair<std::unique_ptr<app_under_test>, Window> first_copy() {
    auto app = launch();
    // A window of 0 means that none came up. This helper returns a value, so it cannot use ASSERT_
    // macros itself, and each caller asserts on `w` before going on.
    Window w = app->main_window();
    return {std::move(app), w};
  }

  // Runs the peer tool as `prefix` (a user switch, say) and returns what it printed.
  std::string run_peer(std::vector<std::string> prefix, std::vector<std::string> arguments) {
    // The tool's path goes after the prefix, so that a command such as setpriv runs it with the
    // arguments that follow. With an empty prefix the tool is itself the command.
    prefix.push_back(build_path("tests/gui/single_instance/instance_peer"));
    prefix.insert(prefix.end(), arguments.begin(), arguments.end());
    child_process peer(prefix);
    auto status = peer.wait(30s);
    // In "send" mode the peer exits 0 even when it is refused, so this only catches a peer that
    // could not run. What became of the launch is in the returned text.
    EXPECT_EQ(status, 0) << peer.stderr_text();
    return peer.stdout_text();
  }
};

TEST_F(single_instance_test, a_second_launch_brings_back_the_minimized_window_and_exits_0) {
  auto [first, w] = first_copy();
  ASSERT_NE(w, 0u);
  // The window starts out minimized so that its return can only come from the second launch.
  s_x->minimize(w);
  ASSERT_TRUE(eventually([&] { return s_x->is_minimized(w); }, 10s));

  const auto started = clock::now();
  auto second = launch({"--open", "a b", ""});
  // Well inside the 10 s a second copy would wait for a running copy that does not answer.
  auto status = second->process().wait(9s);
  const auto took = clock::now() - started;
  ASSERT_TRUE(status.has_value()) << "the second copy is still running";
  EXPECT_EQ(*status, 0) << second->process().stderr_text();
  RecordProperty(
      "second_copy_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

  // Polled, because the window manager may still be restoring the window when the second copy has
  // already exited.
  EXPECT_TRUE(eventually([&] { return !s_x->is_minimized(w) && s_x->active_window() == w; }, 5s))
      << "minimized: " << s_x->is_minimized(w) << ", active window: " << s_x->active_window();
  EXPECT_EQ(s_x->count_windows(first->process().pid()), 1);
  EXPECT_TRUE(first->process().is_running());
}

TEST_F(single_instance_test, a_window_behind_another_comes_to_the_front) {
  auto [first, w] = first_copy();
  ASSERT_NE(w, 0u);
  child_process cover({"xmessage", "-geometry", "1500x900+0+0", "in front"},
                      {{"DISPLAY", s_x->display_name()}});
  // xmessage's window takes the focus when it appears.
  ASSERT_TRUE(eventually(
      [&] {
        // 0 has to be ruled out as well: it differs from `w`, but means that no window is active,
        // not that the cover has the focus.
        const Window active = s_x->active_window();
        return active != 0 && active != w;
      },
      10s))
      << cover.stderr_text();
  // The user works in it: a window manager that guards the focus now sees input newer than
  // anything the program's window received.
  s_x->click_at(700, 400);

  auto second = launch();
  EXPECT_EQ(second->process().wait(9s), 0) << second->process().stderr_text();
  EXPECT_TRUE(eventually([&] { return s_x->active_window() == w; }, 5s));
}

TEST_F(single_instance_test, of_twenty_copies_started_together_one_runs_and_the_others_exit_0) {
  std::vector<std::unique_ptr<app_under_test>> copies;
  copies.reserve(20);
  for (int i = 0; i < 20; ++i) copies.push_back(launch({"--copy", std::to_string(i)}));

  std::vector<app_under_test*> running;
  ASSERT_TRUE(eventually(
      [&] {
        // The condition runs many times, so each round starts from an empty list. After the wait,
        // `running` holds what the last round saw.
        running.clear();
        for (auto& c : copies) {
          if (c->process().is_running()) running.push_back(c.get());
        }
        // With "at most one", a run in which every copy has exited ends the wait at once and fails
        // on the count below, instead of polling for the full 120 s.
        return running.size() <= 1;
      },
      120s))
      << running.size() << " copies still run";
  ASSERT_EQ(running.size(), 1u);
  for (auto& c : copies) {
    if (c.get() == running[0]) continue;
    // This copy was already seen to have ended, so a wait of 0 ms just collects its exit status.
    EXPECT_EQ(c->process().wait(0ms), 0) << c->process().stderr_text();
    EXPECT_EQ(s_x->count_windows(c->process().pid()), 0);
  }
  ASSERT_NE(running[0]->main_window(), 0u);
  EXPECT_EQ(s_x->count_windows(running[0]->process().pid()), 1);
}

TEST_F(single_instance_test, a_crashed_copy_does_not_block_the_next_one) {
  auto [first, w] = first_copy();
  ASSERT_NE(w, 0u);
  ::kill(first->process().pid(), SIGKILL);
  // A death by signal is reported as 128 plus the signal's number, here 128 + 9 = 137. SIGKILL
  // cannot be caught, so the copy had no chance to remove its endpoint.
  ASSERT_EQ(first->process().wait(10s), 128 + SIGKILL);
  ASSERT_TRUE(std::filesystem::exists(endpoint())) << "the crashed copy left no endpoint behind";

  // The next copy runs, and takes over the endpoint that the crashed one left.
  auto next = launch();
  Window again = next->main_window();
  ASSERT_NE(again, 0u);
  // Minimizing the new copy and launching a third shows that the new one really listens: its
  // window returns only if the launch reaches it.
  s_x->minimize(again);
  ASSERT_TRUE(eventually([&] { return s_x->is_minimized(again); }, 10s));
  auto third = launch();
  EXPECT_EQ(third->process().wait(9s), 0) << third->process().stderr_text();
  EXPECT_TRUE(eventually([&] { return !s_x->is_minimized(again); }, 5s));
  EXPECT_EQ(s_x->count_windows(next->process().pid()), 1);
}

TEST_F(single_instance_test, a_launch_from_another_user_is_refused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a sender as another user";
  auto [first, w] = first_copy();
  ASSERT_NE(w, 0u);
  s_x->minimize(w);
  ASSERT_TRUE(eventually([&] { return s_x->is_minimized(w); }, 10s));

  // The supplementary groups are dropped too, or the sender would keep the access that root's
  // groups give.
  const std::vector<std::string> as_nobody{"setpriv", "--reuid=nobody", "--regid=nogroup",
                                           "--clear-groups"};
  // The folder keeps other users out...
  EXPECT_EQ(run_peer(as_nobody, {"send", endpoint(), "x"}), "cannot connect: Permission denied\n");
  // ...and one that gets past it (here by overriding file permissions) is hung up on unheard.
  auto past_the_folder = as_nobody;
  // These options land before the tool's path, which run_peer() appends. A capability must be
  // inheritable before it can be ambient, and ambient ones survive the exec of a program by a user
  // other than root.
  past_the_folder.insert(past_the_folder.end(), {"--inh-caps=+dac_override,+dac_read_search",
                                                 "--ambient-caps=+dac_override,+dac_read_search"});
  EXPECT_EQ(run_peer(past_the_folder, {"send", endpoint(), "x"}), "hung up\n");
  EXPECT_TRUE(s_x->is_minimized(w));

  // The same launch from this user is taken.
  EXPECT_EQ(run_peer({}, {"send", endpoint(), "x"}), "answered\n");
  EXPECT_TRUE(eventually([&] { return !s_x->is_minimized(w); }, 5s));
}

// A stopped process keeps its lock and its listening socket, so the kernel still accepts
// connections for it, but nobody reads or answers them.
TEST_F(single_instance_test, a_hung_running_copy_makes_a_second_copy_exit_0_after_10_s) {
  auto [first, w] = first_copy();
  ASSERT_NE(w, 0u);
  ::kill(first->process().pid(), SIGSTOP);

  const auto started = clock::now();
  auto second = launch();
  auto status = second->process().wait(30s);
  // Taken before the first copy is resumed, which in turn comes before the assertions, so that a
  // failed one does not leave it stopped.
  const auto took = clock::now() - started;
  ::kill(first->process().pid(), SIGCONT);
  ASSERT_TRUE(status.has_value()) << "the second copy did not give up";
  EXPECT_EQ(*status, 0) << second->process().stderr_text();
  // The lower bound sits half a second under the 10 s wait, to leave room for timing differences.
  EXPECT_GE(took, 9500ms) << "the second copy did not wait for the running one";
  EXPECT_EQ(s_x->count_windows(second->process().pid()), 0);
  RecordProperty(
      "second_copy_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

// A first copy holds the lock but does not listen yet: it is still starting.
TEST_F(single_instance_test, a_launch_waits_for_a_first_copy_that_is_still_starting) {
  // The peer runs before any copy of the program here, so the test makes the runtime folder
  // itself.
  std::filesystem::create_directories(runtime());
  // Listening after 2500 ms keeps the peer inside the 5 s that a copy waits for a lock holder to
  // listen.
  child_process slow_first({build_path("tests/gui/single_instance/instance_peer"), "first",
                            runtime(), identifier, "2500"});
  // The second copy may start only once the lock is held; earlier, it could take the lock and
  // become the first copy itself.
  ASSERT_TRUE(eventually([&] { return slow_first.stdout_text() == "locked\n"; }, 10s))
      << slow_first.stderr_text();

  // A space, non-ASCII bytes and an empty argument must all arrive unchanged; the empty one shows
  // up as a last "argument: " line with nothing after it.
  auto second = launch({"--open", "\xD9\x85\xD9\x84\xD9\x81 one", ""});
  EXPECT_EQ(second->process().wait(9s), 0) << second->process().stderr_text();
  ASSERT_EQ(slow_first.wait(10s), 0) << slow_first.stderr_text();
  // What arrives is what the second copy was started with, argument 0 first.
  EXPECT_EQ(slow_first.stdout_text(),
            "locked\ndirectory: " + std::filesystem::current_path().string() +
                "\nargument: " + build_path("shell/kasbelo") +
                "\nargument: --open\nargument: \xD9\x85\xD9\x84\xD9\x81 one\nargument: \n");
  EXPECT_EQ(s_x->count_windows(second->process().pid()), 0);
}

TEST_F(single_instance_test, a_first_copy_that_never_listens_is_waited_for_5_s_only) {
  std::filesystem::create_directories(runtime());
  // A negative delay makes the peer hold the lock without ever listening, until it is killed.
  child_process stuck_first({build_path("tests/gui/single_instance/instance_peer"), "first",
                             runtime(), identifier, "-1"});
  ASSERT_TRUE(eventually([&] { return stuck_first.stdout_text() == "locked\n"; }, 10s))
      << stuck_first.stderr_text();

  const auto started = clock::now();
  auto second = launch();
  EXPECT_NE(second->main_window(), 0u) << "the second copy did not start on its own";
  // The time runs from before the launch until the window is up, so it includes the program's own
  // start as well as the wait.
  EXPECT_GE(clock::now() - started, 5s);
}

}  // namespace
}  // namespace kasbelo::testing
