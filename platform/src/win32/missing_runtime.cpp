// SPDX-License-Identifier: MIT
#include "missing_runtime.h"

#include "common/fatal_failure.h"
#include "text.h"

namespace platform::win32 {

// Tells the user about a fatal failure in a task dialog. The text is built first, with a link
// added when the runtime is missing; the dialog then blocks its caller, and a click on the link
// comes back through the callback, which passes the address to the launcher given at the start.
std::wstring fatal_dialog_text(fatal_failure what, std::string_view folder) {
  std::wstring text = to_utf16(detail::fatal_failure_text(what, folder));
  if (what == fatal_failure::runtime_missing) {
    text += L"\n\n<a href=\"";
    text += webview2_download_page;
    text += L"\">" + to_utf16(texts::runtime_download_link) + L"</a>";
  }
  return text;
}

HRESULT CALLBACK missing_runtime_dialog_events(HWND, UINT notification, WPARAM, LPARAM lparam,
                                               LONG_PTR reference) {
  if (notification == TDN_HYPERLINK_CLICKED && lparam && reference) {
    const auto* href = reinterpret_cast<const wchar_t*>(lparam);
    // Opened like any link we hand over; a failure leaves the dialog as it is.
    (void)reinterpret_cast<launcher*>(reference)->open(to_utf8(href));
  }
  // S_OK also answers the button notification, which lets OK close the dialog.
  return S_OK;
}

void show_fatal_dialog(fatal_failure what, std::string_view folder, launcher& links) {
  const std::wstring title = to_utf16(texts::program_name);
  // The config keeps bare pointers into title and content, so both must live until
  // TaskDialogIndirect returns.
  const std::wstring content = fatal_dialog_text(what, folder);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  // Without TDF_ENABLE_HYPERLINKS the anchor would show as plain markup; the cancellation flag
  // lets Escape and the close box dismiss the dialog.
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION | TDF_RTL_LAYOUT;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = content.c_str();
  config.pfCallback = &missing_runtime_dialog_events;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&links);
  // TaskDialogIndirect lives in Common Controls 6, which the program's manifest asks for.
  int pressed = 0;
  (void)TaskDialogIndirect(&config, &pressed, nullptr, nullptr);
}

void show_missing_runtime_dialog(launcher& links) {
  show_fatal_dialog(fatal_failure::runtime_missing, {}, links);
}

}  // namespace platform::win32
