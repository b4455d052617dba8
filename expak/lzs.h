// SPDX-License-Identifier: MIT
// The -lh1- and -lz5- decoders, the ring buffer, the CRC-16 and the output
// stage, and the copy of stored members.
//
// Output stage: a decoder stores each byte straight into the output stream's
// 4096-byte buffer while it has room (putout); the byte that meets a full
// buffer, or the stream's very first byte, goes to crcputc, which takes the
// CRC-16 over the full buffer, redraws the meter and writes the buffer.
// crcend takes the CRC over what is left at the member's end.  The CRC is
// never taken per byte.
#pragma once

#include <cstdint>

#include "dos/fs/file.h"

namespace expak {

constexpr int RING_SIZE = 4096;
constexpr int RING_MASK = RING_SIZE - 1;
constexpr int OUTBUF_SIZE = 4096;

extern unsigned char text_buf[RING_SIZE];
extern uint16_t crctbl[256];

// Non-empty blocks that crcsub has taken so far in the run; each one is one
// redraw of the meter.  Read by the tests and the benchmarks.
extern uint32_t crcblocks;

// Root tables the -lh1- decoder has built so far in the run (it builds one
// only where it pays: not for small members).  Read by the tests.
extern uint32_t lh1tables;

void InitBuf();
void Decode();     // -lh1-
void DecodeOld();  // -lz5-

void mkcrc();
// Adds n bytes at p to the CRC c and returns it (after mkcrc).
uint16_t crcrun(unsigned c, const unsigned char* p, size_t n);
uint16_t crcsub(const unsigned char* data, unsigned len);
uint16_t crcbuf(dos::Stream* s);
int crcputc(int c, dos::Stream* s);
void crcend();
uint16_t getcrc(unsigned len);
void copyfile(dos::Stream* in, dos::Stream* out, uint32_t size);

// Emits one decoded byte through the output stage (the decoders' fast path).
inline void putout(int c, dos::Stream* s) {
  if (s->ptr < s->wend) *s->ptr++ = static_cast<unsigned char>(c);
  else crcputc(c, s);
}

}  // namespace expak
