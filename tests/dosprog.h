// SPDX-License-Identifier: MIT
// Small real-mode DOS programs for the tests that run DOS executables in the
// DOS emulator, assembled by hand: each instruction's bytes with its meaning.
// Every program ends through INT 21h AH=4Ch, whose AL is the exit status.
#pragma once

#include <cstdint>
#include <string>

namespace dosprog {

// Little-endian 16-bit word.
inline std::string w16(unsigned v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

// A .COM program that only ends with `status`.
inline std::string exit_com(int status) {
  return std::string("\xB8", 1) + static_cast<char>(status) + "\x4C"  // mov ax, 4C00h + status
         "\xCD\x21";                                                  // int 21h: end the program
}

// The code that creates the file `name` in the current directory, writes
// `text` into it and ends with `status` (255 when the file cannot be
// made), for a program whose code starts at offset `org` of DS's segment
// (0x100 in a .COM; 0 in an .EXE, whose first instructions make DS = CS).
inline std::string write_code(unsigned org, const std::string& name, const std::string& text, int status) {
  const unsigned code = 0x27;  // the bytes of code below; the data follows
  unsigned at_name = org + code, at_text = at_name + static_cast<unsigned>(name.size()) + 1;
  std::string s;
  s += "\x0E";                                        // +00 push cs
  s += "\x1F";                                        // +01 pop ds: DS = CS
  s += "\xBA" + w16(at_name);                         // +02 mov dx, name (ASCIZ)
  s += std::string("\x31\xC9");                       // +05 xor cx, cx: normal attributes
  s += "\xB4\x3C";                                    // +07 mov ah, 3Ch: create a file
  s += "\xCD\x21";                                    // +09 int 21h: AX = handle
  s += "\x72\x15";                                    // +0B jc +15h: to "fail" at +22
  s += "\x89\xC3";                                    // +0D mov bx, ax: the handle
  s += "\xB4\x40";                                    // +0F mov ah, 40h: write
  s += "\xB9" + w16(static_cast<unsigned>(text.size()));  // +11 mov cx, length
  s += "\xBA" + w16(at_text);                         // +14 mov dx, text
  s += "\xCD\x21";                                    // +17 int 21h
  s += "\xB4\x3E";                                    // +19 mov ah, 3Eh: close
  s += "\xCD\x21";                                    // +1B int 21h
  s += std::string("\xB8", 1) + static_cast<char>(status) + "\x4C";  // +1D mov ax, 4C00h + status
  s += "\xCD\x21";                                    // +20 int 21h: end
  s += "\xB8\xFF\x4C";                                // +22 fail: mov ax, 4CFFh
  s += "\xCD\x21";                                    // +25 int 21h: end with 255
  s += name + std::string(1, '\0') + text;            // +27 the data
  return s;
}

// That program as a .COM.
inline std::string write_com(const std::string& name, const std::string& text, int status) {
  return write_code(0x100, name, text, status);
}

// That program as an .EXE: an MZ header of two paragraphs, no relocations,
// the code at the start of the load image, the stack behind it.
inline std::string write_exe(const std::string& name, const std::string& text, int status) {
  std::string image = write_code(0, name, text, status);
  unsigned size = 32 + static_cast<unsigned>(image.size());  // below 512: one page
  std::string h = "MZ";   // 00 signature
  h += w16(size % 512);   // 02 bytes in the last page
  h += w16(1);            // 04 pages in the file
  h += w16(0);            // 06 relocations
  h += w16(2);            // 08 header size in paragraphs: 32 bytes
  h += w16(0x40);         // 0A minimum memory beyond the image: 1 KiB
  h += w16(0xFFFF);       // 0C maximum memory beyond the image
  h += w16(0);            // 0E SS, relative to the image
  h += w16(0x3FE);        // 10 SP: in the memory beyond the image
  h += w16(0);            // 12 checksum (not checked)
  h += w16(0);            // 14 IP
  h += w16(0);            // 16 CS, relative to the image
  h += w16(0x1C);         // 18 the (empty) relocation table
  h += w16(0);            // 1A overlay number
  h += std::string(4, '\0');  // 1C up to the two paragraphs
  return h + image;
}

// A .COM that writes its command tail (the PSP's bytes from 81h, as many as
// the count at 80h says) into TAIL.TXT in the current directory and ends
// with the tail's length as its status.
inline std::string tail_com() {
  std::string s;
  s += "\xBA" + w16(0x123);                // 100 mov dx, "TAIL.TXT" at 123h
  s += "\x31\xC9";                          // 103 xor cx, cx: normal attributes
  s += "\xB4\x3C";                          // 105 mov ah, 3Ch: create a file
  s += "\xCD\x21";                          // 107 int 21h: AX = handle
  s += "\x89\xC3";                          // 109 mov bx, ax
  s += std::string("\x8A\x0E\x80\x00", 4);  // 10B mov cl, [80h]: the tail's length
  s += "\x30\xED";                          // 10F xor ch, ch
  s += std::string("\xBA\x81\x00", 3);      // 111 mov dx, 81h: the tail
  s += "\xB4\x40";                          // 114 mov ah, 40h: write
  s += "\xCD\x21";                          // 116 int 21h
  s += "\xB4\x3E";                          // 118 mov ah, 3Eh: close
  s += "\xCD\x21";                          // 11A int 21h
  s += std::string("\xA0\x80\x00", 3);      // 11C mov al, [80h]: the status
  s += "\xB4\x4C";                          // 11F mov ah, 4Ch
  s += "\xCD\x21";                          // 121 int 21h: end
  s += std::string("TAIL.TXT\0", 9);        // 123 the file name
  return s;
}

}  // namespace dosprog
