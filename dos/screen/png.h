// SPDX-License-Identifier: MIT
// PNG files of the display's pictures.
#pragma once

#include <cstdint>

namespace dos {

// Writes the w x h pixels pix (one byte each, row by row, values below
// colors) to the open file `fd` as an 8-bit palette PNG whose colour i is
// rgb[i] (0xRRGGBB).  False when the file cannot be written whole.  The
// caller opens and closes the file.
bool write_png(int fd, const uint8_t* pix, int w, int h, const uint32_t* rgb, int colors);

}  // namespace dos
