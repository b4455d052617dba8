// SPDX-License-Identifier: MIT
// The installer's flow (see install.h).
//
// The script "install.cmd" is read into `line`, 50 rows of at most 49
// characters:
//   row 0  the title, shown as "%s Install Program"
//   row 1  the default destination: drive letter, separator, directory
//   row 2  the free space required, in bytes (no digits: 0)
//   row 3  the picture that `imgshow` shows before the extraction (optional)
//   row 4  not read
//   then free text up to the first section row, a row beginning with ':'.
// Sections are named by their first four characters without regard to case
// and taken in this order, each optional:
//   :EXP  one extractor run per row: "expak <row> <drive>:<path>\ *.* "
//   :RUN  one program per row, started in the install directory
//   :DEL  rows for "del <row> > nul" when the user confirms the removal
// A list runs up to the next section row, or to the last row of the script.
//
// Choices made here:
//  - A script saved in UTF-8 (valid UTF-8 holding a character beyond ASCII,
//    or beginning with a byte-order mark) is converted to code page 932
//    before it is read into rows, so a Japanese default path names the
//    directory the user wrote; one holding a character that code page 932
//    lacks is refused with its line, as is one that begins with the mark
//    and then is no UTF-8.  Every other script is code page 932 bytes, as
//    the original disks hold them (dos/fs/edge.h tells the one ambiguity).
//  - A script of more than 50 lines, a line longer than 49 characters (in
//    code page 932), or a row 1 without drive letter and separator is
//    refused with a message on standard output and exit status 1.
//  - A script without a section row, or whose last list is not closed, ends
//    at its last row: an unclosed last list is carried out to that row.
//  - An extractor command longer than the 80 characters of `command` is
//    never run cut short: the row is skipped, the message line says so and
//    waits for a key.
//  - Declining the removal without any ":RUN" row shows no rerun hint, as
//    there is no program to rerun.
//  - A normal end returns 0.
//  - The viewer's existence test takes only a file: an empty row 3, or one
//    naming a directory, starts no viewer.
//  - A required space beyond the 32-bit range counts as the largest (or
//    smallest) 32-bit figure.
//  - Questions read whole keys (GetKey), so an extended key answers one
//    question and does not leave its scan code behind for the next one.
//  - A program that is a DOS executable which no DOS emulator can run here
//    (the viewer or a ":RUN" row of an original disk) is named on the
//    message line with the reason and a key is waited for, so that the note
//    is read before the next program draws over it; the installation goes
//    on.  Every other failure to start a viewer or ":RUN" program shows
//    nothing.
//  - An ":EXP" command that starts nothing (no extractor found, or only a
//    DOS one that cannot run) is said on the message line ("nothing was
//    restored"), with a key, and the next row follows.  Each command starts
//    with the cursor at column 1 of row 20, so what the interpreter or the
//    extractor writes at the cursor before the meter moves it lands in the
//    free rows 20 to 22, neither on the frame nor scrolling the screen.
//  - The rerun hint clears its row first: the message line may still show
//    a note there.
//  - The rerun hint upper-cases the letters a to z of the program's name but
//    never the second byte of a double-byte (Shift JIS) character, which
//    would turn it into another character.
// Safety (the checks are checks.cc's; each reads the bytes as the program
// that uses them will, through the kit's one reading of DOS bytes):
//  - A destination (script line 2, or typed in the path editor) goes into
//    the extractor's command line: one with a blank, a control character or
//    a character DOS refuses in names or the interpreter reads ('"', '<',
//    '>', '|', '/', ',', ';', '=', wildcards), one that names no directory
//    of its own (empty, the root, an empty, "." or ".." part), or one with
//    half a double-byte character (a lead byte at its end would take the
//    '\' the command adds as its second byte) is refused on the message
//    line, and a key starts a new pass.
//  - An ":EXP" row is the extractor's first six arguments: the very command
//    is read as the interpreter reads it, and a row holding '<', '>' or '|'
//    (redirection), a double quote or a control character other than the
//    tab (which would split the words otherwise), half a double-byte
//    character (a lead byte before a blank joins two words), a word
//    beginning with '-' or the switch character (switches), a seventh word
//    (its own base directory or patterns) or fewer than six words (the
//    destination would not be the base directory) is skipped, and said so.
//  - The install directory is the one made, or the entry the existence test
//    found and the user confirmed, and it must be a real directory (not a
//    link to one) that lies on its drive (not reached through a link that
//    leads off the drive, where no program could be started in it).  When
//    it is not, "Cannot make ..." or "Cannot enter ..." stands on the
//    message line and, after a key, the dialogue starts again with nothing
//    run: choosing again is what the user can do about it.  Missing
//    directories on the way are made too (C:\GAMES\DEMO on an empty drive
//    makes C:\GAMES first), each only in a parent that is itself such a
//    directory, so nothing is left behind a link that leads off the drive;
//    those made for nothing are removed again, and a confirmed removal
//    takes the ones made above the install directory too, when empty.
//    Should the change into it fail later (the directory went away during
//    the extraction), the message says so and the installer ends with
//    status 1 before any ":RUN" program or removal.
//  - A ":DEL" row with half a double-byte character is not run (the message
//    line names it).  Otherwise it is checked by the command interpreter itself
//    (dos::del_stays_inside reads the very line "del <row> > nul" as it
//    will be carried out: quotes, carriage returns, redirection): a row
//    with a drive, a leading backslash, a ".." component or a redirection
//    other than to NUL is not run; the message line names it.  Besides, the
//    interpreter's del is held inside the install directory
//    (dos::confine_del): whatever a row names, only regular files in that
//    directory or below it are deleted, never through a link.
//  - After a confirmed removal, an install directory that cannot be removed
//    (it still holds what ":DEL" did not delete: a subdirectory that an
//    ":EXP" row with switch x made, say, as "del" removes files only) is
//    named on the message line with the first entry left in it.
//  - The free figure of a default pass is wiped over the 11 columns a
//    32-bit "%9ld" can fill (2147450880, the figure of a large drive, has
//    ten digits).
//  - Every command goes to the host layer's command interpreter
//    (dos::system: the COMSPEC program when one is named, else the layer's
//    own; the removal always the layer's own), never to a host shell.
#include "install/install.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "dos/ground/dbcs.h"
#include "dos/screen/conio.h"
#include "dos/fs/dir.h"
#include "dos/fs/edge.h"
#include "dos/ground/doserr.h"
#include "dos/ground/env.h"
#include "dos/exec/exec.h"
#include "dos/fs/file.h"
#include "dos/fs/path.h"
#include "install/checks.h"
#include "install/widgets.h"

