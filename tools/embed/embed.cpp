// SPDX-License-Identifier: MIT
// kasbelo_embed: turns a front-end folder into a C++ source holding its files as Brotli streams
// with a perfect-hash index, and stages the folder (placeholders filled in) beside it.
//
//   kasbelo_embed --source DIR --stage DIR --output FILE.cpp [--name NAME]
//                 [--define NAME=VALUE]... [--quality 0..11]

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/assets.h"
#include "platform/result.h"

namespace fs = std::filesystem;
using platform::error;
using platform::result;

namespace {

// Every stream uses this window, whatever the file's size.
constexpr int k_window_bits = 22;

struct options {
  fs::path source;
  fs::path stage;
  fs::path output;
  std::string name;  // the source folder's name when not given
  std::vector<std::pair<std::string, std::string>> defines;
  int quality = BROTLI_MAX_QUALITY;
};

struct asset_file {
  std::string key;                    // "/" + path relative to the folder, "/"-separated
  fs::path relative;                  // the same path, for the staged copy
  std::vector<unsigned char> bytes;   // after placeholders are filled in
  std::vector<unsigned char> stream;  // Brotli
};

result<options> parse_options(int argc, char** argv) {
  options opts;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return error{"option " + arg + " needs a value"};
    const std::string value = argv[++i];
    if (arg == "--source") {
      opts.source = value;
    } else if (arg == "--stage") {
      opts.stage = value;
    } else if (arg == "--output") {
      opts.output = value;
    } else if (arg == "--name") {
      opts.name = value;
    } else if (arg == "--define") {
      const auto eq = value.find('=');
      if (eq == std::string::npos || eq == 0)
        return error{"--define wants NAME=VALUE, got " + value};
      opts.defines.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (arg == "--quality") {
      try {
        opts.quality = std::stoi(value);
      } catch (...) {
        opts.quality = -1;
      }
      if (opts.quality < BROTLI_MIN_QUALITY || opts.quality > BROTLI_MAX_QUALITY) {
        return error{"--quality wants a number from 0 to 11, got " + value};
      }
    } else {
      return error{"unknown option " + arg};
    }
  }
  if (opts.source.empty() || opts.stage.empty() || opts.output.empty()) {
    return error{
        "usage: kasbelo_embed --source DIR --stage DIR --output FILE.cpp "
        "[--name NAME] [--define NAME=VALUE]... [--quality 0..11]"};
  }
  if (opts.name.empty()) {
    fs::path folder = opts.source.lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    opts.name = folder.filename().string();
  }
  return opts;
}

result<std::vector<unsigned char>> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return error{"cannot read " + path.string()};
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (in.bad()) return error{"cannot read " + path.string()};
  return bytes;
}

// Writes only when the content differs, so that readers of the staged folder see no new
// timestamp for an unchanged file.
result<void> write_file_if_changed(const fs::path& path, std::span<const unsigned char> bytes) {
  if (auto old = read_file(path); old && std::ranges::equal(*old, bytes)) return {};
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return error{"cannot write " + path.string()};
  return {};
}

bool is_hidden(const fs::path& relative) {
  return std::ranges::any_of(relative, [](const fs::path& part) {
    const std::string text = part.string();
    return text.size() > 1 && text.front() == '.' && text != "..";
  });
}

// Only the exact placeholder "@NAME@" of a defined NAME is replaced; every other byte stays,
// line endings included.
void fill_placeholders(std::vector<unsigned char>& bytes,
                       const std::vector<std::pair<std::string, std::string>>& defines) {
  for (const auto& [name, value] : defines) {
    const std::string placeholder = "@" + name + "@";
    std::vector<unsigned char> out;
    out.reserve(bytes.size());
    auto at = bytes.begin();
    for (;;) {
      auto found = std::search(at, bytes.end(), placeholder.begin(), placeholder.end());
      out.insert(out.end(), at, found);
      if (found == bytes.end()) break;
      out.insert(out.end(), value.begin(), value.end());
      at = found + static_cast<std::ptrdiff_t>(placeholder.size());
    }
    bytes = std::move(out);
  }
}

bool is_text_extension(const fs::path& path) {
  static const std::set<std::string> k_text = {".html", ".css", ".js",  ".mjs", ".json",
                                               ".svg",  ".txt", ".csv", ".xml"};
  return k_text.contains(path.extension().string());
}

result<std::vector<unsigned char>> compress(std::span<const unsigned char> bytes, int quality,
                                            bool is_text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, k_window_bits,
                             is_text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                             bytes.data(), &size, out.data())) {
    return error{"Brotli compression failed"};
  }
  out.resize(size);
  return out;
}

