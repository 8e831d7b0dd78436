// SPDX-License-Identifier: MIT
// What the shell itself says to the merchant, in Arabic like the start page. Kept in one place
// so that every backend says the same.
#pragma once

#include <string_view>

namespace platform::texts {

// Over a web view whose content process kept crashing.
inline constexpr std::string_view page_stopped = "توقّفت الصفحة عن العمل.";
inline constexpr std::string_view page_stopped_hint = "أعد المحاولة لفتحها من جديد.";
inline constexpr std::string_view retry = "إعادة المحاولة";

// When the profile folder cannot be written; the folder's path follows the first sentence.
inline constexpr std::string_view data_not_saved = "لا يمكن حفظ بياناتك في هذا المجلّد:";
inline constexpr std::string_view data_not_saved_hint =
    "يعمل البرنامج، لكن لن تبقى النسخة المحفوظة ولا بياناتك بعد إغلاقه.";
inline constexpr std::string_view understood = "حسنًا";

}  // namespace platform::texts
