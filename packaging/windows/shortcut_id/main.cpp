// SPDX-License-Identifier: MIT
// shortcut-id.exe LINK ID: gives the shortcut LINK (made by the installer) the AppUserModelID ID,
// the one Kasbelo.exe sets for its process, so that a pinned shortcut and the running window
// are one taskbar button. The installer runs it from its temporary folder after each
// CreateShortcut. Exit status 0 when the id is in the file, 1 otherwise (with a line on stderr).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "shortcut_app_id.h"

namespace {

struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

std::vector<std::uint8_t> read_all(const std::wstring& path) {
  std::vector<std::uint8_t> out;
  const file_ptr in(_wfopen(path.c_str(), L"rb"));
  if (!in) return out;
  std::uint8_t chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;) {
    out.insert(out.end(), chunk, chunk + n);
  }
  return out;
}

bool write_all(const std::wstring& path, const std::vector<std::uint8_t>& bytes) {
  file_ptr out(_wfopen(path.c_str(), L"wb"));
  if (!out) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
  return std::fclose(out.release()) == 0 && written;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: shortcut-id LINK ID\n", stderr);
    return 1;
  }
  const std::wstring link = argv[1];
  std::string id;
  for (const wchar_t* c = argv[2]; *c; ++c) id.push_back(*c < 0x80 ? static_cast<char>(*c) : '\0');
  const auto changed = kasbelo::shortcut::with_app_user_model_id(read_all(link), id);
  if (!changed) {
    std::fputs("not a shortcut this can change, or an id that is not ASCII\n", stderr);
    return 1;
  }
  // Beside it first, then in its place: a failed write leaves the installer's shortcut whole.
  const std::wstring next = link + L".new";
  if (!write_all(next, *changed) ||
      !MoveFileExW(next.c_str(), link.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    std::fprintf(stderr, "cannot write the shortcut (error %lu)\n", GetLastError());
    DeleteFileW(next.c_str());
    return 1;
  }
  return 0;
}
