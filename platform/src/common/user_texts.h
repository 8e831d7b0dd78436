// SPDX-License-Identifier: MIT
// What the shell itself says to the merchant, in Arabic like the start page. Kept in one place
// so that every backend says the same.
#pragma once

#include <string>
#include <string_view>

namespace platform::texts {

inline constexpr std::string_view retry = "إعادة المحاولة";
inline constexpr std::string_view reload_page = "أعد تحميل الصفحة";

// When the profile folder cannot be written; the folder's path follows the first sentence.
inline constexpr std::string_view data_not_saved = "لا يمكن حفظ بياناتك في هذا المجلّد:";
inline constexpr std::string_view data_not_saved_hint =
    "يعمل البرنامج، لكن لن تبقى النسخة المحفوظة ولا بياناتك بعد إغلاقه.";
inline constexpr std::string_view understood = "حسنًا";

// A link was handed to the system and no program on this computer opens it.
inline constexpr std::string_view no_program_for_link = "لا يوجد برنامج لفتح هذا الرابط.";
// A clicked link that only another program opens, of a kind the store does not usually send
// people to (Linux asks itself; WebView2 asks in the runtime's own words). The link's scheme
// follows the question.
inline constexpr std::string_view open_link_elsewhere = "افتح هذا الرابط في برنامج آخر؟";
inline constexpr std::string_view open_link = "افتحه";

// The title of the window that says why the program cannot go on.
inline constexpr std::string_view program_name = "كاسبيلو";
// Where the Windows runtime is offered (a link in the runtime-missing window).
inline constexpr std::string_view runtime_download_link = "صفحة تنزيل WebView2 من مايكروسوفت";

// A page that stopped answering (the notice over it, with reload_page above) and F5 on it.
inline constexpr std::string_view wait = "انتظر";

// Closing a window while downloads run: wait for them, or close and cancel them.
inline constexpr std::string_view download_running_at_close = "تنزيل جارٍ — أأغلق وأُلغِ التنزيل؟";
inline constexpr std::string_view close_anyway = "أغلق على أيّ حال";

// A page's own dialogs (alert, confirm, prompt) and its guard against leaving (beforeunload).
inline constexpr std::string_view page_says = "رسالة من الصفحة";
inline constexpr std::string_view page_asks = "سؤال من الصفحة";
inline constexpr std::string_view leave_page_title = "أتغادر هذه الصفحة؟";
inline constexpr std::string_view leave_page_hint = "قد لا يُحفظ ما أدخلته في الصفحة.";
inline constexpr std::string_view leave = "غادر";
inline constexpr std::string_view stay = "ابقَ";
inline constexpr std::string_view cancel = "إلغاء";
inline constexpr std::string_view stop_page_dialogs = "أوقف رسائل هذه الصفحة";

// Printing the store's receipts; "%s" is the printer's name.
inline constexpr std::string_view print_directly_offer = "اطبع الإيصالات مباشرة على ‹%s› من الآن؟";
inline constexpr std::string_view yes = "نعم";
inline constexpr std::string_view no = "لا";
inline constexpr std::string_view printed_on = "طُبع على ‹%s›.";
inline constexpr std::string_view print_failed = "تعذّرت الطباعة على ‹%s›";
inline constexpr std::string_view print_with_dialog = "اطبع بنافذة الطباعة";
inline constexpr std::string_view print_too_often =
    "طلبت الصفحة طباعات كثيرة في وقت قصير؛ طُبعت الأولى فقط.";
// The page menu.
inline constexpr std::string_view print_page = "اطبع…";
inline constexpr std::string_view stop_printing_directly = "أوقف الطباعة المباشرة";

// `format` with its "%s" replaced by `name`.
inline std::string with_name(std::string_view format, std::string_view name) {
  std::string out(format);
  if (auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, name);
  return out;
}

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
  page_unresponsive,  // the page stopped answering: wait, or reload it
  // A close while downloads run (where the question is a notice): wait, or close anyway.
  downloads_running,
};

// Whether a notice hides the page under it (one that stopped or failed), or stands above a
// page that still works.
constexpr bool covers_page(notice n) { return n != notice::frame_stopped; }

struct notice_text {
  std::string_view title, hint;
  std::string_view button;  // what the notice's button does
};

// Why the program cannot go on; each is told in one window, then the program ends (status 101).
enum class fatal_failure {
  runtime_missing,       // no WebView2 Runtime on this Windows
  profile_denied,        // the profile folder may not be written
  profile_full,          // the disk of the profile folder is full
  profile_in_use,        // another program holds the profile folder
  runtime_failed,        // the web engine did not start
  engine_kept_stopping,  // the web engine ended again and again
};

// What happened (`title`; the profile folder's path follows it for the profile_* failures) and
// what to do (`hint`); the window that tells it has the system's button, none of ours.
constexpr notice_text text_of(fatal_failure f) {
  constexpr std::string_view folder_unusable = "لا يمكن استعمال مجلّد بيانات البرنامج:";
  switch (f) {
    case fatal_failure::runtime_missing:
      return {"مكوّن WebView2 الذي يعرض الصفحات غير مثبّت على هذا الحاسوب.",
              "ثبّته من صفحة مايكروسوفت ثمّ افتح البرنامج من جديد.",
              {}};
    case fatal_failure::profile_denied:
      return {folder_unusable,
              "ليس للبرنامج إذن الكتابة فيه. اطلب هذا الإذن من مسؤول الحاسوب ثمّ افتح البرنامج "
              "من جديد.",
              {}};
    case fatal_failure::profile_full:
      return {folder_unusable, "القرص ممتلئ. أفرغ بعض المساحة ثمّ افتح البرنامج من جديد.", {}};
    case fatal_failure::profile_in_use:
      return {folder_unusable,
              "يستعمله برنامج آخر. أغلق ذلك البرنامج أو أعد تشغيل الحاسوب ثمّ افتح البرنامج من "
              "جديد.",
              {}};
    case fatal_failure::runtime_failed:
      return {"تعذّر تشغيل محرّك عرض الصفحات.", "أعد تشغيل الحاسوب ثمّ افتح البرنامج من جديد.", {}};
    case fatal_failure::engine_kept_stopping:
      return {
          "توقّف محرّك عرض الصفحات مرّة بعد مرّة.", "أعد تشغيل الحاسوب ثمّ افتح البرنامج من جديد.", {}};
  }
  return {};
}

constexpr notice_text text_of(notice n) {
  switch (n) {
    case notice::page_stopped:
      return {"توقّفت الصفحة عن العمل.", "أعد المحاولة لفتحها من جديد.", texts::retry};
    case notice::page_unreachable:
      return {"تعذّر فتح الصفحة.", "تأكّد من الشبكة ثمّ أعد المحاولة.", texts::retry};
    case notice::certificate_untrusted:
      return {"تعذّر فتح الصفحة بأمان.", "شهادة الأمان لهذا الموقع غير موثوقة. أعد المحاولة لاحقًا.",
              texts::retry};
    case notice::frame_stopped:
      return {"توقّف جزء من الصفحة عن العمل.", "أعد تحميل الصفحة لإظهاره من جديد.",
              texts::reload_page};
    case notice::page_unresponsive:
      return {"الصفحة لا تستجيب.", "انتظر حتى تستجيب، أو أعد تحميلها.", texts::reload_page};
    case notice::downloads_running:
      return {texts::download_running_at_close, {}, texts::close_anyway};
  }
  return {};
}

}  // namespace platform
