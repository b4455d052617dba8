// SPDX-License-Identifier: MIT
// File-name patterns: registration, matching and the unmatched report, and
// the double-byte-aware string functions under them, on arbitrary names.
//
// Input: a flag byte (bit 0: switch "p"), then lines separated by '\n'.
// Lines up to the first empty one are command-line patterns (more than 64
// exercise the overflow note); the lines after it are stored member names.
// Each pattern goes through j_strupr and slash2yen as the command line takes
// it, then addpat; each name is cut to 79 bytes as gethdr leaves it and
// matched.  Every string lives in a buffer of exactly its size, so a read or
// write past a terminator is seen.
//
// Checked: extfn's fixed form is 11 bytes and a NUL and the cut path is a
// prefix of the original; packfn's text fits 13 bytes; backpath returns the
// new terminator; j_strchr and j_strrchr return characters of the string;
// j_strcmp is antisymmetric in sign and 0 exactly for equal strings; a
// pattern of "*.*" matches every name that has no directory; matchpat counts
// at most one match per pattern and name; tstpat either reports or ends with
// error 11 exactly when nothing matched.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "expak/expak.h"
#include "expak/util.h"
#include "fuzz/check.h"
#include "fuzz/seam.h"

using namespace expak;

namespace {

std::unique_ptr<char[]> exact(const std::string& s) {
  std::unique_ptr<char[]> p(new char[s.size() + 1]);
  std::memcpy(p.get(), s.data(), s.size());
  p[s.size()] = 0;
  return p;
}

int sign(int v) { return (v > 0) - (v < 0); }

void check_strings(const std::string& a, const std::string& b) {
  auto pa = exact(a), pb = exact(b);
  size_t la = std::strlen(pa.get());
  for (unsigned c : {0x5Cu, 0x3Au, 0x2Eu, 0u}) {
    char* hit = j_strchr(pa.get(), c);
    if (hit) FUZZ_CHECK(hit >= pa.get() && hit <= pa.get() + la && static_cast<unsigned char>(*hit) == c);
    if (c) {
      char* last = j_strrchr(pa.get(), c);
      FUZZ_CHECK((hit == nullptr) == (last == nullptr));
      if (last) FUZZ_CHECK(last >= hit && last < pa.get() + la && static_cast<unsigned char>(*last) == c);
    }
  }
  int ab = j_strcmp(pa.get(), pb.get()), ba = j_strcmp(pb.get(), pa.get());
  FUZZ_CHECK(sign(ab) == -sign(ba));
  FUZZ_CHECK((ab == 0) == (std::strcmp(pa.get(), pb.get()) == 0));

  auto up = exact(a);
  j_strupr(up.get());
  FUZZ_CHECK(std::strlen(up.get()) == la);
  slash2yen(up.get());
  FUZZ_CHECK(std::strchr(up.get(), '/') == nullptr);

  auto cut = exact(a);
  char fix[12];
  std::memset(fix, 0x55, sizeof fix);
  extfn(cut.get(), fix);
  FUZZ_CHECK(fix[11] == 0 && std::strlen(fix) <= 11);
  FUZZ_CHECK(std::strncmp(cut.get(), pa.get(), std::strlen(cut.get())) == 0);
  char dotted[13];
  std::memset(dotted, 0x55, sizeof dotted);
  if (std::strlen(fix) == 11) {
    packfn(dotted, fix);
    FUZZ_CHECK(std::memchr(dotted, 0, sizeof dotted) != nullptr);
  }
  auto back = exact(a);
  char* end = backpath(back.get());
  FUZZ_CHECK(*end == 0 && end == back.get() + std::strlen(back.get()));
  FUZZ_CHECK(std::strcmp(back.get(), cut.get()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 14) return 0;
  std::vector<std::string> lines = fuzzcheck::split_lines(data + 1, size - 1);
  std::vector<std::string> pats, names;
  bool in_names = false;
  for (const std::string& l : lines) {
    if (!in_names && l.empty()) {
      in_names = true;
      continue;
    }
    std::string s = l.substr(0, std::strlen(l.c_str()));  // a NUL ends the argument
    (in_names ? names : pats).push_back(s);
  }
  if (pats.size() > 80 || names.size() > 200) return 0;

  for (size_t i = 0; i + 1 < lines.size() && i < 8; ++i) check_strings(lines[i], lines[i + 1]);

  // A fresh table, as at the start of a run just after the archive name.
  flg_p = data[0] & 1;
  patno = 0;
  std::memset(patcnt, 0, sizeof patcnt);
  std::vector<std::unique_ptr<char[]>> args;  // the table points into these
  for (const std::string& p : pats) {
    args.push_back(exact(p));
    char* a = args.back().get();
    j_strupr(a);
    slash2yen(a);
    addpat(a);
  }
  char nul[4] = "*.*";
  if (patno == 0) addpat(nul);
  FUZZ_CHECK(patno >= 1 && patno <= MAXPAT);

  std::vector<int16_t> before(patcnt, patcnt + patno);
  long matched = 0;
  for (const std::string& n : names) {
    auto name = exact(n.substr(0, NAMESIZE - 1));
    int r = matchpat(name.get());
    FUZZ_CHECK(r == 0 || r == -1);
    int grew = 0;
    for (int i = 0; i < patno; ++i) {
      FUZZ_CHECK(patcnt[i] - before[i] == 0 || patcnt[i] - before[i] == 1);
      grew += patcnt[i] - before[i];
      before[i] = patcnt[i];
    }
    FUZZ_CHECK((grew > 0) == (r == -1));
    matched += grew;
    // "*.*" without a directory matches every name stored without one.
    if (patno == 1 && pats.empty() && !j_strchr(name.get(), '\\') && !j_strchr(name.get(), ':'))
      FUZZ_CHECK(r == -1);
  }

  int16_t level = errorlevel;
  int code = 0;
  fuzzseam::Outcome o = fuzzseam::guarded([] { tstpat(); }, &code);
  if (matched == 0) FUZZ_CHECK(o == fuzzseam::ERROR && code == 11);
  else FUZZ_CHECK(o == fuzzseam::RETURNED);
  errorlevel = level;
  patno = -1;
  return 0;
}
