// SPDX-License-Identifier: MIT
#include "platform/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/backend.h"

namespace platform {

namespace {
// Threads we start name themselves; every other thread is the main one.
thread_local std::string t_thread_name = "main";
// Set once by the main thread (set_fatal_teller), read by it alone.
detail::fatal_teller g_teller = nullptr;
}  // namespace

void detail::set_fatal_teller(fatal_teller tell) { g_teller = tell; }

void detail::set_current_thread_name(std::string name) { t_thread_name = std::move(name); }

std::string_view current_thread_name() { return t_thread_name; }

void detail::report_fatal(std::string_view message, std::source_location where) {
  // One write, so that the line stays whole even if another thread prints.
  std::string line = "thread '" + t_thread_name + "' failed at " + where.file_name() + ":" +
                     std::to_string(where.line()) + ":" + std::to_string(where.column()) + ": ";
  line.append(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void fatal(std::string_view message, std::source_location where) {
  detail::report_fatal(message, where);
  // A window can be shown from the main thread only.
  if (g_teller && t_thread_name == "main") g_teller(message);
  std::_Exit(fatal_exit_status);
}

}  // namespace platform
