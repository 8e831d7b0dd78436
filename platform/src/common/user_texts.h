// SPDX-License-Identifier: MIT
// What the shell itself says to the merchant, in Arabic like the start page. Kept in one place
// so that every backend says the same.
#pragma once

#include <string_view>

namespace platform::texts {

inline constexpr std::string_view retry = "إعادة المحاولة";
inline constexpr std::string_view reload_page = "أعد تحميل الصفحة";

// When the profile folder cannot be written; the folder's path follows the first sentence.
inline constexpr std::string_view data_not_saved = "لا يمكن حفظ بياناتك في هذا المجلّد:";
inline constexpr std::string_view data_not_saved_hint =
    "يعمل البرنامج، لكن لن تبقى النسخة المحفوظة ولا بياناتك بعد إغلاقه.";
inline constexpr std::string_view understood = "حسنًا";

}  // namespace platform::texts

namespace platform {

// The notices that cover a window's web view until the merchant retries.
enum class notice {
  page_stopped,           // the content process kept crashing
  page_unreachable,       // loads keep failing, and the start page would only send it round again
  certificate_untrusted,  // the site's certificate is not trusted
  // A frame of the page (a payment or terminal frame) lost its process; the page around it,
  // and the sale on it, stay until the merchant reloads.
  frame_stopped,
};

// Whether a notice hides the page under it (one that stopped or failed), or stands above a
// page that still works.
constexpr bool covers_page(notice n) { return n != notice::frame_stopped; }

// The words of a notice's one button.
constexpr std::string_view action_of(notice n) {
  return n == notice::frame_stopped ? texts::reload_page : texts::retry;
}

struct notice_text {
  std::string_view title, hint;
};

constexpr notice_text text_of(notice n) {
  switch (n) {
    case notice::page_stopped:
      return {"توقّفت الصفحة عن العمل.", "أعد المحاولة لفتحها من جديد."};
    case notice::page_unreachable:
      return {"تعذّر فتح الصفحة.", "تأكّد من الشبكة ثمّ أعد المحاولة."};
    case notice::certificate_untrusted:
      return {"تعذّر فتح الصفحة بأمان.", "شهادة الأمان لهذا الموقع غير موثوقة. أعد المحاولة لاحقًا."};
    case notice::frame_stopped:
      return {"توقّف جزء من الصفحة عن العمل.", "أعد تحميل الصفحة لإظهاره من جديد."};
  }
  return {};
}

}  // namespace platform
