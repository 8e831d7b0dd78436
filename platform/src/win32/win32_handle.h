// SPDX-License-Identifier: MIT
// The Win32 handles the backend holds, as traits of the one owner shape
// (common/unique_handle.h); nothing is closed by hand.
#pragma once

#include <type_traits>

#include "common/unique_handle.h"
#include "win32.h"

namespace platform::win32 {

// A handle of pointer type `Handle` that `Close` gives back; nullptr holds nothing.
template <class Handle, auto Close>
using unique_win32 = detail::unique_pointer<std::remove_pointer_t<Handle>, Close>;

using unique_kernel_handle = unique_win32<HANDLE, &::CloseHandle>;
using unique_module = unique_win32<HMODULE, &::FreeLibrary>;
using unique_icon = unique_win32<HICON, &::DestroyIcon>;
using unique_bitmap = unique_win32<HBITMAP, &::DeleteObject>;
using unique_brush = unique_win32<HBRUSH, &::DeleteObject>;
using unique_dc = unique_win32<HDC, &::DeleteDC>;
using unique_window = unique_win32<HWND, &::DestroyWindow>;

// A mutex this thread owns (CreateMutexW asked for it, or a wait won it): released, then
// closed.
struct owned_mutex_traits {
  using pointer = HANDLE;
  static constexpr pointer invalid() noexcept { return nullptr; }
  static void release(HANDLE mutex) noexcept {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
};
using owned_mutex = detail::unique_handle<owned_mutex_traits>;

// Memory a call allocated with LocalAlloc for us (FormatMessageW, CommandLineToArgvW).
template <class T>
using unique_local = detail::unique_pointer<T, &::LocalFree>;

// Memory a call allocated with CoTaskMemAlloc for us (SHGetKnownFolderPath, WebView2's strings).
template <class T>
using unique_co_task_mem = detail::unique_pointer<T, &::CoTaskMemFree>;

// CreateFileW reports failure with INVALID_HANDLE_VALUE rather than nullptr.
inline unique_kernel_handle adopt_file(HANDLE h) {
  return unique_kernel_handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

}  // namespace platform::win32
