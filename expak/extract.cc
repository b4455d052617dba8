// SPDX-License-Identifier: MIT
// Member extraction: restores the members of one archive that the patterns
// match into the base directory, making missing directories on the way,
// with each member's DOS time stamp and attributes, and checks its CRC.
//
// Output paths:
//  - without switch x: the base directory and the member's base name;
//  - with x: the base directory and the whole stored name; a stored name
//    beginning with '\\' replaces the base directory and keeps only its
//    drive.  A stored name with a ".." component or a drive would put the
//    file outside the base directory: that member is skipped with a
//    "Skipped" line and the run goes on.  So is a name from the root when
//    the drive is the host's root directory (Z: with nothing configured),
//    where such a name could reach any file of the host; on a drive mapped
//    to a directory of its own the name stays on that drive.
//  - a base name "." or ".." names a directory, not a file in it: skipped
//    as outside the base directory, before anything is looked up or changed.
//  - a path that would not fit in 79 characters ends the run with error 10
//    and the whole path; no cut-off path is ever written.
// An output file that cannot be created ends the run with error 12 and its
// path.
//
// What is already in the destination (the host layer sees to it): a
// symbolic link or a file with other hard links where a member goes is
// replaced by the member's own file, and what it leads to is left alone; a
// FIFO, socket or device there, or a link on the way to it (a directory of
// the path that is a link), is refused, and the member is skipped with
// "Skipped : 'PATH' : A link or special file is in the way".  A member
// whose path names the archive being read is skipped too ("... : The
// archive being read"): the archive is never opened for writing.  The run
// goes on after each of these; since a member was left unrestored, the run
// ends with errorlevel 1, as after a CRC mismatch.
//
// A member's output is bounded by its packed data: a decoder that asks for
// input beyond the member's PacSiz bytes, or beyond the archive's end when
// the header claims more than the file holds (and the two bytes the -lh1-
// bit input may read ahead), stops there.  The member is damaged: what was
// restored stays, as after a CRC mismatch, with "CRC err" and errorlevel 1.
#include <algorithm>
#include <cstring>

#include "dos/screen/conio.h"
#include "dos/fs/dest.h"
#include "dos/fs/dir.h"
#include "dos/ground/doserr.h"
#include "dos/fs/file.h"
#include "dos/fs/path.h"
#include "expak/expak.h"
#include "expak/lzs.h"
#include "expak/util.h"

