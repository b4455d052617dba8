// SPDX-License-Identifier: MIT
// The extractor's driver: command line, archive headers, member extraction,
// progress meter, error reporting and file-name patterns, and the shared
// extraction state they work on.  One instance of everything, for the run.
#pragma once

#include <cstdint>

#include "dos/fs/file.h"

namespace expak {

constexpr int NAMESIZE = 80;  // name and path areas: 79 bytes and the terminator
constexpr int MAXPAT = 64;    // pattern table capacity
constexpr int BUFSIZE = 4096; // stream buffers

// ---- archive format ----
struct ftime_bits {
  unsigned ft_tsec : 5;   // seconds / 2
  unsigned ft_min : 6;
  unsigned ft_hour : 5;
  unsigned ft_day : 5;
  unsigned ft_month : 4;
  unsigned ft_year : 7;   // years since 1980
};
union stamp {
  ftime_bits s;
  uint32_t u;
};

#pragma pack(push, 1)
struct LzHead {
  uint8_t HeadSiz;     // header bytes after offset 1; 0 ends the archive
  uint8_t HeadChk;     // sum of the HeadSiz bytes from offset 2, mod 256
  char HeadID[5];      // method
  uint32_t PacSiz;     // packed data bytes after the header
  uint32_t OrgSiz;     // restored length
  stamp Ftime;         // DOS time (low 16 bits) and date (high 16 bits)
  uint16_t Attr;       // DOS attributes
  uint8_t Fname[80];   // name length, name, CRC word
};
#pragma pack(pop)
static_assert(sizeof(LzHead) == 101, "LzHead must be packed");

extern const char IDpat[4][6];  // "-lz4-", "-lz5-", "-lh0-", "-lh1-"

// ---- shared extraction state ----
extern LzHead Hdr1;
extern char filename[NAMESIZE];
extern char pathname[NAMESIZE];
extern char arcname[NAMESIZE];
extern const char* infname;
extern const char* outfname;
extern dos::Stream* file1;    // the archive while it is walked
extern dos::Stream* file3;    // the member file while it is written
extern dos::Stream* infile;   // decoders' input
extern dos::Stream* outfile;  // decoders' output
extern int32_t textsize;
extern uint16_t crc;
extern int32_t expsize;
extern uint32_t total;
extern int32_t arcpos0;
extern unsigned char buf2[BUFSIZE];
extern unsigned char buf3[BUFSIZE];
extern int16_t errorlevel;

// ---- switches and run settings ----
extern uint8_t flg_r, flg_p, flg_x, flg_m, flg_a, flg_c, flg_n, flg_t, flg_v, flg_w;
extern const char* pager;
extern const char* wdir;
extern const char* keyword;
extern unsigned char swchar;
extern int16_t cbrk;
extern char* basedir;

// ---- patterns ----
extern int16_t patno;
extern char* patpath[MAXPAT];
extern char patfile[MAXPAT][12];
extern int16_t patcnt[MAXPAT];
extern char patnul[4];

// ---- progress meter ----
extern int16_t dx, dy, fg, bg, mx, my, mlen, mxs;

// ---- error reporting ----
[[noreturn]] void error(int errcode, const char* p = nullptr);
void message(const char* p, const char* q = nullptr);
dos::Stream* e_fopen(const char* fname, const char* mode, int errID);
extern const char* const errmes[26];
constexpr int BADHEAD = 26;   // a header whose data lies beyond what 32-bit positions reach
constexpr int HALFCHAR = 27;  // an argument that ends in a lone double-byte lead byte

// ---- archive headers ----
void openarc1();
char* gethdr(dos::Stream* arc, LzHead* h);
uint8_t mksum(const LzHead* h);
int tstID(const char* h);
void list();

// ---- patterns ----
void extfn(char* p, char* pb);
void packfn(char* p, const char* q);
char* backpath(char* p);
int matchpat(const char* p);
void tstpat();
void addpat(char* arg);  // registers one pattern (the argument is cut to its directory part)

// ---- member extraction ----
void extract();
int tstdir(char* name);
unsigned getyn();

// ---- meter ----
void initmeter(int16_t x, int16_t y, int16_t fore, int16_t back);
void mbar(uint32_t nbytes);
void Hline(int16_t x1, int16_t x2, int16_t y, uint8_t color);
void DrawPnt(uint8_t page, int16_t x, int16_t y, uint8_t color);

// ---- command line and run ----
int main(int argc, char** argv);
void readargs(int argc, char** argv);  // archive name, base directory, patterns, switches
void getsw(char* p);
void usage();
void executecmd();
void userbreak();
void recovercbrk();

}  // namespace expak
