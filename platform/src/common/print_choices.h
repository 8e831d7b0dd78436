// SPDX-License-Identifier: MIT
// The printer a merchant chose for the store's receipts, and the settings of the print that
// made the choice, kept per store origin in a file of the profile. A file that is missing, cut
// short or not ours means that nothing is chosen yet: the merchant gets the dialog again, never
// a print on a printer nobody chose.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::detail {

struct print_choice {
  std::string printer;  // the system's name of the queue
  // The paper: its name as the system knows it and its size, in millimetres (a roll of 58 or
  // 80 mm is as wide as its paper).
  std::string paper;
  double paper_width_mm = 0, paper_height_mm = 0;
  double margin_top_mm = 0, margin_bottom_mm = 0, margin_left_mm = 0, margin_right_mm = 0;
  double scale_percent = 100;
  int copies = 1;
  bool landscape = false;

  bool operator==(const print_choice&) const = default;
};

class print_choices {
 public:
  // Reads `file` (which need not exist).
  explicit print_choices(std::filesystem::path file);

  std::optional<print_choice> for_origin(std::string_view origin) const;
  // Keeps `choice` for `origin` and writes the file whole (a file beside it, then renamed over
  // it: a crash leaves the old file or the new one, never half of one). On failure nothing is
  // kept, in the file or here.
  result<void> keep(const std::string& origin, const print_choice& choice);
  result<void> forget(const std::string& origin);

 private:
  result<void> write(const std::map<std::string, print_choice, std::less<>>& choices) const;
  std::filesystem::path m_file;
  std::map<std::string, print_choice, std::less<>> m_choices;
};

}  // namespace platform::detail
