// SPDX-License-Identifier: MIT
// Directory services: find first/next, make/remove directory, delete,
// attributes, and disk space.
//
// Attributes: read-only is the host's write permission; hidden, system and
// archive live in the extended attribute user.DOSATTRIB, written in the text
// form "0x%x" that Samba and Wine both read (Samba's binary form is read too).
// Where the file system takes no user extended attributes those bits are
// dropped without a fault.  A file without the attribute reads as DOS shows a
// fresh file: archive for files, directory for directories.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dos {

constexpr unsigned FA_RDONLY = 0x01, FA_HIDDEN = 0x02, FA_SYSTEM = 0x04, FA_LABEL = 0x08,
                   FA_DIREC = 0x10, FA_ARCH = 0x20;

struct FindData {
  // What DOS reports (the DTA's public part).
  unsigned char attrib = 0;
  uint16_t time = 0, date = 0;  // DOS packed
  uint32_t size = 0;
  char name[80] = {};           // the entry's name as the host has it, in code page 932
  // Search state of the host layer.
  std::vector<std::string> pending;  // host names still to report
  std::string hostdir;
  std::string pattern11;             // the mask in the 11-character form
  unsigned mask = 0;
};

// DOS semantics: normal entries always; hidden, system and directory entries
// only when their bits lie within `mask`; read-only and archive bits of the
// mask ignored; mask exactly FA_LABEL asks for the volume label.  Wildcards
// '?' and '*' compare the 8.3 form without regard to case.  E_NOFILE or
// E_NOPATH when nothing matches, E_NOMORE at the end of findnext.
int findfirst(const char* dospath, unsigned mask, FindData* f);
int findnext(FindData* f);

int mkdir(const char* dospath);
int rmdir(const char* dospath);
int unlink(const char* dospath);
int getattr(const char* dospath, unsigned* attr);
int setattr(const char* dospath, unsigned attr);  // FA_DIREC or FA_LABEL in attr: E_ACCESS

// Host time <-> DOS packed local time.  to_host returns false for a stamp
// that names no real time (month 0 or 13, day 31 in April, hour 24, ...);
// *host_seconds then holds the nearest real time (each field clamped into
// its range; a local time the clocks skip at the start of summer time: the
// first one after the jump) for a caller that wants it.  to_dos holds times outside
// 1980-2107 at the ends of that range and rounds odd seconds down.
bool dostime_to_host(uint16_t time, uint16_t date, int64_t* host_seconds);
void host_to_dostime(int64_t host_seconds, uint16_t* time, uint16_t* date);

struct DiskFree {
  uint16_t avail = 0;  // free clusters
  uint16_t total = 0;  // total clusters
  uint16_t bsec = 0;   // bytes per sector
  uint16_t sclus = 0;  // sectors per cluster, 0xFFFF: no such drive
};
// INT 21h AH=36h for drive (0 = default, 1 = A), from the file system that
// holds the drive's root.  DOSFREE_<L>=<bytes> makes the drive report an empty
// disk of that size instead (to try a distribution against a small disk).
void diskfree(int drive, DiskFree* df);
// The clamping rule alone: at most 64 sectors of 512 bytes a cluster and 65535
// clusters, as later DOS versions report large drives.
void clamp_diskfree(uint64_t free_bytes, uint64_t total_bytes, DiskFree* df);

}  // namespace dos
