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
}  // namespace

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
  std::_Exit(fatal_exit_status);
}

}  // namespace platform
