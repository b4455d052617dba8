// imgshow PICTURE.PNG [SECONDS]
//
// Shows a PNG picture in the 640 x 480 x 16 graphics mode of the shared
// display and returns after a key or a few seconds (3 unless SECONDS says
// otherwise), leaving the graphics mode on so that the next program (the
// extractor and its progress bar) draws over the picture.  The picture is
// centred; its colours are brought to the 16 standard ones by error
// diffusion (Floyd-Steinberg), so gradients stay gradients.  The
// picture's name is a DOS path (the installer passes one).
//
// Exit status: 0 shown; 1 the picture could not be read; 2 bad usage.
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dos/screen/conio.h"
#include "dos/ground/env.h"
#include "dos/fs/path.h"
#include "dos/screen/video.h"

namespace {

constexpr int WIDTH = 640, HEIGHT = 480;  // mode 12h
constexpr unsigned char PALETTE[16][3] = {  // the 16 standard colours, in DOS order
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// The colour number of the standard colour nearest to (r, g, b).
int nearest(int r, int g, int b) {
  int best = 0;
  long bestd = 1L << 30;
  for (int i = 0; i < 16; ++i) {
    long dr = r - PALETTE[i][0], dg = g - PALETTE[i][1], db = b - PALETTE[i][2];
    long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (d < bestd) {
      bestd = d;
      best = i;
    }
  }
  return best;
}

// Reads a PNG of any kind as 8-bit RGB rows; false when it cannot.
bool read_png(const std::string& host, std::vector<unsigned char>& rgb, int* w, int* h) {
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, host.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  if (img.width > 8192 || img.height > 8192) {
    png_image_free(&img);
    return false;
  }
  rgb.resize(PNG_IMAGE_SIZE(img));
  png_color black = {0, 0, 0};
  if (!png_image_finish_read(&img, &black, rgb.data(), 0, nullptr)) return false;
  *w = static_cast<int>(img.width);
  *h = static_cast<int>(img.height);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: imgshow PICTURE.PNG [SECONDS]\n");
    return 2;
  }
  double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  std::string host;
  std::vector<unsigned char> rgb;
  int w = 0, h = 0;
  if (dos::resolve(argv[1], host, true) != 0 || !read_png(host, rgb, &w, &h)) {
    std::fprintf(stderr, "imgshow: cannot read the picture %s\n", argv[1]);
    return 1;
  }
  dos::bios_setmode(dos::MODE_VGA16);
  int x0 = (WIDTH - w) / 2, y0 = (HEIGHT - h) / 2;
  // Error diffusion over two rows of accumulated errors (r, g, b per pixel).
  std::vector<int> cur(static_cast<size_t>(w + 2) * 3), next(cur.size());
  for (int y = 0; y < h; ++y) {
    std::fill(next.begin(), next.end(), 0);
    const unsigned char* row = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 3;
    for (int x = 0; x < w; ++x) {
      int v[3];
      for (int k = 0; k < 3; ++k) {
        v[k] = row[3 * x + k] + cur[static_cast<size_t>(x + 1) * 3 + static_cast<size_t>(k)] / 16;
        v[k] = v[k] < 0 ? 0 : v[k] > 255 ? 255 : v[k];
      }
      int c = nearest(v[0], v[1], v[2]);
      for (int k = 0; k < 3; ++k) {
        int e = v[k] - PALETTE[c][k];
        size_t i = static_cast<size_t>(x + 1) * 3 + static_cast<size_t>(k);
        cur[i + 3] += e * 7;
        next[i - 3] += e * 3;
        next[i] += e * 5;
        next[i + 3] += e;
      }
      int sx = x0 + x, sy = y0 + y;
      if (c && sx >= 0 && sx < WIDTH && sy >= 0 && sy < HEIGHT) dos::bios_putpixel(0, sx, sy, c);
    }
    std::swap(cur, next);
  }
  // Wait for a key or the time, whichever comes first; the key is eaten.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    if (dos::bios_keyready()) {
      dos::bios_readkey();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
