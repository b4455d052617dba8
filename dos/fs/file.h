// SPDX-License-Identifier: MIT
// File handles and buffered streams over them.
//
// Handles are DOS handles (0, 1, 2 the standard ones).  Streams are buffered
// over a handle with a buffer the caller may supply; the layout of Stream is
// public so that a decoder can store bytes straight into the buffer and the
// output stage can see the buffer's start, put position and capacity.
//
// Stream contract:
//  - read modes ("rb", "rt"): bytes ptr..rend are buffered input; sgetc takes
//    one from there and calls sfilbuf only when the buffer is empty.  "rt"
//    turns CR LF into LF and stops at Ctrl-Z (0x1A), as DOS text mode does.
//  - write mode ("wb"): ptr..wend is free room.  A fresh stream has no room
//    (wend == ptr == base) so its first byte goes through sflsbuf, as does the
//    byte that meets a full buffer; sflsbuf writes base..ptr to the handle,
//    empties the buffer and stores the byte as the first of the new buffer.
//  - offsets are 64-bit underneath; a position a 32-bit DOS field cannot hold
//    (4 GiB and beyond) is refused with E_RANGE, never wrapped.
//  - positions of an "rt" stream are not kept (text translation changes the
//    byte count); sseek on one only goes back to the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace dos {

// ---- handles (INT 21h 3Ch-42h, 44h, 57h) ----
enum OpenMode { O_READ = 0, O_WRITE = 1, O_RDWR = 2 };
int open(const char* dospath, int mode, int* handle);
int creat(const char* dospath, unsigned attr, int* handle);  // create or truncate
int close(int handle);
int read(int handle, void* buf, unsigned n, unsigned* got);
int write(int handle, const void* buf, unsigned n, unsigned* put);  // short write: E_DISKFULL
enum Whence { SEEK_FROM_START = 0, SEEK_FROM_CUR = 1, SEEK_FROM_END = 2 };
int lseek(int handle, int64_t off, int whence, int64_t* newpos);

// Whether `dospath` names the very file open at `handle` (the same host
// file, device and inode, reached by any name or link).  A host-layer
// extension: a program checks with it that it never opens its own input
// for writing.
bool same_file(int handle, const char* dospath);

// The size in bytes of the file open at `handle`, without moving it (a
// host-layer extension: DOS would seek to the end and back).
int file_size(int handle, int64_t* size);

// IOCTL 4400h device information.
constexpr unsigned DEV_CHAR = 0x80, DEV_CONIN = 0x01, DEV_CONOUT = 0x02, DEV_NUL = 0x04;
int ioctl_info(int handle, unsigned* info);

// INT 21h 5700h/5701h: DOS packed time and date of an open file.
int get_ftime(int handle, uint16_t* time, uint16_t* date);
int set_ftime(int handle, uint16_t time, uint16_t date);

// The DOS attributes of the file open at `handle`, set as setattr sets them
// by name, through the handle (an extension: a program that has just
// written a file gives it its attributes without finding it again).
// FA_DIREC or FA_LABEL in attr, a device or anything but a regular file with
// no other hard link: E_ACCESS, nothing changed.
int set_fattr(int handle, unsigned attr);

// Copies n bytes from handle `in` to handle `out`, each from its current
// position, through `buf` (room for n bytes), where the caller finds them
// afterwards.  Both positions end n bytes on.  Returns E_OK; or E_READ
// (*side = 0) when the source holds fewer than n bytes or cannot be read,
// nothing written then; or the write's error (*side = 1), E_DISKFULL for a
// short write.  (Writing from a mapping of the source, one copy fewer, was
// slower: mapping and unmapping cost more than the copy, and the bytes are
// read again for the CRC anyway, from a buffer the cache still holds.)
int copy(int in, int out, unsigned n, unsigned char* buf, int* side);

// ---- streams ----
constexpr int S_EOF = -1;

struct Stream {
  unsigned char* ptr = nullptr;   // next byte to get or to put
  unsigned char* rend = nullptr;  // read: end of buffered input
  unsigned char* wend = nullptr;  // write: end of the room for puts
  unsigned char* base = nullptr;  // buffer start
  int bsize = 0;                  // buffer capacity
  int handle = -1;
  unsigned flags = 0;             // implementation flags (mode, eof, error, own buffer)
  int error = 0;                  // DOS error code of the last failure, 0 for none
  int64_t hpos = 0;               // handle position that matches `base`

