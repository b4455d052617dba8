// SPDX-License-Identifier: MIT
// See checks.h.  Every check reads bytes as the kit's one reading does
// (dos/ground/dbcs.h): a byte is tested only where a character begins, so
// the second byte of a double-byte character is never taken for a
// separator, a blank or a redirection, as the interpreter and the
// extractor never take it for one either.
#include "install/checks.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "dos/exec/exec.h"
#include "dos/ground/dbcs.h"
#include "dos/ground/env.h"

namespace install {

namespace dbcs = dos::dbcs;

/*
 * redirects: whether text `s` holds '<', '>' or '|' as the interpreter that
 * will run it reads them.  The layer's own interpreter takes them only
 * where a character begins (a trail byte 0x7C, the second byte of "ポ", is
 * no bar).  An interpreter that COMSPEC names may not read double-byte
 * characters at all, so then every such byte counts.
 */
static bool redirects(std::string_view s) {
  const char* comspec = dos::getenv("COMSPEC");
  if (comspec && *comspec) return s.find_first_of("<>|") != std::string_view::npos;
  return dbcs::find_any(s, "<>|") != dbcs::npos;
}

/*
 * destination: whether `path`, the directory part of the destination, can
 * go into the extractor's command line and name one directory.  Returns
 * 0 when it can; 1 when it holds a blank, a control character or a
 * character that DOS refuses in names or the command interpreter reads
 * ('"' quotes, '<' '>' '|' redirection, '/' the switch character, ',' ';'
 * '=' separators); 2 when it names no directory of its own: empty, the
 * root, an empty component (a doubled or trailing '\'), or a "." or ".."
 * component, which would make another directory the install directory;
 * 3 when it holds half a double-byte character: a lead byte at its end
 * would take the '\' the extractor's command adds as its second byte, and
 * one before a byte that is no second byte hides what follows it.
 */
int destination(const char* path) {
  int i, start = 0, dots = 0;
  bool only = true;
  std::string_view text(path);

  if (dbcs::half_char(text) != dbcs::npos) return 3;
  if (redirects(text)) return 1;
  for (i = 0;; i++) {
    int c = static_cast<unsigned char>(path[i]);
    if (c != 0 && dbcs::char_len(text, i) == 2) {
      i++;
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
 * expcommand: the extractor's command for an ":EXP" row, checked as the
 * interpreter will read it.  The row must be the extractor's first six
 * arguments and nothing more, so that the destination is its base
 * directory and "*.*" its one pattern.  Byte by byte (whatever reads the
 * line), a double quote or a control character other than the tab is
 * refused: either would change how the line is split into words.  Then the
 * line itself, as dos::read_command reads it, must be "expak", six words
 * of which none begins with '-' or the switch character, the destination
 * with its '\', and "*.*", without redirection.
 */
int expcommand(const char* row, const char* cpath, char* command, size_t size) {
  int n = snprintf(command, size, "expak %s %s\\ *.* ", row, cpath);
  if (n < 0 || static_cast<size_t>(n) >= size) return 4;
  std::string_view text(row);
  if (dbcs::half_char(text) != dbcs::npos) return 5;
  if (redirects(text)) return 1;
  for (unsigned char c : text)
    if (c == '"' || (c < 0x20 && c != '\t') || c == 0x7F) return 2;

  dos::CommandLine cl;
  if (!dos::read_command(command, &cl) || !cl.redirs.empty()) return 1;
  if (cl.words.size() < 9) return 6;
  if (cl.words.size() > 9) return 3;
  unsigned char sw = dos::getswchar();
  for (size_t k = 1; k <= 6; k++) {
    unsigned char c = static_cast<unsigned char>(cl.words[k][0]);
    if (c == '-' || c == sw) return 3;
  }
  if (cl.words[7] != std::string(cpath) + "\\" || cl.words[8] != "*.*") return 3;
  return 0;
}

/*
 * delcommand: the removal's line for a ":DEL" row, checked by the
 * interpreter's own reading (dos::del_stays_inside).  A row with half a
 * double-byte character is refused first: at its end it would take the
 * blank after it into a name.
 */
int delcommand(const char* row, char* command, size_t size) {
  if (dbcs::half_char(row) != dbcs::npos) return 2;
  snprintf(command, size, "del %s > nul", row);
  return dos::del_stays_inside(command) ? 0 : 1;
}

}  // namespace install
