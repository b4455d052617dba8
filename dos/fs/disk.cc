// SPDX-License-Identifier: MIT
// Disk free space (INT 21h AH=36h), in the 16-bit fields DOS reports.
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "dos/ground/brk.h"
#include "dos/fs/dir.h"
#include "dos/fs/path.h"

namespace dos {

constexpr uint64_t SECTOR = 512;        // bytes per sector reported
constexpr uint64_t MAX_SPC = 64;        // sectors per cluster at most
constexpr uint64_t MAX_CLUSTERS = 65535;  // clusters at most

// The cluster is the smallest power of two of sectors (1 to 64) with which
// the total fits 65535 clusters; beyond 64 sectors the counts are clamped to
// 65535, so the product stays at most 2 GiB - 32 KiB.  Free space counts
// whole clusters only, and never more than the total.
void clamp_diskfree(uint64_t free_bytes, uint64_t total_bytes, DiskFree* df) {
  if (total_bytes < free_bytes) total_bytes = free_bytes;
  uint64_t spc = 1;
  while (spc < MAX_SPC && total_bytes / (spc * SECTOR) > MAX_CLUSTERS) spc *= 2;
  uint64_t csize = spc * SECTOR;
  uint64_t total = total_bytes / csize, avail = free_bytes / csize;
  if (total > MAX_CLUSTERS) total = MAX_CLUSTERS;
  if (avail > MAX_CLUSTERS) avail = MAX_CLUSTERS;
  df->avail = static_cast<uint16_t>(avail);
  df->total = static_cast<uint16_t>(total);
  df->bsec = static_cast<uint16_t>(SECTOR);
  df->sclus = static_cast<uint16_t>(spc);
}

// The figures are those of the file system that holds the drive's root.
// DOSFREE_<L>=<bytes> (decimal digits only) makes the drive an empty disk of
// that many bytes instead: free and total both take the figure.  A drive that
// does not exist, or whose file system cannot be asked, gives sclus 0xFFFF.
void diskfree(int drive, DiskFree* df) {
  check_break();
  *df = DiskFree{};
  df->sclus = 0xFFFF;
  int d = drive == 0 ? get_drive() : drive - 1;
  if (d < 0 || d >= 26) return;
  std::string root = drive_root(d);
  if (root.empty()) return;
  std::string var = "DOSFREE_";
  var += static_cast<char>('A' + d);
  const char* v = std::getenv(var.c_str());
  if (v && *v) {
    char* end;
    errno = 0;
    unsigned long long n = std::strtoull(v, &end, 10);
    if (*end == 0 && errno == 0 && v[0] >= '0' && v[0] <= '9') {
      clamp_diskfree(n, n, df);
      return;
    }
  }
  struct statvfs sv;
  if (::statvfs(root.c_str(), &sv) != 0) return;
  uint64_t unit = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
  clamp_diskfree(static_cast<uint64_t>(sv.f_bavail) * unit, static_cast<uint64_t>(sv.f_blocks) * unit,
                 df);
}

}  // namespace dos
