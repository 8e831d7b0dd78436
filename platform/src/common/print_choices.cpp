// SPDX-License-Identifier: MIT
#include "print_choices.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

namespace platform::detail {

namespace {

using nlohmann::json;

// The largest paper or margin a choice may name, in millimetres: more is not a paper.
constexpr double largest_mm = 2000;

// Reads one length in millimetres, or nothing when it is missing, not a number or out of range.
// `positive` is set for paper sizes, which cannot be 0; margins can.
std::optional<double> length_at(const json& entry, const char* key, bool positive) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v) || v > largest_mm || (positive ? v <= 0 : v < 0)) return std::nullopt;
  return v;
}

// A whole choice, or none: a printer without its paper would print on what the system likes.
std::optional<print_choice> choice_of(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  print_choice c;
  auto text = [&](const char* key, std::string& out) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  // The printer's name must not be empty, but an empty paper name is accepted as long as the key
  // holds a string.
  if (!text("printer", c.printer) || c.printer.empty() || !text("paper", c.paper)) {
    return std::nullopt;
  }
  const auto width = length_at(entry, "paper_width_mm", true);
  const auto height = length_at(entry, "paper_height_mm", true);
  const auto top = length_at(entry, "margin_top_mm", false);
  const auto bottom = length_at(entry, "margin_bottom_mm", false);
  const auto left = length_at(entry, "margin_left_mm", false);
  const auto right = length_at(entry, "margin_right_mm", false);
  auto scale = entry.find("scale_percent");
  auto copies = entry.find("copies");
  auto landscape = entry.find("landscape");
  if (!width || !height || !top || !bottom || !left || !right || scale == entry.end() ||
      !scale->is_number() || copies == entry.end() || !copies->is_number_integer() ||
      landscape == entry.end() || !landscape->is_boolean()) {
    return std::nullopt;
  }
  c.paper_width_mm = *width;
  c.paper_height_mm = *height;
  c.margin_top_mm = *top;
  c.margin_bottom_mm = *bottom;
  c.margin_left_mm = *left;
  c.margin_right_mm = *right;
  c.scale_percent = scale->get<double>();
  c.copies = copies->get<int>();
  c.landscape = landscape->get<bool>();
  // The scale may be any number above 0 and up to 1000 percent, whole or not.
  if (!std::isfinite(c.scale_percent) || c.scale_percent <= 0 || c.scale_percent > 1000 ||
      c.copies < 1 || c.copies > 99) {
    return std::nullopt;
  }
  return c;
}

// The keys here must stay the same as those choice_of reads: it rejects an entry that lacks one of
// them, so a key renamed on one side loses the saved choices at the next start.
json json_of(const print_choice& c) {
  return {{"printer", c.printer},
          {"paper", c.paper},
          {"paper_width_mm", c.paper_width_mm},
          {"paper_height_mm", c.paper_height_mm},
          {"margin_top_mm", c.margin_top_mm},
          {"margin_bottom_mm", c.margin_bottom_mm},
          {"margin_left_mm", c.margin_left_mm},
          {"margin_right_mm", c.margin_right_mm},
          {"scale_percent", c.scale_percent},
          {"copies", c.copies},
          {"landscape", c.landscape}};
}

}  // namespace

print_choices::print_choices(std::filesystem::path file) : m_file(std::move(file)) {
  std::ifstream in(m_file, std::ios::binary);
  if (!in) return;
  // Without exceptions, a text that does not parse gives a discarded value, which is not an object
  // and ends the constructor below with no choices.
  const json all = json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!all.is_object()) return;
  for (const auto& [origin, entry] : all.items()) {
    // An entry that choice_of rejects is skipped alone and the others still load. The next
    // successful write leaves it out of the file, since write puts down only what the map holds.
    if (auto c = choice_of(entry)) m_choices.emplace(origin, std::move(*c));
  }
}

std::optional<print_choice> print_choices::for_origin(std::string_view origin) const {
  // The map's std::less<> allows the lookup by string_view without building a string. The caller
  // gets a copy, which later changes to the map do not touch.
  auto it = m_choices.find(origin);
  if (it == m_choices.end()) return std::nullopt;
  return it->second;
}

result<void> print_choices::keep(const std::string& origin, const print_choice& choice) {
  // The change is made on a copy that replaces m_choices only once the file is written, so memory
  // and file still agree after a failed write.
  auto next = m_choices;
  next.insert_or_assign(origin, choice);
  if (auto written = write(next); !written) return written;
  m_choices = std::move(next);
  return {};
}

result<void> print_choices::forget(const std::string& origin) {
  auto next = m_choices;
  // An origin with no choice counts as success, and the file is not touched.
  if (next.erase(origin) == 0) return {};
  if (auto written = write(next); !written) return written;
  m_choices = std::move(next);
  return {};
}

result<void> print_choices::write(
    const std::map<std::string, print_choice, std::less<>>& choices) const {
  // Starts as an object and not as null, so that forgetting the last origin writes "{}", which the
  // constructor accepts.
  json all = json::object();
  for (const auto& [origin, c] : choices) all[origin] = json_of(c);
  const std::string text = all.dump(2) + "\n";
  std::filesystem::path temporary = m_file;
  // Appended to the whole file name, which keeps the temporary file in the same folder, where a
  // rename can replace the old file in one step.
  temporary += ".new";
  std::error_code failed;
  {
    // The inner scope closes the stream before the rename; Windows generally refuses to rename a
    // file that is still open.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushed before the check, because a full disk may only show when the buffered bytes are
    // handed to the system.
    out.flush();
    if (!out) {
      std::filesystem::remove(temporary, failed);
      return error{"cannot write " + temporary.string()};
    }
  }
  std::filesystem::rename(temporary, m_file, failed);
  if (failed) {
    // A second error code, so that the clean-up does not overwrite the reason for the failed
    // rename that the message below reports.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return error{"cannot replace " + m_file.string() + ": " + failed.message()};
  }
  return {};
}

}  // namespace platform::detail
