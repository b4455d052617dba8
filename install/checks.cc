// SPDX-License-Identifier: MIT
// See checks.h.
#include "install/checks.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "dos/exec/exec.h"
#include "dos/ground/dbcs.h"
#include "dos/ground/env.h"

namespace install {

/*
 * destination: whether `path`, the directory part of the destination, can
 * go into the extractor's command line and name one directory.  Returns
 * 0 when it can; 1 when it holds a blank, a control character or a
 * character that DOS refuses in names or the command interpreter reads
 * ('"' quotes, '<' '>' '|' redirection, '/' the switch character, ',' ';'
 * '=' separators); 2 when it names no directory of its own: empty, the
 * root, an empty component (a doubled or trailing '\'), or a "." or ".."
 * component, which would make another directory the install directory.
 * The second byte of a double-byte character is no separator, but it must
 * be a real one (0x40 or above, not 0x7F) so that nothing hides there.
 */
int destination(const char* path) {
  int i, start = 0, dots = 0;
  bool only = true;
  std::string_view text(path);

  for (i = 0;; i++) {
    int c = static_cast<unsigned char>(path[i]);
    if (c != 0 && dos::dbcs::char_len(text, i) == 2) {
      int t = static_cast<unsigned char>(path[++i]);
      if (t < 0x40 || t == 0x7F) return 1;
      only = false;
      continue;
    }
    if (c == 0 || c == '\\') {
      bool absolute = c == '\\' && i == 0;
      if (!absolute && (i == start || (only && dots > 0))) return 2;
      if (c == 0) return 0;
      start = i + 1;
      dots = 0;
      only = true;
      continue;
    }
    if (c < 0x20 || c == 0x7F || c == ' ' || strchr("\"*+,/:;<=>?[]|", c)) return 1;
    if (c == '.')
      dots++;
    else
      only = false;
  }
}

/*
 * exprow: whether the ":EXP" row `row` is only the extractor's first six
 * arguments.  Returns 0 when it is; 1 when it holds '<', '>' or '|', which
 * the command interpreter takes as redirection; 2 when it holds a double
 * quote or a control character other than the tab, which would change how
 * the line is split into words; 3 when a word begins with '-' or the
 * switch character, or a seventh word follows the archive name: the row
 * would set switches or name its own base directory or patterns, so that
 * the archive went elsewhere than into the install directory.
 */
static int exprow(const char* row) {
  const char* p;
  int words = 0;
  bool inword = false;
  int sw = dos::getswchar();

  if (strpbrk(row, "<>|")) return 1;
  for (p = row; *p; p++) {
    int c = static_cast<unsigned char>(*p);
    if (c == '"' || (c < 0x20 && c != '\t') || c == 0x7F) return 2;
  }
  for (p = row; *p; p++) {
    int c = static_cast<unsigned char>(*p);
    if (c == ' ' || c == '\t') {
      inword = false;
    } else if (!inword) {
      inword = true;
      if (++words > 6 || c == '-' || c == sw) return 3;
    }
  }
  return 0;
}


int expcommand(const char* row, const char* cpath, char* command, size_t size) {
  int n = snprintf(command, size, "expak %s %s\\ *.* ", row, cpath);
  if (n < 0 || static_cast<size_t>(n) >= size) return 4;
  return exprow(row);
}

int delcommand(const char* row, char* command, size_t size) {
  snprintf(command, size, "del %s > nul", row);
  return dos::del_stays_inside(command) ? 0 : 1;
}

}  // namespace install
