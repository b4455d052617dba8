// SPDX-License-Identifier: MIT
// The extractor's shared state: one instance of each, for the whole run.
#include "expak/expak.h"

namespace expak {

LzHead Hdr1;
char filename[NAMESIZE];
char pathname[NAMESIZE];
char arcname[NAMESIZE];
const char* infname;
const char* outfname;
dos::Stream* file1;
dos::Stream* file3;
dos::Stream* infile;
dos::Stream* outfile;
int32_t textsize;
uint16_t crc;
int32_t expsize;
uint32_t total;
int32_t arcpos0;
unsigned char buf2[BUFSIZE];
unsigned char buf3[BUFSIZE];
int16_t errorlevel;

uint8_t flg_r, flg_p, flg_x, flg_m, flg_a, flg_c, flg_n, flg_t, flg_v, flg_w;
const char* pager;
const char* wdir;
const char* keyword;
unsigned char swchar = '/';
int16_t cbrk;
char* basedir;

// Stays -1 until main has taken the archive name, then counts registered patterns from 0; still -1
// after the arguments means error 3.
int16_t patno = -1;
char* patpath[MAXPAT];
char patfile[MAXPAT][12];
int16_t patcnt[MAXPAT];
// Must be writable: extfn cuts it in place to an empty directory part, which patpath then points
// to.
char patnul[4] = "*.*";

// mxs is the next bar column to draw; repainting earlier ones would erase them when fg has bit 7
// set.
int16_t dx, dy, fg, bg, mx, my, mlen = 103, mxs;

}  // namespace expak
