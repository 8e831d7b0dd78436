// SPDX-License-Identifier: MIT
#include "missing_runtime.h"

#include "text.h"

namespace platform::win32 {

HRESULT CALLBACK missing_runtime_dialog_events(HWND, UINT notification, WPARAM, LPARAM lparam,
                                               LONG_PTR reference) {
  if (notification == TDN_HYPERLINK_CLICKED && lparam && reference) {
    const auto* href = reinterpret_cast<const wchar_t*>(lparam);
    // Opened like any link we hand over; a failure leaves the dialog as it is.
    (void)reinterpret_cast<launcher*>(reference)->open(to_utf8(href));
  }
  return S_OK;
}

void show_missing_runtime_dialog(launcher& links) {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = missing_runtime_title;
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = missing_runtime_text;
  config.pfCallback = &missing_runtime_dialog_events;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&links);
  // TaskDialogIndirect lives in Common Controls 6, which the program's manifest asks for.
  int pressed = 0;
  (void)TaskDialogIndirect(&config, &pressed, nullptr, nullptr);
}

}  // namespace platform::win32
