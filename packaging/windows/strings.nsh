; SPDX-License-Identifier: MIT
; The installer's and uninstaller's own texts, in English and Arabic (UTF-8).

LangString SectionProgram ${LANG_ENGLISH} "Kasbelo"
LangString SectionProgram ${LANG_ARABIC} "كاسبيلو"

LangString SectionDesktop ${LANG_ENGLISH} "Desktop shortcut"
LangString SectionDesktop ${LANG_ARABIC} "اختصار على سطح المكتب"

LangString SectionRemoveData ${LANG_ENGLISH} "Also remove my data"
LangString SectionRemoveData ${LANG_ARABIC} "احذف بياناتي أيضًا"

LangString RemoveDataExplained ${LANG_ENGLISH} "Kasbelo will be removed. Your data (the saved copy of the store, its settings and permissions) stays on this computer for a later install unless you tick $\"Also remove my data$\"."
LangString RemoveDataExplained ${LANG_ARABIC} "سيُزال كاسبيلو. تبقى بياناتك (النسخة المحفوظة من المتجر وإعداداته وأذوناته) على هذا الحاسوب لتثبيت لاحق، إلّا إذا اخترت «احذف بياناتي أيضًا»."

LangString KasbeloRunning ${LANG_ENGLISH} "Kasbelo is open. Press OK to close it and continue, or Cancel to stop."
LangString KasbeloRunning ${LANG_ARABIC} "كاسبيلو مفتوح. اضغط «موافق» لإغلاقه والمتابعة، أو «إلغاء» للتوقّف."

LangString WebView2MissingShort ${LANG_ENGLISH} "The Microsoft Edge WebView2 Runtime is not installed."
LangString WebView2MissingShort ${LANG_ARABIC} "مكوّن Microsoft Edge WebView2 Runtime غير مثبّت."

LangString WebView2Missing ${LANG_ENGLISH} "Kasbelo needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer, and cannot start without it.$\r$\n$\r$\nInstall it from Microsoft's download page:$\r$\n${WEBVIEW2_DOWNLOAD}$\r$\n$\r$\nOpen the download page now?"
LangString WebView2Missing ${LANG_ARABIC} "يحتاج كاسبيلو إلى مكوّن Microsoft Edge WebView2 Runtime، وهو غير مثبّت على هذا الحاسوب، ولا يعمل بدونه.$\r$\n$\r$\nثبّته من صفحة التنزيل لدى Microsoft:$\r$\n${WEBVIEW2_DOWNLOAD}$\r$\n$\r$\nهل تريد فتح صفحة التنزيل الآن؟"