namespace expak {

constexpr unsigned FINDALL = 0x1F;   // read-only, hidden, system, label, directory
constexpr unsigned ARCONLY = 0x20;   // attributes of a file about to be overwritten
constexpr int CRCOFS = 22;           // HeadSiz - n when the header carries a CRC word
constexpr int64_t MAXARCPOS = 0xFFFFFFFFLL;  // the furthest a 32-bit header field reaches
constexpr int LH1_AHEAD = 2;         // bytes the -lh1- bit input may read beyond a member's data

constexpr const char* OUTSIDE = "Outside the base directory";
constexpr const char* INTHEWAY = "A link or special file is in the way";
constexpr const char* ITSELF = "The archive being read";

namespace {

// The output path of the current member, resolved once for its steps.
dos::Dest dest;

// The note on a member that is skipped: "Skipped : 'name' : why".
void skipped(const char* name, const char* why) {
  dos::std_printf(1, "Skipped : '%s' : %s\n", name, why);
}

// A member refused for what stands in the destination (a link or special
// file in the way, the archive itself): noted, and the run's status says a
// member was not restored, so a caller never takes such a run for a whole
// restore.
void refused(const char* name, const char* why) {
  skipped(name, why);
  errorlevel = 1;
}

// Returns non-zero when the stored name s names a place outside the base
// directory: it starts with a drive ("X:"), or one of its components is "..".
// Components are split at '\\' without looking at trail bytes.
int outside(const char* s) {
  if (s[0] && !dbcs::is_lead(static_cast<unsigned char>(s[0])) && s[1] == ':') return 1;
  const char* p = s;
  for (;;) {
    const char* q = j_strchr(p, '\\');
    size_t len = q ? static_cast<size_t>(q - p) : std::strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.') return 1;
    if (!q) return 0;
    p = q + 1;
  }
}

// Builds pathname for the current member from basedir and, without switch
// x, its base name `base`, with x its whole stored name (filename).  Returns
// 0 when the member is to be skipped (reported here).  Does not return when
// the path would be longer than 79 characters (error 10 with the whole path).
int mkpath(const char* base) {
  const char* dir = basedir ? basedir : "";
  size_t dlen = std::strlen(dir);  // at most 78: main refuses a longer base directory
  const char* name = base;
  if (!std::strcmp(base, ".") || !std::strcmp(base, "..")) {
    skipped(filename, OUTSIDE);
    return 0;
  }
  if (flg_x) {
    if (outside(filename)) {
      skipped(filename, OUTSIDE);
      return 0;
    }
    name = filename;
    if (filename[0] == '\\') {
      bool drive = dir[0] && !dbcs::is_lead(static_cast<unsigned char>(dir[0])) && dir[1] == ':';
      int d = drive ? (dir[0] & ~0x20) - 'A' : dos::get_drive();
      if (dos::drive_is_host_root(d)) {
        skipped(filename, OUTSIDE);
        return 0;
      }
      dlen = drive ? 2 : 0;
    }
  }
  size_t nlen = std::strlen(name);
  if (dlen + nlen > NAMESIZE - 1) {
    static char whole[2 * NAMESIZE];
    std::memcpy(whole, dir, dlen);
    std::memcpy(whole + dlen, name, nlen + 1);
    error(10, whole);
  }
  std::memcpy(pathname, dir, dlen);
  std::memcpy(pathname + dlen, name, nlen + 1);
  return 1;
}

}  // namespace

// Prepares the output path name: makes every missing directory on it
// (after the query "'<dir>' : Make directory? [Y/N] " on the standard error
// stream, unless switch m is on; one "Y" covers the rest of this path) and
// deals with a file already there.  Returns 0 to skip the member: the
// answer "N", or a read-only file whose attributes differ from the member's
// ("'<name>' Read only!"), or a link on the way to a directory to be made
// or in its place (a "Skipped" note; also one swapped in for a directory
// while the run goes on).  Does not return when a directory cannot be made
// or a component is a file (error 23 with it).
//
// The path was resolved once for the member (dest): when every directory
// on it is there, nothing is looked up again.  An existing file is to get
// the attributes "archive only" before it is overwritten; the restore sets
// the member's own through the file's handle anyway, so this is done here
// only where it matters before: a read-only file (which could not be
// opened for writing otherwise).  A member skipped for its method sets them
// itself (extract).
int tstdir(char* name) {
  dos::FindData ff;
  char* p = name;
  if (p[0] && !dbcs::is_lead(static_cast<unsigned char>(p[0])) && p[1] == ':') p += 2;
  if (*p == '\\') ++p;
  unsigned ans = flg_m ? 'Y' : 'N';
  char* q;
  const bool walk = !dest.quick();  // a directory of the path may be missing
  while (walk && (q = j_strchr(p, '\\')) != nullptr) {
    *q = 0;
    if (dos::findfirst(name, FINDALL, &ff) != 0) {
      if (ans == 'N') {
        dos::std_printf(2, "'%s' : %s", name, errmes[22]);
        ans = getyn();
        if (ans == 'N') {
          *q = '\\';
          return 0;
        }
      }
      int e = dos::mkdir(name);
      if (e == dos::E_SPECIAL) {  // a link on the way or in its place: nothing is made through it
        *q = '\\';
        refused(name, INTHEWAY);
        return 0;
      }
      if (e != 0) error(23, name);
    } else if (!(ff.attrib & dos::FA_DIREC)) {
      // A file where the directory goes ends the run; a link there (to a
      // file), which the layer refuses to make a directory over, is in the
      // way of this member only.
      if (dos::mkdir(name) == dos::E_SPECIAL) {
        *q = '\\';
        refused(name, INTHEWAY);
        return 0;
      }
      error(23, name);
    }
    *q = '\\';
    p = q + 1;
  }
  if (walk) dest.resolve(name);
  if (!dest.exists() || !dest.read_only()) return 1;
  if (static_cast<int16_t>(static_cast<signed char>(dest.attr())) != static_cast<int16_t>(Hdr1.Attr)) {
    dos::std_printf(2, "'%s' %s\n", name, errmes[25]);
    return 0;
  }
  setfattr(name, ARCONLY);
  dest.resolve(name);
  return 1;
}

// Waits for a Y or N key (a to z count as upper case; every other byte,
// each byte of an extended key alone, is passed over), echoes it with a line
// end on the standard error stream and returns it.  Ctrl-Break, or input
// that runs out, ends the run through the Ctrl-Break handler.
unsigned getyn() {
  int c;
  do {
    c = dos::con_getch();
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  } while (c != 'Y' && c != 'N');
  dos::std_printf(2, "%c\n", c);
  return static_cast<unsigned>(c);
}

namespace {

// Restores the current member, whose data lie from `data` to `end` (its
// PacSiz bytes, cut at the archive's end), with method m (the index of
// tstID) into pathname, prepared by tstdir: opens the file, decodes or
// copies, flushes, stamps, closes, sets the attributes and compares the CRC.
// A file the host layer refuses to create for a link or special file in
// the way is skipped with a note.
void restore(int m, int64_t end) {
  outfname = pathname;
  int err = 0;
  file3 = dest.create(&err);
  if (!file3) {
    if (err != dos::E_SPECIAL) error(12, pathname);
    refused(pathname, INTHEWAY);
    return;
  }
  unsigned info = 0;
  if (dos::ioctl_info(file3->handle, &info) != 0 ||
      (info & (dos::DEV_CHAR | dos::DEV_CONOUT)) != (dos::DEV_CHAR | dos::DEV_CONOUT))
    dos::ssetbuf(file3, buf3, BUFSIZE);
  outfile = file3;
  infile = file1;
  textsize = static_cast<int32_t>(Hdr1.OrgSiz);
  crc = 0;
  switch (m) {
    case 3:
      dos::slimit(file1, end + LH1_AHEAD);
      Decode();
      break;
    case 1:
      dos::slimit(file1, end);
      DecodeOld();
      break;
    default: copyfile(infile, outfile, Hdr1.OrgSiz); break;
  }
  bool damaged = dos::soverrun(file1);  // the packed data ran out first
  dos::slimit(file1, -1);
  if (dos::sflush(file3) != 0) error(14, outfname);
  dos::set_ftime(file3->handle, static_cast<uint16_t>(Hdr1.Ftime.u & 0xFFFF),
                 static_cast<uint16_t>(Hdr1.Ftime.u >> 16));
  // The attributes through the handle, as setfattr would set them by name
  // once the file is closed, without finding the file again.
  (void)dos::set_fattr(file3->handle, Hdr1.Attr);
  dos::Stream* s = file3;
  file3 = nullptr;
  if (dos::sclose(s) != 0) {
    // The data may not have reached the disk: the file is not kept (read-only
    // no more, which would keep it from being deleted).
    setfattr(pathname, ARCONLY);
    dos::unlink(pathname);
    error(14, outfname);
  }
  int n = Hdr1.Fname[0];
  if (Hdr1.HeadSiz - n == CRCOFS) {
    uint16_t stored = static_cast<uint16_t>(Hdr1.Fname[1 + n] | Hdr1.Fname[2 + n] << 8);
    damaged = damaged || stored != crc;
  }
  if (damaged) {
    errorlevel = 1;
    dos::std_printf(1, "CRC err\n");
  }
}

}  // namespace

// Restores the members of the archive named by arcname that the patterns
// match.  The meter's 100 per cent is the sum of all members' sizes; its
// count starts at 0.  Each member's data is found by the absolute position
// worked out from its header, whatever the decoder read ahead.  A member
// with an unknown method is skipped with a "Skipped" line; a CRC that
// differs from the stored one, or packed data that ends before the member
// is complete, gives "CRC err" and errorlevel 1, and the file stays.  A
// member whose path names the archive itself is skipped before anything
// is done to that path.  Fatal conditions end the run through error().
void extract() {
  list();
  expsize = 0;
  mbar(0);
  // The archive stream keeps the 4096-byte buffer it was opened with: the
  // first-header search has already read through it.
  openarc1();
  // The decoders read no further than the file's end, whatever a header
  // claims (a 27-byte archive that says 4 GiB would decode fill bytes).
  int64_t arcend = MAXARCPOS;
  if (dos::file_size(file1->handle, &arcend) != 0) arcend = MAXARCPOS;
  char* base;
  while ((base = gethdr(file1, &Hdr1)) != nullptr) {
    if (!matchpat(filename)) {
      if (dos::sseek(file1, Hdr1.PacSiz, dos::SEEK_FROM_CUR) != 0) break;
      continue;
    }
    int64_t pos = dos::stell(file1);
    int64_t next = pos + Hdr1.PacSiz;
    if (pos < 0) error(13, infname);
    // No real archive puts a member's data past 4 GiB: the header is damaged.
    if (next > MAXARCPOS) error(BADHEAD, infname);
    arcpos0 = static_cast<int32_t>(static_cast<uint32_t>(next));
    if (mkpath(base)) {
      dest.resolve(pathname);
      if (dest.is_open_at(file1->handle)) {
        refused(pathname, ITSELF);
      } else if (tstdir(pathname)) {
        int m = tstID(Hdr1.HeadID);
        if (m < 0) {
          if (dest.exists()) setfattr(pathname, ARCONLY);  // as prepared for a restore
          skipped(pathname, "Unknown method");
        } else {
          restore(m, std::min(next, arcend));
        }
      }
    }
    if (dos::sseek(file1, static_cast<uint32_t>(arcpos0), dos::SEEK_FROM_START) != 0)
      error(13, infname);
  }
  dos::Stream* s = file1;
  file1 = nullptr;
  dos::sclose(s);
}

}  // namespace expak
