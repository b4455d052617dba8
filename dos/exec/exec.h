// SPDX-License-Identifier: MIT
// The programs room: run a program by file name and wait, the command
// interpreter, and the hand-over to a DOS emulator (emu.h) for an original
// disk's programs.  It uses every room below it (fs/ to find and confine
// names, screen/ to hand the terminal to a job and repaint, the ground) and
// is the only room that starts processes.
#pragma once

#include <string>
#include <vector>

namespace dos {

// INT 21h AH=4Bh: runs the program `name` (a DOS path; tried as given, then
// with ".COM", then with ".EXE"; the PATH is not searched) with the arguments
// argv[1..] (argv[0] is passed as the program's argument zero), waits, and
// stores its exit status.  A program that cannot be started gives E_NOFILE,
// E_ACCESS or E_BADFORMAT; it never crashes the caller.  Host executables run
// with the current directory of the current drive as their working
// directory, the environment (drive mapping, current directories, display)
// inherited.  *status is the exit status, or 128 + the signal that ended
// the program.  A Ctrl-C that reached the child is not acted on again in the
// caller.  A DOS executable (an original disk's program) runs in the DOS
// emulator with the layer's drives, in the current drive and directory,
// with argv[1..] as its command tail; a host program among the candidates
// wins over it.  When the emulator cannot run it: E_NOEMU, E_NODISPLAY or
// E_NOREACH (see dosprog_reason).
int exec(const char* name, const char* const* argv, int* status);

// The command interpreter (system()): when COMSPEC names a program, it runs
// as COMSPEC /C <line>.  Otherwise the layer carries the line out itself: the
// built-in `del` (wildcards, relative to the current directory), output
// redirection with '>' (NUL included), and programs found in the current
// directory and then along PATH, in any case.  The line is split into words
// by the layer; it never reaches a host shell; '<' and '>>' redirect too.
// Returns the program's status, or -1 when nothing could be started (the
// built-in del: 0, or 1 when something was not deleted).  exec.cc tells the
// whole rule.
int system(const char* line);

// A command line as the interpreter reads it (see system()): its words, quotes
// removed, and its redirections.
struct CommandLine {
  std::vector<std::string> words;
  struct Redirection {
    int fd;  // 0 for '<', 1 for '>' and '>>'
    bool append;
    std::string target;
  };
  std::vector<Redirection> redirs;
};

// Reads `line` as the interpreter will carry it out, so that a program
// composing a line can check the very words it becomes.  False on a syntax
// error (a redirection without a file, a lone lead byte at the end).
bool read_command(const std::string& line, CommandLine* out);

// Holds the interpreter's `del` inside directory `dospath`: from now on it
// deletes only regular files whose directory is that one or lies below it
// (found by what the host's directories are, links resolved), and a `del`
// line is carried out by the layer even when COMSPEC names another
// interpreter, since only the layer's own can be held there.  E_NOPATH when
// `dospath` is no directory; E_ACCESS when it is a link to one, or when a
// link on its way leads off its drive (no drive holds it, so no program
// could be started in it).  nullptr lifts the confinement.
int confine_del(const char* dospath);

// Whether the command line `line`, as the interpreter reads it (quotes,
// blanks, carriage returns, redirection), is a `del` (or `erase`) that names
// only files below the current directory: no argument with a drive, none
// from the root, no ".." (or longer run of dots) component, and no
// redirection but to NUL.  Switches are ignored as del ignores them.
bool del_stays_inside(const char* line);

// Why a DOS program could not run, for "NAME is a DOS program: <reason>":
// the reason for E_NOEMU, E_NODISPLAY and E_NOREACH, nullptr for any other
// code.
const char* dosprog_reason(int err);

}  // namespace dos
