// The keyboard: DOS console input (INT 21h 01h, 08h, 0Bh) and the BIOS
// keyboard (INT 16h 00h, 01h), read from standard input as on DOS.
//
// Bytes from standard input are decoded into keys.  Extended keys come from
// the escape sequences of xterm, VTE terminals, rxvt, tmux/screen and the
// Linux console, in their CSI (ESC [) and SS3 (ESC O) forms; a sequence
// this layer does not know (a cursor report, a focus event) is dropped.  An
// Esc that no sequence byte follows within ESC_WAIT_MS is the Esc key.
//
// From a terminal: raw mode (no echo, no line editing, Ctrl-C as a byte) is
// held only while a key is read; DOS console input takes Ctrl-C (3) as
// Ctrl-Break, the BIOS delivers it as a key (2E03h), as on DOS.  The
// terminal's Backspace (7Fh) arrives as 8.
// From a pipe or a file: the bytes as they are, except that a line end (LF,
// or CR LF) is the Enter key (13), so `echo Y | prog` answers with Y, Enter.
// Input that runs out acts as Ctrl-Break; should the program's break handler
// return and the program read again, the program ends as Ctrl-Break without
// a handler ends it, so a program never spins on a closed input.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>

#include "dos/brk.h"
#include "dos/conio.h"
#include "dos/display.h"

namespace dos {
namespace {

constexpr int ESC_WAIT_MS = 100;  // a lone Esc: no further byte within this time

struct Key {
  int ch, scan;  // ch 0: an extended key
};

std::deque<Key> g_keys;   // keys ready (the in-memory queue, keys decoded ahead)
std::string g_raw;        // bytes not decoded yet
int g_second = -1;        // the scan code still owed after con_getch returned 0
bool g_after_cr = false;  // a pipe gave CR: an LF right after it belongs to it
int g_ran_out = 0;        // times the input ran out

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
              K_F1 = 0x3B, K_F11 = 0x85, K_F12 = 0x86, K_SHIFT_TAB = 0x0F;

// The scan code of F1-F10 (n 0-9) with xterm modifier `mod` (1 none, 2
// Shift, 3 Alt, 5 Ctrl).
int fkey(int n, int mod) {
  if (n >= 10) return n == 10 ? K_F11 : K_F12;
  int bits = mod - 1;
  if (bits & 4) return 0x5E + n;
  if (bits & 2) return 0x68 + n;
  if (bits & 1) return 0x54 + n;
  return K_F1 + n;
}

// A cursor key with a modifier: Ctrl has its own codes on DOS.
int cursor_key(int scan, int mod) {
  if (!((mod - 1) & 4)) return scan;
  switch (scan) {
    case K_LEFT: return 0x73;
    case K_RIGHT: return 0x74;
    case K_END: return 0x75;
    case K_PGDN: return 0x76;
    case K_HOME: return 0x77;
    case K_PGUP: return 0x84;
  }
  return scan;
}

enum Parse { KEY, UNKNOWN, INCOMPLETE, NOT_A_SEQUENCE };

// Parses the sequence at the start of `s` (s[0] is ESC).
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
    return UNKNOWN;
  }
  // CSI parameters, intermediates, final byte.
  size_t i = 2;
  int params[4] = {0, 0, 0, 0}, np = 0;
  for (;; i++) {
    if (i >= s.size()) return i > 32 ? UNKNOWN : INCOMPLETE;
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
  int mod = np >= 1 && params[1] ? params[1] : 1;
  switch (f) {
    case 'A': k->scan = K_UP; return KEY;
    case 'B': k->scan = K_DOWN; return KEY;
    case 'C': k->scan = cursor_key(K_RIGHT, mod); return KEY;
    case 'D': k->scan = cursor_key(K_LEFT, mod); return KEY;
    case 'H': k->scan = cursor_key(K_HOME, mod); return KEY;
    case 'F': k->scan = cursor_key(K_END, mod); return KEY;
    case 'P': case 'Q': case 'S': k->scan = fkey(f - 'P', mod); return KEY;
    case 'Z': k->scan = K_SHIFT_TAB; return KEY;
    case '~':
      switch (p1) {
        case 1: case 7: k->scan = cursor_key(K_HOME, mod); return KEY;
        case 2: k->scan = K_INS; return KEY;
        case 3: k->scan = K_DEL; return KEY;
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

bool stdin_is_tty() { return !display::memory() && isatty(0); }

// Reads what standard input has within `timeout_ms` (-1: wait) into g_raw.
// 1: bytes came; 0: none in time; -1: the input ended.
int read_more(int timeout_ms) {
  if (display::memory()) return timeout_ms < 0 ? -1 : 0;
  for (;;) {
    struct pollfd p = {0, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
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
    ssize_t n = ::read(0, buf, sizeof buf);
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

// Takes the next key out of g_raw; `wait` allows waiting for the rest of a
// sequence.  False when g_raw holds no key (yet).
bool decode(Key* k, bool tty, bool wait) {
  while (!g_raw.empty()) {
    unsigned char b = g_raw[0];
    if (b != 0x1B) {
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
    if (p == KEY || p == UNKNOWN) {
      g_raw.erase(0, len);
      if (p == KEY) return true;
      continue;
    }
    // The Esc key; what followed it stays as keys.
    g_raw.erase(0, 1);
    *k = Key{27, 0x01};
    return true;
  }
  return false;
}

// The terminal in raw mode for the life of one key read.
struct RawInput {
  bool on = false;
  RawInput() {
    if (stdin_is_tty()) on = display::raw_on(0);
  }
  ~RawInput() {
    if (on) display::raw_leave();
  }
};

// Input ran out where a key is awaited: Ctrl-Break.  When the program's
// handler lets it go on, it reads Ctrl-C; the second time it ends.
constexpr int SCAN_RAN_OUT = -1;  // the Key ran_out gives: the break has been raised

Key ran_out() {
  if (g_ran_out++ > 0) set_break_handler(nullptr);
  raise_break();
  return Key{3, SCAN_RAN_OUT};
}

// Waits for the next key.
Key next_key() {
  display::flush_for_input();
  if (!g_keys.empty()) {
    Key k = g_keys.front();
    g_keys.pop_front();
    return k;
  }
  Key k;
  {
    RawInput raw;
    bool tty = stdin_is_tty() || display::memory();
    for (;;) {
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
  RawInput raw;
  bool tty = stdin_is_tty() || display::memory();
  if (g_raw.empty() && read_more(0) <= 0) return false;
  Key k;
  while (decode(&k, tty, true)) g_keys.push_back(k);
  return !g_keys.empty();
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

int con_getche() {
  int c = dos_key();
  con_putch(c);
  return c;
}

int con_kbhit() {
  check_break_io();
  if (g_second >= 0) return 1;
  if (!key_waiting()) return 0;
  if (g_keys.front().ch == 3) {
    g_keys.pop_front();
    raise_break();
    return 0;
  }
  return 1;
}

int bios_keyready() { return g_second >= 0 || key_waiting() ? 1 : 0; }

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

void reset_keyboard() {
  g_keys.clear();
  g_raw.clear();
  g_second = -1;
  g_after_cr = false;
  g_ran_out = 0;
}

}  // namespace display
}  // namespace dos
