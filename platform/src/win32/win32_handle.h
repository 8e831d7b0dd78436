// SPDX-License-Identifier: MIT
// Owning wrappers for the Win32 handles the backend holds; nothing is closed by hand.
#pragma once

#include <memory>
#include <type_traits>

#include "win32.h"

namespace platform::win32 {

template <class Handle, auto Close>
struct handle_closer {
  void operator()(Handle h) const noexcept { Close(h); }
};

// A handle closed by `Close` when the owner goes; an empty owner holds nullptr.
template <class Handle, auto Close>
using unique_handle = std::unique_ptr<std::remove_pointer_t<Handle>, handle_closer<Handle, Close>>;

using unique_kernel_handle = unique_handle<HANDLE, &::CloseHandle>;
using unique_module = unique_handle<HMODULE, &::FreeLibrary>;
using unique_icon = unique_handle<HICON, &::DestroyIcon>;
using unique_bitmap = unique_handle<HBITMAP, &::DeleteObject>;
using unique_brush = unique_handle<HBRUSH, &::DeleteObject>;
using unique_dc = unique_handle<HDC, &::DeleteDC>;
using unique_window = unique_handle<HWND, &::DestroyWindow>;

// CreateFileW reports failure with INVALID_HANDLE_VALUE rather than nullptr.
inline unique_kernel_handle adopt_file(HANDLE h) {
  return unique_kernel_handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

}  // namespace platform::win32