result<std::vector<asset_file>> collect(const options& opts) {
  std::error_code ec;
  if (!fs::is_directory(opts.source, ec)) {
    return error{"front-end folder " + opts.source.string() + " does not exist"};
  }
  std::vector<asset_file> files;
  for (auto it = fs::recursive_directory_iterator(opts.source, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path relative = it->path().lexically_relative(opts.source);
    // Editor and system leftovers (".swp", ".DS_Store", ".git/") are not part of the front end.
    if (is_hidden(relative)) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    asset_file file;
    file.relative = relative;
    file.key = "/" + relative.generic_string();
    if (platform::asset_key_from_path(relative.generic_string()) != file.key) {
      return error{"the file name " + relative.string() +
                   " cannot be requested (it holds \"\\\", \".\" or \"..\" as a segment)"};
    }
    auto bytes = read_file(it->path());
    if (!bytes) return bytes.failure();
    file.bytes = std::move(*bytes);
    files.push_back(std::move(file));
  }
  if (ec) return error{"cannot list " + opts.source.string() + ": " + ec.message()};
  std::ranges::sort(files, {}, &asset_file::key);
  return files;
}

result<void> stage(const options& opts, const std::vector<asset_file>& files) {
  std::set<fs::path> wanted;
  for (const asset_file& file : files) {
    const fs::path target = opts.stage / file.relative;
    wanted.insert(target.lexically_normal());
    if (auto written = write_file_if_changed(target, file.bytes); !written) return written;
  }
  // A file removed from the front end leaves the staged copy as well.
  std::error_code ec;
  std::vector<fs::path> stale;
  for (auto it = fs::recursive_directory_iterator(opts.stage, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && !wanted.contains(it->path().lexically_normal())) {
      stale.push_back(it->path());
    }
  }
  for (const fs::path& path : stale) fs::remove(path, ec);
  return {};
}

// A C++ string literal for `text`; octal escapes cannot swallow the characters that follow.
std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F || c == '?') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string generate(const options& opts, const std::vector<asset_file>& files,
                     const platform::asset_index& index) {
  std::ostringstream out;
  out << "// Generated by kasbelo_embed (tools/embed) from the front end " << opts.name
      << "; do not edit.\n"
      << "// SPDX-License-Identifier: MIT\n"
      << "// Each file is one Brotli stream (window " << k_window_bits << " bits, quality "
      << opts.quality << "), placed at the slot of its perfect-hash index.\n\n"
      << "#include \"platform/assets.h\"\n\n";
  if (files.empty()) {
    out << "namespace platform {\n\nconst asset_table& embedded_assets() {\n"
        << "  static constexpr asset_table table;\n  return table;\n}\n\n}  // namespace "
           "platform\n";
    return out.str();
  }
  out << "namespace {\n\n";
  std::size_t stored = 0;
  std::size_t original = 0;
  for (std::size_t slot = 0; slot < index.order.size(); ++slot) {
    const asset_file& file = files[index.order[slot]];
    stored += file.stream.size();
    original += file.bytes.size();
    out << "// " << cpp_literal(file.key) << ": " << file.stream.size() << " bytes stored for "
        << file.bytes.size() << " bytes of file\n"
        << "constexpr unsigned char k_asset_" << slot << "[] = {";
    for (std::size_t i = 0; i < file.stream.size(); ++i) {
      out << (i % 16 == 0 ? "\n    " : " ");
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02x,", file.stream[i]);
      out << byte;
    }
    out << "\n};\n\n";
  }
  out << "// " << stored << " bytes stored for " << original << " bytes of files.\n"
      << "constexpr platform::asset_entry k_entries[] = {\n";
  for (std::size_t slot = 0; slot < index.order.size(); ++slot) {
    out << "    {" << cpp_literal(files[index.order[slot]].key) << ", k_asset_" << slot << "},\n";
  }
  out << "};\n\nconstexpr platform::asset_displacement k_displacements[] = {\n";
  for (const platform::asset_displacement& d : index.displacements) {
    out << "    {" << d.d1 << "u, " << d.d2 << "u},\n";
  }
  out << "};\n\n}  // namespace\n\nnamespace platform {\n\n"
      << "const asset_table& embedded_assets() {\n"
      << "  static constexpr asset_table table{" << index.seed
      << "ull, k_displacements, k_entries};\n"
      << "  return table;\n}\n\n}  // namespace platform\n";
  return out.str();
}

// Reads every file back through the same table code the program runs, before anything is written.
result<void> verify(const std::vector<asset_file>& files, const platform::asset_index& index) {
  std::vector<platform::asset_entry> entries;
  entries.reserve(index.order.size());
  for (std::size_t position : index.order) {
    entries.push_back({files[position].key, files[position].stream});
  }
  const platform::asset_table table(index.seed, index.displacements, entries);
  for (const asset_file& file : files) {
    const auto bytes = table.lookup(file.key);
    if (!bytes || *bytes != file.bytes)
      return error{"the stored copy of " + file.key + " reads back wrong"};
  }
  return {};
}

result<void> run(const options& opts) {
  auto files = collect(opts);
  if (!files) return files.failure();
  for (asset_file& file : *files) {
    if (file.relative.extension() == ".html") fill_placeholders(file.bytes, opts.defines);
    auto stream = compress(file.bytes, opts.quality, is_text_extension(file.relative));
    if (!stream) return error{stream.failure().message + " for " + file.key};
    file.stream = std::move(*stream);
  }
  std::vector<std::string_view> keys;
  for (const asset_file& file : *files) keys.push_back(file.key);
  auto index = platform::build_asset_index(keys);
  if (!index) return index.failure();
  if (auto checked = verify(*files, *index); !checked) return checked;
  if (auto staged = stage(opts, *files); !staged) return staged;

  // Always rewritten: the build compares its time with the inputs'.
  const std::string source = generate(opts, *files, *index);
  std::error_code ec;
  fs::create_directories(opts.output.parent_path(), ec);
  std::ofstream out(opts.output, std::ios::binary | std::ios::trunc);
  out << source;
  out.close();
  if (!out) return error{"cannot write " + opts.output.string()};
  return {};
}

}  // namespace

int main(int argc, char** argv) try {
  auto opts = parse_options(argc, argv);
  if (!opts) {
    std::fprintf(stderr, "kasbelo_embed: %s\n", opts.failure().message.c_str());
    return 2;
  }
  if (auto done = run(*opts); !done) {
    std::fprintf(stderr, "kasbelo_embed: %s\n", done.failure().message.c_str());
    return 1;
  }
  return 0;
} catch (const std::exception& e) {
  // Out of memory or a library's own error: the build step fails with a reason.
  std::fprintf(stderr, "kasbelo_embed: %s\n", e.what());
  return 1;
}
