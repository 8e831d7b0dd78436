// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>

#include "platform/fatal.h"
#include "platform/thread.h"
#include "run.h"

namespace kasbelo {
namespace {

// Uses most of the stack it is given, so that a smaller stack would crash.
std::size_t touch_stack(std::size_t bytes) {
  volatile char block[64 * 1024];
  std::memset(const_cast<char*>(block), 1, sizeof block);
  if (bytes <= sizeof block) return block[7];
  return block[3] + touch_stack(bytes - sizeof block);
}

TEST(context_thread, runs_with_an_8_mib_stack_and_its_own_name) {
  std::size_t stack_size = 0;
  std::string name;
  std::size_t touched = 0;
  auto thread = platform::named_thread::spawn(
      std::string(context_thread_name), context_thread_stack_size, [&] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack_size);
        pthread_attr_destroy(&attr);
        name = std::string(platform::current_thread_name());
        touched = touch_stack(std::size_t{7} * 1024 *
                              1024);  // more than a default 1 MiB main stack holds
      });
  ASSERT_TRUE(thread.has_value()) << thread.failure().message;
  EXPECT_TRUE(thread->join());
  EXPECT_EQ(stack_size, 8u * 1024 * 1024);
  EXPECT_EQ(name, context_thread_name);
  EXPECT_GT(touched, 0u);
}

TEST(context_thread, reports_a_failure_of_its_work) {
  auto thread = platform::named_thread::spawn("failing", 1 << 20,
                                              [] { throw std::runtime_error("out of luck"); });
  ASSERT_TRUE(thread.has_value());
  EXPECT_FALSE(thread->join());
}

TEST(context_thread, says_why_it_cannot_start) {
  // A stack far beyond what the address space allows cannot be had.
  auto thread = platform::named_thread::spawn("huge", std::size_t{1} << 62, [] {});
  ASSERT_FALSE(thread.has_value());
  EXPECT_FALSE(thread.failure().message.empty());
}

}  // namespace
}  // namespace kasbelo
