// SPDX-License-Identifier: MIT
// Bringing the main window forward when Windows guards the foreground, which Wine
// never does: the calls are played by fakes here.
#include "win32/window_activation.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::win32 {
namespace {

// Plays the foreground calls with lambdas and checks how often bring_to_foreground uses them and
// what it returns. The lambdas capture nothing and meet the tests in the global fake, which both
// tests reset before setting its starting state. A test then runs bring_to_foreground on one
// made-up handle and reads the counts and recorded key input back from fake. The handle is only
// compared, never used as a real window.
HWND const window = reinterpret_cast<HWND>(0x1234);

struct fake_windows {
  bool visible = true, minimized = false, in_front = false;
  int refusals = 0;  // SetForegroundWindow calls refused before one succeeds
  int set_foreground_calls = 0;
  std::vector<std::vector<INPUT>> inputs;
  std::vector<int> input_sizes;
};
fake_windows fake;

foreground_calls fake_calls() {
  foreground_calls calls;
  calls.is_visible = [](HWND w) -> BOOL { return w == window && fake.visible; };
  calls.is_minimized = [](HWND) -> BOOL { return fake.minimized; };
  calls.foreground = []() -> HWND { return fake.in_front ? window : nullptr; };
  // The counter rises before the comparison: with refusals = 1 the first call tests 1 > 1 and is
  // refused, the second tests 2 > 1 and succeeds.
  calls.set_foreground = [](HWND) -> BOOL {
    ++fake.set_foreground_calls;
    return fake.set_foreground_calls > fake.refusals;
  };
  calls.send_input = [](UINT count, LPINPUT inputs, int size) -> UINT {
    // Copies the events, as the caller's array need not outlive the call.
    fake.inputs.emplace_back(inputs, inputs + count);
    fake.input_sizes.push_back(size);
    return count;
  };
  return calls;
}

struct activation_case {
  const char* name;
  bool visible, minimized, in_front;
  int refusals;
  int set_foreground_calls;
  // Counts send_input calls, not key events: a press and release sent together count as one.
  int alt_presses;
  bool succeeds;
};

class bring_to_foreground_test : public ::testing::TestWithParam<activation_case> {};

TEST_P(bring_to_foreground_test, asks_windows_as_often_as_needed) {
  const auto& c = GetParam();
  fake = fake_windows{};
  fake.visible = c.visible;
  fake.minimized = c.minimized;
  fake.in_front = c.in_front;
  fake.refusals = c.refusals;
  const auto result = bring_to_foreground(window, fake_calls());
  EXPECT_EQ(result.has_value(), c.succeeds);
  EXPECT_EQ(fake.set_foreground_calls, c.set_foreground_calls);
  EXPECT_EQ(static_cast<int>(fake.inputs.size()), c.alt_presses);
}

// Nine refusals outlast both tries, so "refused_for_good" expects two attempts with one Alt press
// and then failure. The hidden and minimized windows expect failure without a single attempt.
INSTANTIATE_TEST_SUITE_P(
    windows, bring_to_foreground_test,
    ::testing::Values(activation_case{"behind_another", true, false, false, 0, 1, 0, true},
                      activation_case{"already_in_front", true, false, true, 0, 0, 0, true},
                      activation_case{"hidden", false, false, false, 0, 0, 0, false},
                      activation_case{"minimized", true, true, false, 0, 0, 0, false},
                      activation_case{"refused_once", true, false, false, 1, 2, 1, true},
                      activation_case{"refused_for_good", true, false, false, 9, 2, 1, false}),
    [](const ::testing::TestParamInfo<activation_case>& p) { return std::string(p.param.name); });

TEST(bring_to_foreground, the_left_alt_key_is_pressed_and_released_in_one_call) {
  fake = fake_windows{};
  // One refusal is what brings the Alt key into play; with none, nothing would be recorded to
  // inspect.
  fake.refusals = 1;
  ASSERT_TRUE(bring_to_foreground(window, fake_calls()));
  ASSERT_EQ(fake.inputs.size(), 1u);
  ASSERT_EQ(fake.inputs[0].size(), 2u);
  EXPECT_EQ(fake.input_sizes[0], static_cast<int>(sizeof(INPUT)));
  const WORD scan = static_cast<WORD>(MapVirtualKeyW(VK_MENU, MAPVK_VK_TO_VSC));
  const DWORD flags[] = {KEYEVENTF_EXTENDEDKEY, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP};
  for (int i = 0; i < 2; ++i) {
    const INPUT& in = fake.inputs[0][static_cast<std::size_t>(i)];
    EXPECT_EQ(in.type, static_cast<DWORD>(INPUT_KEYBOARD));
    EXPECT_EQ(in.ki.wVk, 0xA4);  // VK_LMENU
    EXPECT_EQ(in.ki.wScan, scan);
    EXPECT_EQ(in.ki.dwFlags, flags[i]);
  }
}

}  // namespace
}  // namespace platform::win32
