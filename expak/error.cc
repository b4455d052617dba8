// SPDX-License-Identifier: MIT
// Error reporting: the table of error texts, the error routine that ends a
// run, the note routine, and the open that reports its own failure.
//
// Every fatal condition of the extractor goes by number through error(); no
// function returns an error code for one.  error() writes the message to the
// standard error stream, closes the archive, deletes the member file being
// written (only that one: members restored before it stay) and ends the run
// with exit status 2.
#include <cstdlib>

#include "dos/ground/brk.h"
#include "dos/screen/conio.h"
#include "dos/fs/dir.h"
#include "dos/ground/doserr.h"
#include "dos/fs/file.h"
#include "expak/expak.h"

namespace expak {

// Error numbers 0..25 and their texts.  Several are never raised by this tool
// but keep their numbers, as the full archiver has them.
const char* const errmes[26] = {
    "Unknown error",                      // 0
    "Invalid command",                    // 1
    "Too many files in command line",     // 2
    "No archive name",                    // 3: no archive name among the arguments
    "No file name",                       // 4
    "Archive not found",                  // 5: no such archive, or it cannot be opened
    "Can't rename Archive",               // 6
    "Can't create temporary file",        // 7
    "Same names in another path",         // 8
    "Too many files matched",             // 9
    "Too long path name",                 // 10
    "No file found",                      // 11: no header signature, or nothing matched
    "Can't create file",                  // 12
    "Can't read file",                    // 13: reading the archive failed
    "Can't write file",                   // 14: writing a member failed
    "Memory overflow",                    // 15
    "Invalid switch",                     // 16
    "Ctrl-break pressed",                 // 17
    "Can't find File",                    // 18: a pattern that matched nothing (a note)
    "\nFailed in copying temporary file to archive",  // 19
    "Extension of archive(%s) is not '.LZH'. May cotinue process? [Y/N] ",  // 20
    "Already exist. Overwrite? [Y/N] ",   // 21
    "Make directory? [Y/N] ",             // 22: the directory query
    "Failed in making directory",         // 23
    "CRC Err\n",                          // 24
    "Read only!",                         // 25: access denied; the read-only notice
};

// Fatal conditions that the table above has no text for, numbered on from
// it: a header whose data no 32-bit archive position can reach; an argument
// whose last byte begins a double-byte character, which would pair with
// whatever is put after it.
const char* const hostmes[2] = {
    "Damaged header, its data beyond 4 GiB",      // 26: BADHEAD
    "Name ends in half a double-byte character",  // 27: HALFCHAR
};

namespace {

// A Ctrl-Break that arrives while the run is being ended changes nothing: the
// run ends anyway.  Taking it here keeps the clean-up from being cut short.
void ignorebreak() {}

bool unlink_due;  // the member file is closed (or being closed) but not yet deleted
bool exiting;     // std::exit has been called: exit-time routines are running

}  // namespace

// Reports error errcode (0..25, or 26 and 27 from hostmes; another number
// reports as 0) with the
// optional name p and ends the run with exit status 2:
//   "\n" text [" : 'p'"] "\n" on the standard error stream, then the member
//   file being written (file3) is closed and deleted (pathname), then the
//   archive (file1) is closed, then std::exit(2) runs the exit-time routines.
// Ctrl-Break is taken and ignored from here on.  Safe to re-enter (a service
// call of the clean-up may still run the old break handler, which comes back
// here): the first report is the one written, once; each stream is set to
// none before it is closed, so a second entry finishes what is left; an
// entry from an exit-time routine ends the process at once.
[[noreturn]] void error(int errcode, const char* p) {
  static bool entered, printed;
  static int code;
  static const char* name;
  if (!entered) {
    entered = true;
    code = errcode < 0 || errcode > HALFCHAR ? 0 : errcode;
    name = p;
  } else if (exiting) {
    std::_Exit(2);
  }
  dos::set_break_handler(ignorebreak);
  if (!printed) {
    printed = true;
    dos::std_printf(2, "\n%s", code <= 25 ? errmes[code] : hostmes[code - 26]);
    if (name) dos::std_printf(2, " : '%s'", name);
    dos::std_printf(2, "\n");
  }
  if (file3) {
    dos::Stream* s = file3;
    file3 = nullptr;
    unlink_due = true;
    dos::sclose(s);
  }
  if (unlink_due) {
    unlink_due = false;
    dos::unlink(pathname);
  }
  if (file1) {
    dos::Stream* s = file1;
    file1 = nullptr;
    dos::sclose(s);
  }
  exiting = true;
  std::exit(2);
}

// Writes the note p, then " : 'q'" when q is given, then a line end, to the
// standard output.  The run goes on.  Names (q here, the name of error())
// reach a redirected stream as the host's text, their control characters
// as glyphs (dos::std_write).
void message(const char* p, const char* q) {
  dos::std_printf(1, "%s", p);
  if (q) dos::std_printf(1, " : '%s'", q);
  dos::std_printf(1, "\n");
}

// Opens fname with mode ("rb", "wb", "rt") and returns the stream.  On
// failure it does not return: access denied (DOS error 5) reports error 25
// ("Read only!"), any other failure error errID, both with fname.
dos::Stream* e_fopen(const char* fname, const char* mode, int errID) {
  int err = 0;
  dos::Stream* s = dos::sopen(fname, mode, &err);
  if (!s) error(err == dos::E_ACCESS ? 25 : errID, fname);
  return s;
}

}  // namespace expak
