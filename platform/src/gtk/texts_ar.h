// SPDX-License-Identifier: MIT
// Every text the GTK backend shows the user, in Arabic (the start page's language), in one
// place. "%s" stands for a file name or a host; it is set in an isolate so that a Latin name
// keeps its own order inside the right-to-left sentence.
#pragma once

namespace platform::gtk::texts {

// Downloads.
inline constexpr const char* download_running = "جارٍ تنزيل «%s»…";
inline constexpr const char* download_saved = "تمّ تنزيل «%s».";
inline constexpr const char* download_failed = "تعذّر تنزيل «%s».";
inline constexpr const char* no_application = "لا يوجد برنامج لفتح هذا الملفّ.";
inline constexpr const char* cancel = "إلغاء";
inline constexpr const char* retry_download = "أعد التنزيل";
inline constexpr const char* more_downloads = "(تنزيلات أخرى: %u)";
inline constexpr const char* open_folder = "افتح المجلد";
inline constexpr const char* open_file = "افتح";
inline constexpr const char* close_bar = "إغلاق";

// Permission questions: "<host> asks to …".
inline constexpr const char* permission_question = "يطلب الموقع %s %s.";
inline constexpr const char* permission_camera = "استخدام الكاميرا";
inline constexpr const char* permission_microphone = "استخدام الميكروفون";
inline constexpr const char* permission_camera_and_microphone = "استخدام الكاميرا والميكروفون";
inline constexpr const char* permission_notifications = "إرسال الإشعارات";
inline constexpr const char* permission_location = "معرفة موقعك";
inline constexpr const char* permission_clipboard = "قراءة ما نسخته";
inline constexpr const char* permission_downloads = "تنزيل عدّة ملفّات";
inline constexpr const char* allow = "السماح";
inline constexpr const char* deny = "الرفض";
inline constexpr const char* remember = "تذكّر قراري";
// In a page's context menu, when decisions are remembered for its site.
inline constexpr const char* forget_permissions = "إعادة ضبط أذونات هذا الموقع";
// After it, when the page was given its location or notifications, which only a restarted page
// gives back.
inline constexpr const char* forgotten_after_reload =
    "نُسيت أذونات هذا الموقع. تبقى الصفحة على إذنَي الموقع والإشعارات حتى تُعاد.";

// The find bar.
inline constexpr const char* find_placeholder = "ابحث في الصفحة";
inline constexpr const char* find_nothing = "لا نتائج";
inline constexpr const char* find_matches = "%u نتيجة";

}  // namespace platform::gtk::texts
