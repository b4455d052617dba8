// SPDX-License-Identifier: MIT
// Small helpers the fuzz targets check their results with.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzzcheck {

// CRC-16/ARC (reflected polynomial 0xA001, initial value 0), its table made
// bit by bit here, apart from the extractor's, so that the two check each
// other.
struct CrcTable {
  uint16_t t[256];
  CrcTable() {
    for (unsigned i = 0; i < 256; ++i) {
      unsigned r = i;
      for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
      t[i] = static_cast<uint16_t>(r);
    }
  }
};
inline uint16_t crc16(const unsigned char* p, size_t n) {
  static const CrcTable table;
  unsigned r = 0;
  for (size_t i = 0; i < n; ++i) r = (r >> 8) ^ table.t[(r ^ p[i]) & 0xFF];
  return static_cast<uint16_t>(r);
}
inline uint16_t crc16(const std::string& s) {
  return crc16(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// The n bytes at p split at each '\n' (which is dropped); n bytes give at
// least one line, the last one possibly empty.
inline std::vector<std::string> split_lines(const uint8_t* p, size_t n) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == '\n') lines.emplace_back();
    else lines.back().push_back(static_cast<char>(p[i]));
  }
  return lines;
}

// The sanitizers' report stream: libFuzzer's -close_fd_mask=2 sends the
// program's standard error to /dev/null but keeps this one for its own
// output and the sanitizers' reports.  Absent (null) in the replay programs,
// which run without sanitizers and keep their standard error.
extern "C" [[gnu::weak]] void __sanitizer_report_error_summary(const char* summary);

// Says which check failed where it will be read: the sanitizers' report
// stream when there is one, else the standard error.
inline void report_failed(const char* file, int line, const char* what) {
  char msg[512];
  std::snprintf(msg, sizeof msg, "%s:%d: check failed: %s", file, line, what);
  if (__sanitizer_report_error_summary) __sanitizer_report_error_summary(msg);
  else std::fprintf(stderr, "%s\n", msg);
}

// A broken property is a crash, so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                            \
  do {                                                              \
    if (!(cond)) {                                                  \
      fuzzcheck::report_failed(__FILE__, __LINE__, #cond);          \
      std::abort();                                                 \
    }                                                               \
  } while (0)

}  // namespace fuzzcheck
