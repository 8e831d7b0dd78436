// SPDX-License-Identifier: MIT
#include "fatal_dialog.h"

#include <gtk/gtk.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "common/fatal_failure.h"
#include "common/user_texts.h"
#include "core/backend.h"
#include "gtk_ptr.h"
#include "questions.h"

namespace platform::gtk {

namespace {

// Read by the main thread alone: fatal() calls the teller there only.
std::filesystem::path& profile_folder() {
  static std::filesystem::path folder;
  return folder;
}

// NOTE: what GTK's backend can meet after its display opened (the application's files not
// served, a window not built, the setup step failing) is the engine not starting for the
// merchant: an unusable profile folder is no fatal failure here (the program runs on a profile
// in memory and says so in a bar), and a page that keeps crashing gets a notice with "retry".
void tell(std::string_view why) {
  constexpr fatal_failure what = fatal_failure::runtime_failed;
  detail::append_to_failure_log(profile_folder(),
                                detail::failure_log_line(what, why, profile_folder().string(),
                                                         std::chrono::system_clock::now()));
  const g_main_loop_ptr answered(g_main_loop_new(nullptr, FALSE));
  ask_merchant(nullptr, texts::program_name,
               detail::fatal_failure_text(what, profile_folder().string()),
               {{texts::understood, GTK_RESPONSE_OK, true}}, GTK_RESPONSE_OK, GTK_RESPONSE_OK,
               [loop = answered.get()](int) { g_main_loop_quit(loop); });
  g_main_loop_run(answered.get());
}

}  // namespace

void tell_fatal_failures(std::filesystem::path folder) {
  profile_folder() = std::move(folder);
  detail::set_fatal_teller(&tell);
}

}  // namespace platform::gtk
