// SPDX-License-Identifier: MIT
// The keyboard: DOS console input (INT 21h 01h, 08h, 0Bh) and the BIOS
// keyboard (INT 16h 00h, 01h), read from standard input as on DOS.
//
// Bytes from standard input are decoded into keys:
//  - UTF-8: one key per character, the code page 437 byte where the
//    character has one, else the extended key 0, FFh (K_OTHER), which no
//    question takes for Y or N and the path editor ignores; a byte that is
//    not part of valid UTF-8 is a key as it stands;
//  - the escape sequences of xterm, VTE terminals, rxvt, tmux/screen and
//    the Linux console, in their CSI (ESC [) and SS3 (ESC O) forms, with
//    their Shift, Alt and Ctrl forms, as the PC's extended keys; a sequence
//    this layer does not know (a cursor report, a focus event) is dropped,
//    and so is one that runs past MAX_SEQ bytes without its final byte (the
//    rest of it as it comes, up to and with its final byte), so that no
//    input, however long, is left undecoded;
//  - Esc and a character (Alt or Meta with the key) as the PC's Alt key:
//    0, then the scan code (Alt+Y 15h, Alt+1 78h);
//  - an Esc that no byte follows within ESC_WAIT_MS is the Esc key.
//
// From a terminal (terminal.h holds it raw for the run): Ctrl-C arrives as
// the byte 3, which DOS console input takes as Ctrl-Break and the BIOS
// delivers as a key (2E03h), as on DOS; the terminal's Backspace (7Fh)
// arrives as 8.  Keys typed while no key is read wait in the BIOS buffer
// of the shared display (15 keys, the oldest kept), which the programs
// share as on a PC, so emptying the buffer (bios_keyready/bios_readkey)
// finds and drops them.
// On a terminal that takes no escape sequences (line mode: the screen goes
// to it as lines of text), from it or from a pipe alike: one line of input
// is one key, its first character (an empty line is Enter), and the rest
// of the line is dropped, so each answer of a script is one line.
// Otherwise from a pipe or a file: the bytes as they are (UTF-8 decoded as above),
// except that a line end (LF, or CR LF) is the Enter key (13), so
// `echo Y | prog` answers with Y, Enter.  There is no keyboard buffer then:
// the BIOS finds waiting only keys already read ahead, so emptying it keeps
// the answers still in the pipe.
// Input that runs out acts as Ctrl-Break; should the program's break handler
// return and the program read again, the program ends as Ctrl-Break without
// a handler ends it, so a program never spins on a closed input.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string>

#include "dos/ground/brk.h"
#include "dos/screen/conio.h"
#include "dos/screen/display.h"
#include "dos/screen/glyphs.h"
#include "dos/screen/terminal.h"

