// SPDX-License-Identifier: MIT
#include "common/unique_handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::detail {
namespace {

// Handles here are plain ints, with -1 owning nothing, the way Windows file
// handles use INVALID_HANDLE_VALUE rather than null.
std::vector<int> g_released;

struct fd_traits {
  using pointer = int;
  static constexpr int invalid() noexcept { return -1; }
  static void release(int h) noexcept { g_released.push_back(h); }
};
using fd = unique_handle<fd_traits>;

TEST(unique_handle, releases_each_handle_once_through_moves_resets_and_out_parameters) {
  g_released.clear();
  {
    fd empty;
    EXPECT_FALSE(empty);
    fd a(3);
    fd b(std::move(a));
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from state is what is tested
    EXPECT_EQ(b.get(), 3);
    fd c(4);
    c = std::move(b);  // 4 goes, 3 moves over
    EXPECT_EQ(g_released, (std::vector<int>{4}));
    *c.put() = 5;  // an out-parameter: 3 goes first
    EXPECT_EQ(g_released, (std::vector<int>{4, 3}));
    fd d(6);
    EXPECT_EQ(d.release(), 6);  // handed over to someone else: never released here
    c.reset(7);
  }
  EXPECT_EQ(g_released, (std::vector<int>{4, 3, 5, 7}));
}

int g_frees = 0;
void free_int(int* p) {
  ++g_frees;
  delete p;  // NOLINT(cppcoreguidelines-owning-memory): a C-style free function, as handles have
}

TEST(unique_handle, pointer_aliases_release_with_their_function) {
  g_frees = 0;
  {
    unique_pointer<int, free_int> p(new int(1));
    unique_pointer<int, free_int> none;
    EXPECT_EQ(*p.get(), 1);
  }
  EXPECT_EQ(g_frees, 1);
}

}  // namespace
}  // namespace platform::detail