  // Host-layer bookkeeping, not part of the DOS view.
  int pending = -1;                    // text mode: the byte read after a CR
  const unsigned char* mem = nullptr;  // memory read stream: its bytes
  size_t memlen = 0, mempos = 0;
  std::string* sink = nullptr;         // sink write stream: where full buffers go
  std::function<size_t(void*, size_t)> source;  // reader stream: where its bytes come from
  unsigned char* own = nullptr;        // a buffer the layer allocated
  // Disk files move through the host in larger blocks than the DOS buffer:
  // full buffers are gathered here before one write, and reads fill it
  // ahead.  The DOS view (buffer, positions, errors) is unchanged by it.
  // The handle's own position is kept here too (hend, where the host file
  // stands: a read block's end, a write block's start), so that seeks within
  // the read block, and the position queries of aligning and re-attaching,
  // need no host call; reads and seeks on the handle itself see the block.
  unsigned char* hbuf = nullptr;
  size_t hcap = 0, hlen = 0, hoff = 0;  // capacity, bytes held, read offset
  int64_t hend = 0;                     // the host file's position
  // The read limit of slimit: -1 for none.  `past` counts the bytes asked
  // for beyond the end of the file while a limit is set (each counts as a
  // position), `lend` is the real end of the buffered input while rend is
  // cut at the limit, `overrun` is set once a byte at or beyond the limit
  // was asked for.
  int64_t limit = -1;
  int64_t past = 0;
  unsigned char* lend = nullptr;
  bool overrun = false;
  // What the layer knows of a disk file without asking the host again: its
  // device and inode (from the fstat that found it a regular file), and the
  // mode of a file it has just made or truncated itself (-1: not known).
  bool id_known = false;
  uint64_t id_dev = 0, id_ino = 0;
  int mode = -1;
};

// Opens `dospath` with mode "rb", "wb" or "rt".  nullptr and *err set to the
// DOS code on failure (E_ACCESS for access denied).
Stream* sopen(const char* dospath, const char* mode, int* err);
// Puts `buf` (size bytes, full buffering) in place of the stream's own
// buffer; only before the first read or write.
int ssetbuf(Stream* s, void* buf, int size);
int sclose(Stream* s);  // flushes; returns 0 or the DOS error of the flush/close

int sfilbuf(Stream* s);         // refill: the next byte or S_EOF
int sflsbuf(int c, Stream* s);  // buffer-full operation: c, or S_EOF on failure (s->error set)

inline int sgetc(Stream* s) { return s->ptr < s->rend ? *s->ptr++ : sfilbuf(s); }
inline int sputc(int c, Stream* s) {
  return s->ptr < s->wend ? (*s->ptr++ = static_cast<unsigned char>(c)) : sflsbuf(c, s);
}

size_t sread(void* buf, size_t n, Stream* s);
size_t swrite(const void* buf, size_t n, Stream* s);
char* sgets(char* buf, int n, Stream* s);  // as fgets
int sflush(Stream* s);                     // 0 or DOS error
int sseek(Stream* s, int64_t off, int whence);  // 0 or DOS error
int64_t stell(Stream* s);                  // -1 when it does not fit 32 bits (s->error = E_RANGE)
int sfileno(const Stream* s);
bool seof(const Stream* s);
bool serror(const Stream* s);

// Direct access past the buffer: salign moves the handle to the stream's
// logical position (read: drops read-ahead; write: writes what is pending);
// sreattach drops whatever the buffer holds and takes the handle's position.
int salign(Stream* s);
int sreattach(Stream* s);

// A read limit: from here on a read stream delivers no byte at or beyond
// the absolute position `limit` (-1 lifts the limit).  Asking for one
// reads as the end of the file and sets the stream's overrun flag
// (soverrun), which stays until the next slimit; a byte asked for past the
// real end of the file counts as a position too, so reading on at the end
// also reaches the limit.  The bytes the buffer holds beyond the limit stay
// there, hidden, and come back when the limit is lifted.  This bounds what
// a decoder can take for one archive member to that member's data.
int slimit(Stream* s, int64_t limit);
inline bool soverrun(const Stream* s) { return s->overrun; }

// Streams without a file, for tests and fuzzing: a read stream over `n`
// bytes at `data` (not copied; it must outlive the stream), and a write
// stream whose full buffers are appended to *out (discarded when out is
// nullptr).  salign/sreattach work on both; sclose frees them.
Stream* sopen_memory(const void* data, size_t n);
Stream* sopen_sink(std::string* out);
// A read stream whose bytes come from `source`, which puts up to n bytes at
// its first argument and returns how many (0 at the end): for a tool that
// reads a file in pieces of its own and hands some of them to a decoder.
// It has no position to seek to; sclose frees it.
Stream* sopen_reader(std::function<size_t(void*, size_t)> source);

}  // namespace dos