namespace install {

/* The most of install.cmd that is read: more than any script of 50 rows of
   49 characters holds, even in UTF-8 (three bytes a character at most). */
static const size_t SCRIPTMAX = 16384;

/* Blanks over the free-space figure at column 40 of row 13: as wide as
   "%9ld" can print a 32-bit figure. */
static const char AVAILWIPE[] = "           ";
static_assert(sizeof AVAILWIPE - 1 == 11, "-2147483648 takes 11 columns");

/* Upper-cases the letters a to z; every other code is returned as it is. */
static int upcase(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

/*
 * Reads a key as GetKey does and echoes it at the cursor (extended keys
 * have no character to echo).
 */
static int getkey_echo() {
  int c = GetKey();
  if (c < 256) dos::con_putch(c);
  return c;
}

/*
 * issection: whether `row` is the section row `name` (":EXP", ":RUN",
 * ":DEL"): its first four characters, letters upper-cased, equal `name`.
 * Characters after the fourth do not count.
 */
static bool issection(const char* row, const char* name) {
  for (int i = 0; i < 4; i++) {
    if (upcase(static_cast<unsigned char>(row[i])) != name[i]) return false;
  }
  return true;
}

/*
 * dosnote: after the program `name` failed to start with `err`, says on
 * the message line why when it is a DOS program that the DOS emulator
 * cannot run here, and waits for a key, so that the note is read before
 * the next program draws over it: "RUNDEMO.EXE is a DOS program: install
 * dosbox to run it, press a key.", the name upper-cased; a name too long
 * for that line gives the shorter "NAME: <reason>, press a key.", the name
 * cut to fit.  Any other failure shows nothing.  The installation goes on
 * either way.
 */
static void dosnote(int err, const char* name) {
  static const char LONG[] = " is a DOS program: ", SHORT[] = ": ", TAIL[] = ", press a key.";
  const char* why = dos::dosprog_reason(err);
  if (!why) return;
  char text[128], upper[50];
  int fixed = static_cast<int>(strlen(why) + strlen(TAIL));
  const char* is = LONG;
  int room = 71 - fixed - static_cast<int>(strlen(LONG));
  if (static_cast<int>(strlen(name)) > room) {
    is = SHORT;
    room = 71 - fixed - static_cast<int>(strlen(SHORT));
  }
  int n = 0;
  std::string_view whole(name);
  if (room > 49) room = 49;
  while (name[n] && n < room) {
    int c = static_cast<unsigned char>(name[n]);
    if (dos::dbcs::char_len(whole, n) == 2) {
      if (n + 2 > room) break;  // never half a double-byte character
      upper[n] = name[n];
      upper[n + 1] = name[n + 1];  // its second byte is no letter
      n += 2;
    } else {
      upper[n++] = static_cast<char>(upcase(c));
    }
  }
  upper[n] = 0;
  snprintf(text, sizeof text, "%s%s%s%s", upper, is, why, TAIL);
  Message(text);
  GetKey();
}

/*
 * nextsection: the index of the first section row at or after `k`, or
 * `rows` (one past the last row read) when there is none.
 */
static int nextsection(const char line[][50], int k, int rows) {
  while (k < rows && line[k][0] != ':') k++;
  return k;
}

/*
 * parent: the directory that `dospath` (a drive, ':' and a path) names its
 * last component in, into `out` of `size` bytes: the drive and the path up
 * to its last '\\' ("C:\\" for a component of the root), or the drive's
 * current directory ("C:.") for a path without one.  The second byte of a
 * double-byte character is never taken for a '\\'.
 */
static void parent(const char* dospath, char* out, int size) {
  int i, last = -1;
  std::string_view text(dospath);
  for (i = 2; dospath[i]; i++) {
    int c = static_cast<unsigned char>(dospath[i]);
    if (dos::dbcs::char_len(text, i) == 2)
      i++;
    else if (c == '\\')
      last = i;
  }
  if (last < 0)
    snprintf(out, static_cast<size_t>(size), "%.2s.", dospath);
  else
    snprintf(out, static_cast<size_t>(size), "%.*s", last == 2 ? 3 : last, dospath);
}

/*
 * unmake: removes `dospath` and the n - 1 directories above it, innermost
 * first: the `n` directories that makedirs made.  One that is not empty
 * (or cannot be removed) stays, and so do those above it.
 */
static void unmake(const char* dospath, int n) {
  char dir[81], up[81];
  snprintf(dir, sizeof dir, "%s", dospath);
  while (n-- > 0 && dos::rmdir(dir) == 0) {
    parent(dir, up, sizeof up);
    memcpy(dir, up, sizeof dir);
  }
}

/*
 * makedirs: makes the directory `dospath` (a drive, ':' and a path) and
 * every missing directory above it, from the top down.  Each is made only
 * in a parent that the removal can be held in (dos::confine_del: a real
 * directory on its drive, not a link and not reached through one that
 * leads off the drive), so nothing is made where the installation could
 * not reach it.  Returns how many it made, the last ones of the path (0:
 * `dospath` was there); -1 when one could not be made, and then those it
 * made are removed again.
 */
static int makedirs(const char* dospath) {
  char dir[81], up[81];
  dos::FindData ff;
  std::string_view text(dospath);
  int i, made = 0;

  for (i = 2;; i++) {
    int c = static_cast<unsigned char>(dospath[i]);
    if (c != 0 && dos::dbcs::char_len(text, i) == 2) {
      i++;
      continue;
    }
    if (c != 0 && (c != '\\' || i == 2)) continue;  // the root's '\\' ends no name
    snprintf(dir, sizeof dir, "%.*s", i, dospath);
    parent(dir, up, sizeof up);
    if (dos::findfirst(dir, dos::FA_DIREC, &ff) == 0) {
      /* Made by someone else inside one just made: not this run's to
         remove, and no longer what was looked at. */
      if (made > 0) {
        unmake(up, made);
        return -1;
      }
    } else if (dos::confine_del(up) != 0 || dos::mkdir(dir) != 0) {
      unmake(up, made);
      return -1;
    } else {
      made++;
    }
    if (c == 0) return made;
  }
}

/*
 * shown: `row` for the message line, at most `n` characters, with every
 * control character as '?', so that a carriage return or an escape
 * sequence in a script row cannot move the cursor off the message line.
 */
static void shown(char* out, const char* row, int n) {
  int i;
  for (i = 0; i < n && row[i]; i++) {
    int c = static_cast<unsigned char>(row[i]);
    out[i] = c < 0x20 || c == 0x7F ? '?' : row[i];
  }
  out[i] = 0;
}

/*
 * main: the installer.  Reads the script, runs dialogue passes until one is
 * accepted, then installs: creates the directory, shows the picture, runs
 * the extractor for every ":EXP" row from the start directory, changes to
 * the install directory, starts every ":RUN" program and, with a ":DEL"
 * section, offers the removal.  Returns 1 for a missing or refused script
 * and for Esc, else 0.
 */
int main(int, char**) {
  char line[50][50];
  char strbuf[80];
  int32_t space, avail;
  char drive;
  int DriveNo;
  char path[81], cpath[81];
  char scrdrive;
  char cwd[80];
  char command[81];
  int pl, done, found, made;
  dos::DiskFree diskfree;
  dos::FindData ffblk;
  dos::Stream* s;
  int rows, n, c, k, err, status, refused;
  const char* why = "";
  unsigned attr;
  long num;
  char dir[77];
  char row[48];

  /*
   * Read the script: its bytes, then as DOS text (one saved in UTF-8 is
   * converted to code page 932, dos::text_from_host), then into the 50
   * rows, refusing what does not fit them.  A file longer than any script
   * that fits is not converted: the rows refuse it as it is.
   */
  s = dos::sopen("install.cmd", "rt", &err);
  if (s == nullptr) {
    dos::std_printf(1, "Install Script file not Found!\n");
    return 1;
  }
  std::string text;
  while (text.size() < SCRIPTMAX && (c = dos::sgetc(s)) != dos::S_EOF) text += static_cast<char>(c);
  err = dos::serror(s) ? 3 : 0;
  dos::sclose(s);
  if (err == 0 && text.size() < SCRIPTMAX) {
    switch (dos::text_from_host(&text, &n)) {
      case dos::TEXT_NO_CP932:
        dos::std_printf(1, "Install Script line %d holds a character that Shift JIS does not have!\n", n);
        return 1;
      case dos::TEXT_NOT_UTF8:
        dos::std_printf(1, "Install Script line %d is not UTF-8, though the file begins as UTF-8!\n", n);
        return 1;
    }
  }
  memset(line, 0, sizeof line);
  rows = 0;
  n = 0;
  for (size_t i = 0; err == 0 && i < text.size(); i++) {
    c = static_cast<unsigned char>(text[i]);
    if (rows == 50) {
      err = 1;
    } else if (c == '\n') {
      rows++;
      n = 0;
    } else if (n == 49) {
      err = 2;
    } else {
      line[rows][n++] = static_cast<char>(c);
    }
  }
  if (err == 0 && n > 0) rows++;
  if (err == 0 && strlen(line[1]) < 2) err = 4;
  switch (err) {
    case 1:
      dos::std_printf(1, "Install Script has more than 50 lines!\n");
      return 1;
    case 2:
      dos::std_printf(1, "Install Script line %d is longer than 49 characters!\n", rows + 1);
      return 1;
    case 3:
      dos::std_printf(1, "Install Script file cannot be read!\n");
      return 1;
    case 4:
      dos::std_printf(1, "Install Script line 2 needs a drive letter and ':'!\n");
      return 1;
  }

  /* Opening screen. */
  dos::con_clrscr();
  snprintf(strbuf, sizeof strbuf, "%s Install Program\n", line[0]);
  CenterText(3, strbuf);
  DrawBox(1, 1, 80, 5);
  DrawLine(23);
  dos::con_gotoxy(10, 7);
  dos::con_cprintf("Default Drive: %c              Path: %s", line[1][0], line[1] + 2);
  num = strtol(line[2], nullptr, 10);
  space = num > INT32_MAX ? INT32_MAX : num < INT32_MIN ? INT32_MIN : static_cast<int32_t>(num);

  /* The dialogue: passes until one is accepted. */
  pl = -1;
  done = 0;
  while (!done) {
    Message("Press <Esc> to exit install program");
    dos::con_gotoxy(10, 8);
    dos::con_cputs("Use the default path (Y/N)? ");
    c = upcase(GetKey());
    if (c == 'N') {
      dos::con_putch('N');
      do {
        dos::con_gotoxy(10, 10);
        dos::con_cputs("Install to  Drive: ");
        c = upcase(GetKey());
        if (c == K_ESC) {
          dos::con_clrscr();
          return 1;
        }
        if (c < 256) dos::con_putch(c);
      } while (static_cast<signed char>(c) < 'C');
      drive = static_cast<char>(c);
      Message("Use Arrow Keys, <Ins>,<Del>,<Backspace> to Edit the Path");
      dos::con_gotoxy(40, 10);
      dos::con_cputs("Path: ");
      getst(20, line[1] + 2, path);
    } else if (c == K_ESC) {
      dos::con_clrscr();
      return 1;
    } else {
      if (c < 256) dos::con_putch(c);
      drive = static_cast<char>(upcase(static_cast<unsigned char>(line[1][0])));
      strcpy(path, line[1] + 2);
      dos::con_gotoxy(10, 10);
      dos::con_clreol();
      dos::con_gotoxy(40, 13);
      dos::con_cputs(AVAILWIPE);
    }

    n = destination(path);
    if (n != 0) {
      Message(n == 1   ? "Path refused: blank, control or \"*+,/:;<=>?[]| in it. Press a key."
              : n == 2 ? "Path refused: a part is empty, \".\" or \"..\". Press a key."
                       : "Path refused: half a double-byte character in it. Press a key.");
      GetKey();
      continue;
    }

    DriveNo = static_cast<unsigned char>(drive) - 'A';
    dos::diskfree(DriveNo + 1, &diskfree);
    if (diskfree.sclus == 0xFFFF) {
      snprintf(strbuf, sizeof strbuf, "Hard drive %c: not found! Press a key.", drive);
      Message(strbuf);
      GetKey();
      continue;
    }
    dos::con_gotoxy(22, 12);
    dos::con_cprintf("Required           Drive %c:", drive);
    dos::con_gotoxy(10, 13);
    dos::con_cprintf("Diskspace  %9ld bytes               bytes", static_cast<long>(space));
    avail = static_cast<int32_t>(static_cast<uint32_t>(diskfree.avail) * diskfree.bsec * diskfree.sclus);
    dos::con_gotoxy(40, 13);
    dos::con_cprintf("%9ld", static_cast<long>(avail));
    if (avail < space) {
      Message("Not enough disk space, press a key.");
      GetKey();
      continue;
    }
    snprintf(cpath, sizeof cpath, "%c:%.78s", drive, path);
    found = 0;
    if (dos::findfirst(cpath, dos::FA_DIREC, &ffblk) == 0) {
      Message("Path already exist, Install anyway (Y/N)? ");
      if (upcase(getkey_echo()) != 'Y') continue;
      found = 1;
    }
    Message("Proceed install (Y/N)? ");
    if (upcase(getkey_echo()) == 'N') continue;

    /*
     * The install directory: made now, or the one found above and
     * confirmed.  It must be a real directory (not a link to one); the
     * removal is held inside it from here on.  Otherwise nothing is run
     * and the dialogue starts again.
     */
    Message("Preparing Installation, Please Wait...");
    made = found ? 0 : makedirs(cpath);
    if (made <= 0 && !found) {
      snprintf(strbuf, sizeof strbuf, "Cannot make %.40s, press a key.", cpath);
      Message(strbuf);
      GetKey();
      continue;
    }
    if (dos::confine_del(cpath) != 0) {
      unmake(cpath, made);
      snprintf(strbuf, sizeof strbuf, "Cannot enter %.40s, press a key.", cpath);
      Message(strbuf);
      GetKey();
      continue;
    }
    done = 1;
  }

  /* The installation. */
  scrdrive = static_cast<char>('A' + dos::get_drive());
  snprintf(strbuf, sizeof strbuf, "%c:%s", scrdrive, line[3]);
  if (line[3][0] != 0 && dos::getattr(strbuf, &attr) == 0 && !(attr & dos::FA_DIREC)) {
    const char* argv[] = {"imgshow", line[3], nullptr};
    dosnote(dos::exec("imgshow", argv, &status), "imgshow");
  }

  k = nextsection(line, 5, rows);
  if (k < rows && issection(line[k], ":EXP")) {
    for (k++; k < rows && line[k][0] != ':'; k++) {
      n = expcommand(line[k], cpath, command, sizeof command);
      if (n != 0) {
        snprintf(strbuf, sizeof strbuf,
                 n == 1   ? "Line %d skipped: redirection in the command. Press a key."
                 : n == 2 ? "Line %d skipped: quotes or control characters. Press a key."
                 : n == 3 ? "Line %d skipped: switches or a base directory in it. Press a key."
                 : n == 4 ? "Line %d skipped: command too long. Press a key."
                 : n == 5 ? "Line %d skipped: half a double-byte character in it. Press a key."
                          : "Line %d skipped: fewer than six arguments. Press a key.",
                 k + 1);
        Message(strbuf);
        GetKey();
        continue;
      }
      /* Notes written at the cursor before the meter moves it land in the
         free rows 20 to 22 (a missing archive is two line ends, a line
         and a line end), never on the frame and never scrolling. */
      dos::con_gotoxy(1, 20);
      if (dos::system(command) == -1) {
        snprintf(strbuf, sizeof strbuf, "Line %d: the extractor did not run; nothing was restored. Press a key.",
                 k + 1);
        Message(strbuf);
        GetKey();
      }
    }
  }

  dos::set_drive(DriveNo);
  if (dos::getcwd(0, dir, sizeof dir) == 0)
    snprintf(cwd, sizeof cwd, "%c:\\%s", drive, dir);
  else
    cwd[0] = 0;
  if (dos::chdir(path) != 0) {
    /* Nothing is run or deleted anywhere but in the install directory. */
    snprintf(strbuf, sizeof strbuf, "Cannot enter %.40s, press a key.", cpath);
    Message(strbuf);
    GetKey();
    return 1;
  }

  if (k < rows && issection(line[k], ":RUN")) {
    for (k++; k < rows && line[k][0] != ':'; k++) {
      pl = k;
      const char* argv[] = {line[k], nullptr};
      dosnote(dos::exec(line[k], argv, &status), line[k]);
    }
  }

  if (!(k < rows && issection(line[k], ":DEL"))) return 0;
  dos::con_textcolor(15);
  CenterText(21, "Do you want to delete this demo (Y/N)");
  while (dos::bios_keyready()) dos::bios_readkey();
  c = GetKey();
  if (upcase(c) == 'Y') {
    refused = -1;
    for (k++; k < rows && line[k][0] != ':'; k++) {
      n = delcommand(line[k], command, sizeof command);
      if (n != 0) {
        why = n == 1 ? "outside" : "half a character";
        shown(row, line[k], 71 - static_cast<int>(strlen("Not deleted (): ") + strlen(why)));
        snprintf(strbuf, sizeof strbuf, "Not deleted (%s): %s", why, row);
        Message(strbuf);
        refused = k;
        continue;
      }
      dos::system(command);
    }
    dos::chdir(cwd);
    err = dos::rmdir(path);
    if (err == 0 && made > 1) {
      /* The directories made above it for it go too, when empty. */
      parent(cpath, dir, sizeof dir);
      unmake(dir, made - 1);
    }
    if (err != 0 && err != dos::E_NOPATH) {
      /* The directory stays: say so, and why. */
      snprintf(strbuf, sizeof strbuf, "%.30s\\*.*", cpath);
      if (dos::findfirst(strbuf, dos::FA_DIREC | dos::FA_HIDDEN | dos::FA_SYSTEM, &ffblk) == 0) {
        while (strcmp(ffblk.name, ".") == 0 || strcmp(ffblk.name, "..") == 0) {
          if (dos::findnext(&ffblk) != 0) {
            ffblk.name[0] = 0;
            break;
          }
        }
      } else {
        ffblk.name[0] = 0;
      }
      /* The message line holds 71 columns.  A row refused above stays
         named: it is part of the reason. */
      n = snprintf(strbuf, sizeof strbuf, "%.30s not removed", cpath);
      if (refused >= 0) {
        shown(row, line[refused], 47);
        snprintf(strbuf + n, sizeof strbuf - n, "; not deleted (%s): %.*s", why,
                 71 - n - static_cast<int>(strlen("; not deleted (): ") + strlen(why)), row);
      } else {
        shown(row, ffblk.name, 12);
        if (row[0])
          snprintf(strbuf + n, sizeof strbuf - n, ": it still holds %s", row);
        else
          snprintf(strbuf + n, sizeof strbuf - n, " (DOS error %d)", err);
      }
      Message(strbuf);
    }
    return 0;
  }
  if (pl >= 0) {
    std::string_view prog(line[pl]);
    for (n = 0; line[pl][n]; n++) {
      c = static_cast<unsigned char>(line[pl][n]);
      if (dos::dbcs::char_len(prog, n) == 2)
        n++;  // a double-byte character: its second byte is no letter
      else
        line[pl][n] = static_cast<char>(upcase(c));
    }
    snprintf(strbuf, sizeof strbuf, "%s then press RETURN", line[pl]);
    CenterText(23, "To rerun this program type");
    /* Over an empty row, not over what the message line still shows. */
    dos::con_gotoxy(1, 24);
    dos::con_clreol();
    CenterText(24, strbuf);
  }
  return 0;
}

}  // namespace install
