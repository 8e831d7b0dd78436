// SPDX-License-Identifier: MIT
// The AppUserModelID of a Windows shortcut (.lnk), written into the file as [MS-SHLLINK]
// describes it: the property System.AppUserModel.ID ({9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3},
// 5) in the link's PropertyStoreDataBlock. The taskbar groups a pinned shortcut with the windows
// of the process that set the same id (SetCurrentProcessExplicitAppUserModelID).
//
// NOTE: Windows' own way is IShellLinkW + IPropertyStore::SetValue + IPersistFile::Save. Wine 8
// answers S_OK to SetValue and Commit but saves no property store into the file, and GetValue
// on the loaded link answers E_NOTIMPL (checked with a small program under Wine 8.0), so that
// way could not be checked here. The block below follows the documented format instead; only a
// real Windows shows that its taskbar reads it. Pure: no platform header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kasbelo::shortcut {

// The bytes of the shell link `link` with its AppUserModel.ID set to `id` (ASCII, as
// application ids are), every other part kept as it was: a property store the link already has
// keeps its other properties. Nothing when `link` is no well-formed shell link or `id` is not
// ASCII.
std::optional<std::vector<std::uint8_t>> with_app_user_model_id(std::span<const std::uint8_t> link,
                                                                std::string_view id);

// The AppUserModel.ID the shell link `link` carries, if any (ASCII ids only).
std::optional<std::string> app_user_model_id(std::span<const std::uint8_t> link);

}  // namespace kasbelo::shortcut
