// Bit input and the adaptive Huffman model of the -lh1- method.
#pragma once

#include <cstdint>

namespace expak {

constexpr int THRESHOLD = 2;                    // a match is at least 3 bytes
constexpr int F = 60;                           // longest match
constexpr int N_CHAR = 256 - THRESHOLD + F;     // 314 symbols
constexpr int T = N_CHAR * 2 - 1;               // 627 tree nodes; a value >= T marks a leaf
constexpr int ROOT = T - 1;                     // 626
constexpr unsigned FREQ_LIMIT = 0x8000;         // root weight that triggers the halving

extern uint16_t freq[T + 1];       // weights, sorted; freq[T] = 0xFFFF sentinel
extern uint16_t son[T];            // first child, or T + symbol for a leaf
extern uint16_t prnt[T + N_CHAR];  // parents; prnt[T + s] = leaf of s
extern uint16_t iobuf;             // pending bits, left-aligned
extern uint8_t iolen;              // number of pending bits
extern const uint8_t d_code[256];  // upper 6 bits of a position, by its leading byte
extern const uint8_t d_len[256];   // length of that code

void StartModel();
int DecodeChar();
int DecodePosition();
int GetByte();
unsigned GetNBits(int n);
void GetBufFill();
void update(int s);
void reconst();

}  // namespace expak
