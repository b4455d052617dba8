// SPDX-License-Identifier: MIT
// imgshow [--] PICTURE.PNG [SECONDS]     imgshow --help | --version
//
// Shows a PNG picture in the 640 x 480 x 16 graphics mode of the shared
// display and returns after a key or a few seconds (3 unless SECONDS says
// otherwise), leaving the graphics mode on so that the next program (the
// extractor and its progress bar) draws over the picture.  The picture is
// centred; its colours are brought to the 16 standard ones by error
// diffusion (Floyd-Steinberg), so gradients stay gradients.  The
// picture's name is a DOS path (the installer passes one).  SECONDS is a
// decimal number from 0 to 86400 (a day), such as 2 or 0.5; anything
// else is bad usage.
//
// Exit status: 0 shown (or the help or version printed); 1 the picture
// could not be read, with a message that says why (missing, not readable,
// not a PNG, damaged, too large); 2 bad usage.
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kit_version.h"
#include "dos/screen/conio.h"
#include "dos/ground/doserr.h"
#include "dos/ground/env.h"
#include "dos/fs/edge.h"
#include "dos/fs/file.h"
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

constexpr unsigned MAX_SIDE = 8192;  // the widest and tallest picture read
constexpr double MAX_SECONDS = 86400;

const char USAGE[] =
    "Usage: imgshow [--] PICTURE.PNG [SECONDS]\n"
    "Shows PICTURE (a DOS path) in the 640 x 480, 16-colour graphics mode of the\n"
    "shared display until a key or SECONDS (default 3, at most 86400) have gone,\n"
    "and leaves the mode on for the next program to draw over the picture.\n"
    "  -h, --help     this text\n"
    "      --version  the version\n"
    "Exit status: 0 shown; 1 the picture could not be read; 2 bad usage.\n";

// Reads the PNG at `host` (the DOS name `dosname`) of any kind as 8-bit
// RGB rows; "" when it could, else why not.  The file is opened through
// the host layer, which opens only a regular file: a terminal, a FIFO or a
// device named as the picture would be read for ever.  The DOS devices
// (CON reads the keyboard) are no picture either.
std::string read_png(const char* dosname, std::vector<unsigned char>& rgb, int* w, int* h) {
  if (dos::device_name(dosname)) return "a device, not a file";
  std::string host;
  switch (dos::resolve(dosname, host, true)) {
    case 0: break;
    case dos::E_NOFILE: return "no such file";
    case dos::E_NOPATH: return "no such directory on the way";
    case dos::E_ACCESS: return "access denied";
    case dos::E_BADDRIVE: return "no such drive";
    default: return "not a valid DOS path";
  }
  int fd = -1;
  switch (dos::open(dosname, dos::O_READ, &fd)) {
    case 0: break;
    case dos::E_SPECIAL: return "a terminal, FIFO, socket or device, not a file";
    case dos::E_ACCESS: {  // DOS opens no directory
      struct stat st;
      return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "is a directory" : std::strerror(EACCES);
    }
    default: return "cannot be opened";
  }
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    dos::close(fd);
    return std::strerror(errno);
  }
  // libpng says "Read Error" for a short file too: the signature tells a
  // file that is no PNG from a PNG cut short.
  unsigned char sig[8];
  const size_t got = std::fread(sig, 1, sizeof sig, f);
  if (got != sizeof sig || png_sig_cmp(sig, 0, sizeof sig) != 0) {
    const bool dir = std::ferror(f) && errno == EISDIR;
    std::fclose(f);
    return dir ? "is a directory" : "not a PNG picture";
  }
  std::rewind(f);
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  std::string why;
  if (!png_image_begin_read_from_stdio(&img, f)) {
    why = std::string("damaged (") + img.message + ")";
  } else if (img.width > MAX_SIDE || img.height > MAX_SIDE) {
    why = "is " + std::to_string(img.width) + " x " + std::to_string(img.height) +
          " pixels; imgshow reads at most " + std::to_string(MAX_SIDE) + " x " + std::to_string(MAX_SIDE);
    png_image_free(&img);
  } else {
    img.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(img));
    png_color black = {0, 0, 0};
    if (!png_image_finish_read(&img, &black, rgb.data(), 0, nullptr))
      why = std::string("damaged or cut short (") + img.message + ")";
    *w = static_cast<int>(img.width);
    *h = static_cast<int>(img.height);
  }
  std::fclose(f);
  return why;
}

// SECONDS as a number from 0 to MAX_SECONDS, written in decimal digits
// with at most one point (no sign, exponent, hex, "inf" or "nan"); -1 when
// the argument is none.
double parse_seconds(const char* arg) {
  int digits = 0, points = 0;
  for (const char* p = arg; *p; ++p) {
    if (*p >= '0' && *p <= '9') ++digits;
    else if (*p == '.' && ++points == 1) continue;
    else return -1;
  }
  if (digits == 0 || digits > 12) return -1;
  const double v = std::strtod(arg, nullptr);
  return v <= MAX_SECONDS ? v : -1;
}

// Ends the run: what could not be written to the standard output (the help
// text to a full disk) is a failure.
int finish(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "imgshow: cannot write the standard output\n");
    return 2;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  dos::args_from_host(argc, argv);  // the picture's name as DOS text
  std::vector<const char*> args;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "-h" || a == "--help")) {
      std::fputs(USAGE, stdout);
      return finish(0);
    } else if (options && a == "--version") {
      std::puts("imgshow (dosinstallkit) " KIT_VERSION);
      return finish(0);
    } else if (options && a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "imgshow: unknown option '%s'\n%s", argv[i], USAGE);
      return 2;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.empty() || args.size() > 2) {
    std::fprintf(stderr, args.empty() ? "imgshow: no picture named\n%s" : "imgshow: too many arguments\n%s",
                 USAGE);
    return 2;
  }
  double seconds = 3.0;
  if (args.size() == 2 && (seconds = parse_seconds(args[1])) < 0) {
    std::fprintf(stderr, "imgshow: SECONDS must be a number from 0 to %g, not '%s'\n", MAX_SECONDS, args[1]);
    return 2;
  }
  std::vector<unsigned char> rgb;
  int w = 0, h = 0;
  const std::string why = read_png(args[0], rgb, &w, &h);
  if (!why.empty()) {
    std::fprintf(stderr, "imgshow: %s: %s\n", dos::name_to_host(args[0]).c_str(), why.c_str());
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