namespace dos {
namespace {

constexpr int ESC_WAIT_MS = 100;  // a lone Esc: no further byte within this time
constexpr size_t MAX_SEQ = 32;    // bytes of a CSI sequence, ESC [ included, before it counts as overlong

struct Key {
  int ch, scan;  // ch 0: an extended key
};

std::deque<Key> g_keys;   // keys ready (the in-memory queue, keys read ahead from a pipe)
std::string g_raw;        // bytes not decoded yet
int g_second = -1;        // the scan code still owed after con_getch returned 0
bool g_after_cr = false;  // a pipe gave CR: an LF right after it belongs to it
int g_ran_out = 0;        // times the input ran out
bool g_seq_tail = false;  // an overlong sequence was dropped: its rest is dropped too

// The scan codes of the US keyboard, for the BIOS's high byte.
int scan_of(int ch) {
  static const char* const ROWS[4][2] = {{"1234567890-=", "!@#$%^&*()_+"},
                                         {"qwertyuiop[]", "QWERTYUIOP{}"},
                                         {"asdfghjkl;'`", "ASDFGHJKL:\"~"},
                                         {"\\zxcvbnm,./", "|ZXCVBNM<>?"}};
  static const int FIRST[4] = {0x02, 0x10, 0x1E, 0x2B};
  switch (ch) {
    case ' ': return 0x39;
    case 13: return 0x1C;
    case 27: return 0x01;
    case 8: case 127: return 0x0E;
    case 9: return 0x0F;
  }
  if (ch >= 1 && ch <= 26) ch += 'a' - 1;  // Ctrl and a letter
  for (int r = 0; r < 4; r++)
    for (int k = 0; k < 2; k++)
      for (int i = 0; ROWS[r][k][i]; i++)
        if (ROWS[r][k][i] == ch) return FIRST[r] + i;
  return 0;
}

// Scan codes.
constexpr int K_HOME = 0x47, K_UP = 0x48, K_PGUP = 0x49, K_LEFT = 0x4B, K_RIGHT = 0x4D,
              K_END = 0x4F, K_DOWN = 0x50, K_PGDN = 0x51, K_INS = 0x52, K_DEL = 0x53,
              K_F1 = 0x3B, K_F11 = 0x85, K_SHIFT_TAB = 0x0F;  // F12 follows F11
constexpr int K_OTHER = 0xFF;  // a character that code page 437 does not have

// xterm's modifier parameter (1 none, 2 Shift, 3 Alt, 5 Ctrl, sums in between)
// as bits.
constexpr int M_SHIFT = 1, M_ALT = 2, M_CTRL = 4;

// The scan code of F1-F12 (n 0-11) with the modifier bits `m`; Ctrl goes
// before Alt before Shift, as the PC's BIOS reports one of them.
int fkey(int n, int m) {
  if (n >= 10) {
    int k = n - 10;
    if (m & M_CTRL) return 0x89 + k;
    if (m & M_ALT) return 0x8B + k;
    if (m & M_SHIFT) return 0x87 + k;
    return K_F11 + k;
  }
  if (m & M_CTRL) return 0x5E + n;
  if (m & M_ALT) return 0x68 + n;
  if (m & M_SHIFT) return 0x54 + n;
  return K_F1 + n;
}

// A cursor or editing key with the modifier bits `m`: Ctrl and Alt have
// their own codes on the PC (Shift has none).
int cursor_key(int scan, int m) {
  static const int KEYS[] = {K_HOME, K_UP, K_PGUP, K_LEFT, K_RIGHT, K_END, K_DOWN, K_PGDN, K_INS, K_DEL};
  static const int CTRL[] = {0x77, 0x8D, 0x84, 0x73, 0x74, 0x75, 0x91, 0x76, 0x92, 0x93};
  static const int ALT[] = {0x97, 0x98, 0x99, 0x9B, 0x9D, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3};
  for (size_t i = 0; i < sizeof KEYS / sizeof KEYS[0]; i++) {
    if (KEYS[i] != scan) continue;
    if (m & M_CTRL) return CTRL[i];
    if (m & M_ALT) return ALT[i];
  }
  return scan;
}

// Alt with the character `c` (as Esc and c from a terminal): the PC's
// extended key, or 0 when the PC has none for it.
int alt_key(unsigned char c) {
  switch (c) {
    case 0x7F: case 8: return 0x0E;  // Alt+Backspace
    case 13: return 0x1C;            // Alt+Enter
    case 9: return 0xA5;             // Alt+Tab
    case ' ': return 0x39;
  }
  if (c < 0x21 || c > 0x7E) return 0;
  int scan = scan_of(c);
  if (scan >= 0x02 && scan <= 0x0D) return 0x78 + (scan - 0x02);  // the digit row: Alt+1 is 78h
  return scan;
}

enum Parse { KEY, UNKNOWN, INCOMPLETE, OVERLONG, NOT_A_SEQUENCE };

// Parses the sequence at the start of `s` (s[0] is ESC).  *len gets the
// bytes it takes for KEY and UNKNOWN, and for OVERLONG (a CSI sequence
// still without its final byte after MAX_SEQ bytes) those bytes.
Parse parse(const std::string& s, size_t* len, Key* k) {
  if (s.size() < 2) return INCOMPLETE;
  *k = Key{0, 0};
  if (s[1] == 'O') {  // SS3: keypad transmit mode, and F1-F4
    if (s.size() < 3) return INCOMPLETE;
    *len = 3;
    char f = s[2];
    switch (f) {
      case 'A': k->scan = K_UP; return KEY;
      case 'B': k->scan = K_DOWN; return KEY;
      case 'C': k->scan = K_RIGHT; return KEY;
      case 'D': k->scan = K_LEFT; return KEY;
      case 'H': k->scan = K_HOME; return KEY;
      case 'F': k->scan = K_END; return KEY;
      case 'P': case 'Q': case 'R': case 'S': k->scan = K_F1 + (f - 'P'); return KEY;
      case 'M': *k = Key{13, 0x1C}; return KEY;  // keypad Enter
    }
    if (f >= 'j' && f <= 'y') {  // the keypad's digits and operators
      static const char PAD[] = "*+,-./0123456789";
      *k = Key{PAD[f - 'j'], 0};
      return KEY;
    }
    return f >= 0x20 && f < 0x7F ? UNKNOWN : NOT_A_SEQUENCE;
  }
  if (s[1] != '[') return NOT_A_SEQUENCE;
  if (s.size() < 3) return INCOMPLETE;
  if (s[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
    if (s.size() < 4) return INCOMPLETE;
    *len = 4;
    if (s[3] >= 'A' && s[3] <= 'E') {
      k->scan = K_F1 + (s[3] - 'A');
      return KEY;
    }
    return s[3] >= 0x40 && s[3] <= 0x7E ? UNKNOWN : NOT_A_SEQUENCE;
  }
  // CSI parameters, intermediates, final byte.
  size_t i = 2;
  int params[4] = {0, 0, 0, 0}, np = 0;
  for (;; i++) {
    if (i >= MAX_SEQ) {
      *len = i;
      return OVERLONG;
    }
    if (i >= s.size()) return INCOMPLETE;
    unsigned char b = s[i];
    if (b >= '0' && b <= '9') {
      if (np < 4) params[np] = params[np] * 10 + (b - '0');
      if (params[np < 4 ? np : 3] > 10000) params[np < 4 ? np : 3] = 10000;
    } else if (b == ';') {
      np++;
    } else if (b >= 0x20 && b <= 0x3F) {
      // other parameter and intermediate bytes
    } else if (b >= 0x40 && b <= 0x7E) {
      break;
    } else {
      return NOT_A_SEQUENCE;
    }
  }
  *len = i + 1;
  char f = s[i];
  int p1 = params[0] ? params[0] : 1;
  int mod = (np >= 1 && params[1] ? params[1] : 1) - 1;
  switch (f) {
    case 'A': k->scan = cursor_key(K_UP, mod); return KEY;
    case 'B': k->scan = cursor_key(K_DOWN, mod); return KEY;
    case 'C': k->scan = cursor_key(K_RIGHT, mod); return KEY;
    case 'D': k->scan = cursor_key(K_LEFT, mod); return KEY;
    case 'H': k->scan = cursor_key(K_HOME, mod); return KEY;
    case 'F': k->scan = cursor_key(K_END, mod); return KEY;
    case 'P': case 'Q': case 'S': k->scan = fkey(f - 'P', mod); return KEY;
    case 'Z': k->scan = K_SHIFT_TAB; return KEY;
    case '~':
      switch (p1) {
        case 1: case 7: k->scan = cursor_key(K_HOME, mod); return KEY;
        case 2: k->scan = cursor_key(K_INS, mod); return KEY;
        case 3: k->scan = cursor_key(K_DEL, mod); return KEY;
        case 4: case 8: k->scan = cursor_key(K_END, mod); return KEY;
        case 5: k->scan = cursor_key(K_PGUP, mod); return KEY;
        case 6: k->scan = cursor_key(K_PGDN, mod); return KEY;
      }
      if (p1 >= 11 && p1 <= 15) k->scan = fkey(p1 - 11, mod);
      else if (p1 >= 17 && p1 <= 21) k->scan = fkey(p1 - 12, mod);
      else if (p1 == 23 || p1 == 24) k->scan = fkey(p1 - 13, mod);
      else return UNKNOWN;
      return KEY;
  }
  return UNKNOWN;  // cursor reports (R), focus events, ...
}

// Keys come from the terminal (a terminal that takes no escape sequences is
// read as a pipe is, a line at a time).
bool stdin_is_tty() { return !display::memory() && isatty(0) && display::tty_fd() >= 0; }

// Keys from the terminal go through the BIOS buffer of the shared display;
// keys from a pipe and the in-memory queue are this program's alone.
bool bios_buffer() { return stdin_is_tty() && !display::memory(); }

bool ring_pop(Key* k) {
  display::State& s = display::st();
  if (s.key_count <= 0) return false;
  // The record is shared: its indices are taken into range on every use.
  uint16_t code = s.keys[s.key_head & 15];
  s.key_head = (s.key_head + 1) & 15;
  s.key_count--;
  *k = Key{code & 0xFF, code >> 8};
  return true;
}

bool ring_empty() { return display::st().key_count <= 0; }

void ring_clear() {
  display::State& s = display::st();
  s.key_head = 0;
  s.key_count = 0;
}

// Reads what standard input has within `timeout_ms` (-1: wait) into g_raw,
// at most `most` bytes.  1: bytes came; 0: none in time; -1: the input ended.
int read_more(int timeout_ms, size_t most = 256) {
  if (display::memory()) return timeout_ms < 0 ? -1 : 0;
  bool unpainted = false;
  for (;;) {
    // A resize while a key is awaited: the screen is painted anew (a
    // terminal too small is waited for, and the keys typed meanwhile go
    // into the BIOS buffer, where the caller takes them first).  Not while
    // the rest of a sequence is awaited, which must not be decoded from
    // under the decoder: the key read that follows does it.
    //
    // A break signal (Ctrl-C from outside, SIGTERM, SIGHUP) and a resize
    // (SIGWINCH, or SIGCONT after a stop) are held back from their checks
    // until the wait has begun, which they then end: one that came between
    // the check and the wait would be missed, and the wait would go on until
    // the next key with the break not acted on or the screen not repainted.
    struct pollfd p = {0, POLLIN, 0};
    sigset_t hold, old;
    sigemptyset(&hold);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCONT}) sigaddset(&hold, sig);
    sigprocmask(SIG_BLOCK, &hold, &old);
    if (break_pending()) {
      sigprocmask(SIG_SETMASK, &old, nullptr);
      check_break_io();
      continue;
    }
    if (timeout_ms < 0 && terminal::resize_pending() && !unpainted) {
      sigprocmask(SIG_SETMASK, &old, nullptr);
      display::flush_for_input();
      if (!ring_empty()) return 0;
      // A flush that could not take the resize (no terminal to paint) is
      // not tried again for this read: wait for input instead of spinning.
      unpainted = terminal::resize_pending();
      continue;
    }
    struct timespec wait = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    int r = ppoll(&p, 1, timeout_ms < 0 ? nullptr : &wait, &old);
    int saved = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    if (r < 0) {
      if (errno == EINTR) {
        check_break_io();
        continue;
      }
      return -1;
    }
    if (r == 0) return 0;
    if (p.revents & POLLNVAL) return -1;
    char buf[256];
    ssize_t n = ::read(0, buf, std::min(most, sizeof buf));
    if (n > 0) {
      g_raw.append(buf, static_cast<size_t>(n));
      return 1;
    }
    if (n < 0 && errno == EINTR) {
      check_break_io();
      continue;
    }
    if (n < 0 && errno == EAGAIN) return 0;
    return -1;
  }
}

// The length of the UTF-8 character that lead byte b starts (0: b starts none).
size_t utf8_len(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// The character of the n-byte UTF-8 sequence at p, or -1 when it is not a
// valid one (a continuation byte missing, an overlong form, a surrogate).
long utf8_char(const unsigned char* p, size_t n) {
  long u = p[0] & (0x7F >> n);
  for (size_t i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return -1;
    u = (u << 6) | (p[i] & 0x3F);
  }
  static const long MIN[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (u < MIN[n] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return -1;
  return u;
}

// Takes the next key out of g_raw; `wait` allows waiting for the rest of a
// sequence or a character.  False when g_raw holds no key (yet).
bool decode(Key* k, bool tty, bool wait) {
  while (!g_raw.empty()) {
    if (g_seq_tail) {
      // The rest of an overlong sequence: parameter and intermediate bytes,
      // then its final byte.  Any other byte ends it and is a key.
      size_t n = 0;
      while (n < g_raw.size() && g_raw[n] >= 0x20 && g_raw[n] <= 0x3F) n++;
      if (n < g_raw.size()) {
        g_seq_tail = false;
        if (g_raw[n] >= 0x40 && g_raw[n] <= 0x7E) n++;
      }
      g_raw.erase(0, n);
      continue;
    }
    unsigned char b = g_raw[0];
    if (b != 0x1B) {
      if (size_t n = utf8_len(b)) {
        // The rest of the character may still be on its way.
        while (g_raw.size() < n && wait && read_more(ESC_WAIT_MS) > 0) {
        }
        if (g_raw.size() < n && !wait) {
          bool cut = false;  // a byte that cannot continue it has come already
          for (size_t i = 1; i < g_raw.size(); i++) cut |= (g_raw[i] & 0xC0) != 0x80;
          if (!cut) return false;
        }
        long u = g_raw.size() >= n ? utf8_char(reinterpret_cast<const unsigned char*>(g_raw.data()), n) : -1;
        if (u >= 0) {
          g_raw.erase(0, n);
          g_after_cr = false;
          int c = display::cp437_of(static_cast<uint32_t>(u));
          *k = c >= 0 ? Key{c, 0} : Key{0, K_OTHER};
          return true;
        }
      }
      g_raw.erase(0, 1);
      if (!tty) {
        bool lf_of_crlf = b == '\n' && g_after_cr;
        g_after_cr = b == '\r';
        if (lf_of_crlf) continue;
        if (b == '\n') b = '\r';
      }
      if (b == 0x7F) b = 8;
      *k = Key{b, scan_of(b)};
      return true;
    }
    g_after_cr = false;
    size_t len = 0;
    Parse p;
    while ((p = parse(g_raw, &len, k)) == INCOMPLETE) {
      if (!wait || read_more(ESC_WAIT_MS) <= 0) break;
    }
    if (p == INCOMPLETE && !wait) return false;
    if (p == KEY || p == UNKNOWN || p == OVERLONG) {
      g_raw.erase(0, len);
      if (p == KEY) return true;
      g_seq_tail = p == OVERLONG;
      continue;
    }
    // Esc and a character that begins no sequence (or one that stopped at
    // its first byte): Alt with that key, as terminals send Alt and Meta.
    if (g_raw.size() >= 2 && (p == NOT_A_SEQUENCE || g_raw.size() == 2)) {
      if (int scan = alt_key(static_cast<unsigned char>(g_raw[1]))) {
        g_raw.erase(0, 2);
        *k = Key{0, scan};
        return true;
      }
    }
    // The Esc key; what followed it stays as keys.
    g_raw.erase(0, 1);
    *k = Key{27, 0x01};
    return true;
  }
  return false;
}

// Input ran out where a key is awaited: Ctrl-Break.  When the program's
// handler lets it go on, it reads Ctrl-C; the second time it ends.
constexpr int SCAN_RAN_OUT = -1;  // the Key ran_out gives: the break has been raised

Key ran_out() {
  if (g_ran_out++ > 0) set_break_handler(nullptr);
  raise_break();
  return Key{3, SCAN_RAN_OUT};
}

// The terminal in raw mode for the life of one key read, when it is not
// the screen's for the whole run already.
struct RawInput {
  bool on = false;
  RawInput() {
    if (stdin_is_tty()) on = terminal::raw_for_read();
  }
  ~RawInput() {
    if (on) terminal::raw_read_done();
  }
};

// Line mode: the next line of input into *line, without its line end (LF,
// or CR LF); a last line without one counts.  False when the input ended.
// From a pipe or a file the input is read a byte at a time, so that what
// follows the line is left to the programs started later, as DOS programs
// share a redirected input.  An `answer` to the question just asked is
// shown after it (display::line_answer).
bool next_line(std::string* line, bool answer) {
  // Typed on the terminal after the question, the line is echoed where the
  // answer goes; one typed ahead was echoed before the question came.
  struct termios t;
  struct pollfd p0 = {0, POLLIN, 0};
  bool echoed = display::is_line_tty(0) && tcgetattr(0, &t) == 0 && (t.c_lflag & ECHO) &&
                g_raw.find('\n') == std::string::npos && poll(&p0, 1, 0) == 0;
  size_t nl;
  while ((nl = g_raw.find('\n')) == std::string::npos) {
    if (read_more(-1, isatty(0) ? 256 : 1) < 0) {
      if (g_raw.empty()) return false;
      nl = g_raw.size();
      break;
    }
  }
  line->assign(g_raw, 0, nl);
  g_raw.erase(0, nl + 1);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  if (!answer) return true;
  // The answer as the terminal may show it: valid UTF-8 characters, no
  // control character (C1 included), every other byte '?'.
  std::string shown;
  const auto* p = reinterpret_cast<const unsigned char*>(line->data());
  for (size_t i = 0; i < line->size();) {
    size_t n = utf8_len(p[i]);
    long u = n && i + n <= line->size() ? utf8_char(p + i, n) : -1;
    if (u >= 0xA0) {
      shown.append(*line, i, n);
      i += n;
    } else {
      shown += p[i] >= 0x20 && p[i] < 0x7F ? static_cast<char>(p[i]) : '?';
      i++;
    }
  }
  display::line_answer(shown, echoed);
  return true;
}

// Line mode: one line of input is one key, its first character (UTF-8
// decoded as a character typed on a terminal is; no escape sequences); an
// empty line is Enter.
Key line_key(bool answer) {
  std::string line;
  if (!next_line(&line, answer)) return ran_out();
  if (line.empty()) return Key{13, scan_of(13)};
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  if (size_t n = utf8_len(p[0]); n && line.size() >= n) {
    long u = utf8_char(p, n);
    if (u >= 0) {
      int c = display::cp437_of(static_cast<uint32_t>(u));
      return c >= 0 ? Key{c, 0} : Key{0, K_OTHER};
    }
  }
  int b = p[0] == 0x7F ? 8 : p[0];
  return Key{b, scan_of(b)};
}

// Waits for the next key.
Key next_key() {
  display::flush_for_input();
  if (stdin_is_tty()) display::said_seen();  // the user has the screen before them
  Key k;
  if (bios_buffer() && ring_pop(&k)) return k;
  if (!g_keys.empty()) {
    k = g_keys.front();
    g_keys.pop_front();
    return k;
  }
  if (display::line_mode()) {
    // The question is written when the answer is awaited, not for a key
    // already there (one typed ahead, taken out as the buffer is emptied).
    display::write_lines(display::ASK_KEY);
    return line_key(true);
  }
  {
    RawInput raw;
    bool tty = stdin_is_tty() || display::memory();
    for (;;) {
      // Keys typed while the read waited for a small terminal came first.
      if (bios_buffer() && ring_pop(&k)) return k;
      if (decode(&k, tty, true)) return k;
      if (read_more(-1) < 0) break;
    }
  }
  return ran_out();
}

// Is a key waiting?  Looks at standard input without waiting (but for the
// rest of a sequence that has begun).
bool key_waiting() {
  display::flush();  // a program that polls the keyboard shows what it drew
  if (!g_keys.empty()) return true;
  if (bios_buffer()) {
    if (!ring_empty()) return true;
    RawInput raw;
    if (!terminal::read_typeahead(true) && g_raw.empty() && read_more(0) <= 0) return false;
    Key k;
    while (decode(&k, true, true)) display::push_typeahead((k.scan << 8) | k.ch);
    return !ring_empty();
  }
  if (display::line_mode()) {  // a key waits once a whole line does
    while (g_raw.find('\n') == std::string::npos && read_more(0, isatty(0) ? 256 : 1) > 0) {
    }
    if (g_raw.find('\n') == std::string::npos) return false;
    g_keys.push_back(line_key(false));  // typed ahead: echoed before any question
    return true;
  }
  RawInput raw;
  bool tty = stdin_is_tty() || display::memory();
  if (g_raw.empty() && read_more(0) <= 0) return false;
  Key k;
  while (decode(&k, tty, true)) g_keys.push_back(k);
  return !g_keys.empty();
}

// The key key_waiting found, taken out of its queue.
Key take_waiting() {
  Key k{0, 0};
  if (!g_keys.empty()) {
    k = g_keys.front();
    g_keys.pop_front();
  } else {
    ring_pop(&k);
  }
  return k;
}

// The key key_waiting found.
Key peek_waiting() {
  if (!g_keys.empty()) return g_keys.front();
  const display::State& s = display::st();
  uint16_t code = s.keys[s.key_head & 15];
  return Key{code & 0xFF, code >> 8};
}

// DOS console input: Ctrl-C is Ctrl-Break.
int dos_key() {
  check_break_io();
  if (g_second >= 0) {
    int s = g_second;
    g_second = -1;
    return s;
  }
  Key k = next_key();
  if (k.ch == 3) {
    if (k.scan != SCAN_RAN_OUT) raise_break();
    return 3;
  }
  if (k.ch == 0) {
    g_second = k.scan;
    return 0;
  }
  return k.ch;
}

}  // namespace

int con_getch() { return dos_key(); }

bool con_lines() { return display::line_mode(); }

std::string con_getline() {
  check_break_io();
  display::write_lines(display::ASK_LINE);
  std::string line;
  if (!next_line(&line, true)) ran_out();
  return line;
}

int con_getche() {
  int c = dos_key();
  con_putch(c);
  return c;
}

int con_kbhit() {
  check_break_io();
  if (g_second >= 0) return 1;
  if (!key_waiting()) return 0;
  if (peek_waiting().ch == 3) {
    take_waiting();
    raise_break();
    return 0;
  }
  return 1;
}

// With standard input a pipe or a file there is no keyboard behind the BIOS:
// its buffer holds only the keys already read ahead, and asking it never
// reads on.  So emptying the buffer drops no scripted answer still to come,
// as on DOS, where redirected input is read through the DOS handle and the
// BIOS buffer is the keyboard's alone (`printf 'yyy' | install` answers the
// delete question too).
int bios_keyready() {
  if (g_second >= 0) return 1;
  if (!bios_buffer() && !display::memory()) {
    display::flush();  // a program that polls the keyboard shows what it drew
    // In line mode a line typed ahead on the terminal is a key the keyboard
    // holds; one in a pipe is not.
    if (display::is_line_tty(0)) return key_waiting() ? 1 : 0;
    return g_keys.empty() ? 0 : 1;
  }
  return key_waiting() ? 1 : 0;
}

int bios_readkey() {
  if (g_second >= 0) {
    int s = g_second;
    g_second = -1;
    return s << 8;
  }
  Key k = next_key();
  if (k.scan == SCAN_RAN_OUT) k.scan = 0x2E;
  return (k.scan << 8) | k.ch;
}

void mem_push_key(int code) {
  if (code < 256) g_keys.push_back(Key{code & 0xFF, scan_of(code & 0xFF)});
  else g_keys.push_back(Key{0, (code >> 8) & 0xFF});
}

void mem_push_keys(const std::string& chars) {
  for (unsigned char c : chars) g_keys.push_back(Key{c, scan_of(c)});
}

void mem_push_input(const std::string& bytes) { g_raw += bytes; }

namespace display {

void stash_input(const std::string& bytes) { g_raw += bytes; }

void push_typeahead(int code) {
  State& s = st();
  if (s.key_count >= KEYBUF_KEYS) return;  // full: the PC drops the key
  if (s.key_count < 0) s.key_count = 0;
  s.keys[(s.key_head + s.key_count) & 15] = static_cast<uint16_t>(code);
  s.key_count++;
}

int decode_typeahead(bool ctrl_c_breaks) {
  int got = 0;
  Key k;
  while (decode(&k, true, false)) {
    if (k.ch == 3 && ctrl_c_breaks) {
      got |= TYPED_BREAK;
      continue;
    }
    if (k.ch == 27 && k.scan == 0x01) got |= TYPED_ESC;
    push_typeahead((k.scan << 8) | k.ch);
  }
  // A lone Esc at the end: told apart from a sequence only by waiting.
  if (g_raw == "\033" && read_more(ESC_WAIT_MS) == 0) {
    g_raw.clear();
    got |= TYPED_ESC;
    push_typeahead((0x01 << 8) | 27);
  }
  return got;
}

size_t pending_input() { return g_raw.size(); }

void reset_keyboard() {
  g_keys.clear();
  g_raw.clear();
  g_second = -1;
  g_after_cr = false;
  g_ran_out = 0;
  g_seq_tail = false;
  ring_clear();
}

}  // namespace display
}  // namespace dos
