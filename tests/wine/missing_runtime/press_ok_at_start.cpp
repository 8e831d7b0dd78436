// SPDX-License-Identifier: MIT
// Linked only into a test build of the program: from start-up on, a thread of its own waits
// for the missing-runtime dialog, reports what it showed on standard error and presses OK.
// (The shipping Kasbelo.exe has no such code and reads no switch.)
#include <cstdio>
#include <string>
#include <thread>

#include "common/user_texts.h"
#include "dialog_presser.h"
#include "text.h"

namespace {

using namespace std::chrono_literals;

// One line per dialog (its texts' own line breaks written as "\n"), before OK is pressed:
// the program ends as soon as the dialog is gone.
void report(const kasbelo::test::seen_dialog& seen) {
  std::string line = "dialog:" + seen.title;
  for (auto text : seen.child_texts) {
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) {
      text.replace(at, 1, "\\n");
    }
    line += "|" + text;
  }
  if (seen.has_error_icon) line += "|<error icon>";
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

const bool started = [] {
  std::thread([] {
    kasbelo::test::press_ok_when_shown(platform::win32::to_utf16(platform::texts::program_name),
                                       60s, report)
        .get();
  }).detach();
  return true;
}();

}  // namespace
