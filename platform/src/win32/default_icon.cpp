// SPDX-License-Identifier: MIT
// The default window icon from the executable's icon group 32512.
#include "platform/default_icon.h"

#include <vector>

#include "text.h"
#include "win32.h"
#include "win32_handle.h"

namespace platform {

namespace {

// Turns the icon resource of the running executable into top-down RGBA pixels. The icon is loaded
// at the system's icon size and split into a colour and a mask bitmap; both are read with the same
// format header, so one pixel index fits both buffers. Alpha comes from the colour image if it has
// any, otherwise from the mask. A failed load or colour read is an error, while a failed mask read
// only leaves the icon opaque.
constexpr WORD application_icon_id = 32512;

// GetSystemMetrics returns 0 on failure; falling back to 32 keeps the buffer sizes computed from
// it above zero.
int icon_metric(int index) {
  const int value = GetSystemMetrics(index);
  return value > 0 ? value : 32;
}

}  // namespace

result<rgba_image> load_default_window_icon() {
  const int width = icon_metric(SM_CXICON);
  const int height = icon_metric(SM_CYICON);
  win32::unique_icon icon(static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(application_icon_id), IMAGE_ICON,
                 width, height, LR_DEFAULTCOLOR)));
  if (!icon)
    return error{"loading the application icon resource failed: " + win32::describe_last_error()};

  ICONINFO info{};
  if (!GetIconInfo(icon.get(), &info)) {
    return error{"reading the application icon failed: " + win32::describe_last_error()};
  }
  // GetIconInfo creates both bitmaps for the caller to delete, so they get owners before any
  // further return. A monochrome icon comes with a mask only.
  win32::unique_bitmap color(info.hbmColor), mask(info.hbmMask);
  if (!color) return error{"the application icon has no colour image"};

  // Top-down 32-bit rows; GetDIBits converts whatever the icon holds.
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  // A negative height asks for the top row first; a positive one would deliver the rows bottom-up.
  format.bmiHeader.biHeight = -height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  const std::size_t pixel_count =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> bgra(pixel_count * 4);
  win32::unique_dc dc(CreateCompatibleDC(nullptr));
  if (!dc || GetDIBits(dc.get(), color.get(), 0, static_cast<UINT>(height), bgra.data(), &format,
                       DIB_RGB_COLORS) != height) {
    return error{"reading the application icon's pixels failed: " + win32::describe_last_error()};
  }

  // An icon without an alpha channel keeps its transparency in the mask (white = transparent).
  bool any_alpha = false;
  for (std::size_t i = 0; i < pixel_count && !any_alpha; ++i) any_alpha = bgra[i * 4 + 3] != 0;
  std::vector<std::uint8_t> mask_bits;
  if (!any_alpha && mask) {
    mask_bits.resize(pixel_count * 4);
    if (GetDIBits(dc.get(), mask.get(), 0, static_cast<UINT>(height), mask_bits.data(), &format,
                  DIB_RGB_COLORS) != height) {
      // Empty bits stand for "no mask", which the loop below turns into alpha 255.
      mask_bits.clear();
    }
  }

  rgba_image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.pixels.resize(pixel_count * 4);
  for (std::size_t i = 0; i < pixel_count; ++i) {
    // GDI stores blue first: the bytes 10, 20, 30 become red 30, green 20, blue 10.
    image.pixels[i * 4 + 0] = bgra[i * 4 + 2];
    image.pixels[i * 4 + 1] = bgra[i * 4 + 1];
    image.pixels[i * 4 + 2] = bgra[i * 4 + 0];
    if (any_alpha) {
      image.pixels[i * 4 + 3] = bgra[i * 4 + 3];
    } else {
      image.pixels[i * 4 + 3] = !mask_bits.empty() && mask_bits[i * 4] != 0 ? 0 : 255;
    }
  }
  return image;
}

}  // namespace platform
