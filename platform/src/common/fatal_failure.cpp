// SPDX-License-Identifier: MIT
#include "common/fatal_failure.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace platform::detail {

namespace {

// HRESULT_FROM_WIN32 of the Win32 errors the reference names.
constexpr std::uint32_t from_win32(std::uint32_t code) { return 0x80070000U | code; }

}  // namespace

fatal_failure environment_failure_of(std::uint32_t hresult) {
  switch (hresult) {
    case from_win32(2):  // ERROR_FILE_NOT_FOUND: no runtime installed
      return fatal_failure::runtime_missing;
    case from_win32(5):   // E_ACCESSDENIED
    case from_win32(80):  // ERROR_FILE_EXISTS: a file where the folder should be
    case from_win32(3):   // ERROR_PATH_NOT_FOUND: a folder that cannot be made
      return fatal_failure::profile_denied;
    case from_win32(112):  // ERROR_DISK_FULL
    case from_win32(39):   // ERROR_HANDLE_DISK_FULL
      return fatal_failure::profile_full;
    case from_win32(5023):  // ERROR_INVALID_STATE: a browser of other options holds it
    case from_win32(32):    // ERROR_SHARING_VIOLATION
      return fatal_failure::profile_in_use;
    default:  // E_FAIL, E_ABORT, CO_E_SERVER_EXEC_FAILURE and the rest
      return fatal_failure::runtime_failed;
  }
}

std::string fatal_failure_text(fatal_failure f, std::string_view folder) {
  const notice_text text = text_of(f);
  std::string out(text.title);
  const bool names_folder = f == fatal_failure::profile_denied ||
                            f == fatal_failure::profile_full || f == fatal_failure::profile_in_use;
  if (names_folder) {
    // U+2068 FIRST STRONG ISOLATE ... U+2069 POP DIRECTIONAL ISOLATE.
    out += " \u2068";
    out += folder;
    out += "\u2069";
  }
  out += "\n";
  out += text.hint;
  return out;
}

std::string failure_log_line(fatal_failure what, std::string_view why, std::string_view folder,
                             std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto day = floor<days>(at);
  const year_month_day date(day);
  const hh_mm_ss time(floor<seconds>(at - day));
  char stamp[32] = {};
  std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  std::string words = fatal_failure_text(what, folder);
  std::replace(words.begin(), words.end(), '\n', ' ');
  return std::string(stamp) + " " + std::string(why) + " | " + words;
}

void append_to_failure_log(const std::filesystem::path& folder, std::string_view line,
                           std::uintmax_t limit) {
  std::error_code ignored;
  if (folder.empty()) return;
  std::filesystem::create_directories(folder, ignored);
  const auto log = folder / std::filesystem::path(failure_log_name);
  const auto size = std::filesystem::file_size(log, ignored);
  if (!ignored && must_rotate(size, line.size() + 1, limit)) {
    auto older = log;
    older += ".1";
    // Not every system's rename replaces an existing file.
    std::filesystem::remove(older, ignored);
    std::filesystem::rename(log, older, ignored);
  }
  std::ofstream out(log, std::ios::binary | std::ios::app);
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.put('\n');
}

}  // namespace platform::detail
