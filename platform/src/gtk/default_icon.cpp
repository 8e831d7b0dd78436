// SPDX-License-Identifier: MIT
#include "platform/default_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "gtk_ptr.h"

namespace platform {

// Decodes the icon file embedded in the program into tightly packed RGBA pixels. The whole file
// goes through a GdkPixbuf loader, which must be closed before its image is read, since closing
// ends the decoding and reports a truncated file. An empty file, a decoding failure or a missing
// image returns an error.
result<rgba_image> load_default_window_icon() {
  auto file = detail::embedded_icon_file();
  if (file.empty()) return error{"the program carries no application icon"};

  auto loader = gtk::adopt(gdk_pixbuf_loader_new());
  gtk::g_error_ptr failure;
  if (!gdk_pixbuf_loader_write(loader.get(), file.data(), file.size(), failure.put()) ||
      !gdk_pixbuf_loader_close(loader.get(), failure.put())) {
    return gtk::error_from("loading the application icon failed", failure.get());
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!pixbuf) return error{"loading the application icon failed: no image"};

  // Whatever the file held, hand out tightly packed 8-bit RGBA.
  auto rgba = gtk::adopt(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
  rgba_image image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba.get()));
  const guchar* src = gdk_pixbuf_read_pixels(rgba.get());
  image.pixels.resize(std::size_t{image.width} * image.height * 4);
  // Copied row by row because source rows start `stride` bytes apart, perhaps with padding: at
  // width 48, row 2 goes to byte 384 but comes from 2 * stride.
  for (std::uint32_t row = 0; row < image.height; ++row) {
    std::memcpy(image.pixels.data() + std::size_t{row} * image.width * 4, src + row * stride,
                std::size_t{image.width} * 4);
  }
  return image;
}

}  // namespace platform
