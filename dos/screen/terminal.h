// SPDX-License-Identifier: MIT
// The terminal that shows the display: raw mode, the keys typed into it,
// painting, its size and giving it back.  Internal to the host layer.
//
// While a program of this layer holds the screen (from the first console or
// video call, when standard input is the terminal and the program is in
// its foreground), the terminal is the screen's for the whole run: no echo,
// no line editing, no signals from keys, no flow control.  Keys typed while
// no key is read are read at the next service call, as the BIOS takes
// them, into the BIOS keyboard buffer of the shared display (15 keys; more
// are dropped); a Ctrl-C among them is Ctrl-Break when Ctrl-Break checking
// is on, and otherwise stays in the buffer as a key (2E03h) that console
// input takes as Ctrl-Break and emptying the buffer drops, as on DOS.  The terminal's mode as found is given back on every way out:
// normal end, exit, Ctrl-Break, SIGTERM, SIGHUP, SIGINT from outside.
//
// The screen occupies 25 rows of the user's terminal (the normal screen,
// not the alternate one): row 1 is the row where the cursor stood when the
// first program began, or higher when fewer than 25 rows are left below
// it.  A terminal smaller than 80 x 25 is told so on one line ("needs
// 80 × 25, this terminal is 60 × 20") and the program waits until it is
// large enough; Esc stops the wait and is kept as a key, so the program
// then reads it where it stands (the installer's first question leaves on
// it), and Ctrl-C is Ctrl-Break.  When the keys do not come from the
// terminal, nobody can answer: it is told so and not waited for.  A
// resize repaints the whole screen.
//
// TERM=dumb (or unset), or a terminal that does not answer the cursor
// position query within DSR_WAIT_MS: no escape sequence is sent; the first
// program says once, on one plain line, that there is no screen, and every
// program then writes the screen to the terminal as lines of text (line
// mode, display.h), its standard output and error going onto the screen as
// on any terminal; keys are read a line at a time, one key per line.
//
// Programs that are not this layer's own (a host program, a COMSPEC
// command, an emulator) run as a shell runs a job: the terminal in the
// user's mode, the program in a process group of its own in the
// terminal's foreground, so Ctrl-C reaches it and it alone; afterwards the
// terminal is the screen's again and the screen is repainted from the
// display, as the program may have written over it.  The layer's own
// programs (they carry an ELF note "DOSKIT") share the display and the
// terminal's mode, and need no repaint.
#pragma once

#include <spawn.h>
#include <sys/types.h>
#include <termios.h>

#include <string>

namespace dos::terminal {

constexpr int DSR_WAIT_MS = 300;  // how long the terminal may take to report its cursor
constexpr int PAINT_MS = 20;      // console output is painted at most this late

// display.cc: the display was attached in this process; `creator`: this
// process made it.  Places the screen and takes the terminal.
void attach(bool creator);
// The in-memory backend: no terminal, nothing marked.
void use_memory();
// The terminal is the screen's for this run (raw mode held).
bool held();
// Raw mode for one key read when it is not held for the run.
bool raw_for_read();
void raw_read_done();
// Reads, without waiting, what was typed on the terminal into the
// keyboard's pending bytes.  Looks at most every few milliseconds unless
// `now`.  True when bytes came.
bool read_typeahead(bool now);
// A resize was noticed since the last paint.
bool resize_pending();

// ---- programs that are not the layer's own ----

// Whether the host executable at `path` is one of this layer's programs.
bool kit_program(const std::string& path);

struct Job {
  int tty = -1;          // the terminal handed to the program; -1: none
  bool repaint = false;  // repaint the screen when it ends
  struct termios back;   // the screen's mode, set again afterwards
  int holder = 0;        // who held the terminal before
  bool held = false;     // the ending signals are held back until job_started
  sigset_t mask;         // the signal mask before that, the child's
};
// Before a program starts: the screen brought up to date and, for a
// program that is not the kit's, the terminal put in the user's mode.
Job job_begin(bool kit);
// Adds to the spawn attributes what puts the program in its own process
// group in the terminal's foreground (nothing when no terminal is handed
// over).  Holds back the signals that end this program until job_started,
// so that one arriving while the program starts still ends the program
// with it; the child starts with the mask this program had.
void job_spawn_attrs(Job& j, posix_spawnattr_t* attr, posix_spawn_file_actions_t* fa);
// Right after the spawn (pid 0: it failed): the program is the one a
// signal that ends this one ends too; the held signals come now.
void job_started(Job& j, pid_t pid);
// Waits for the program as a shell waits for its job (a program stopped by
// a terminal signal is given the terminal and continued).  As waitpid.
pid_t job_wait(const Job& j, pid_t pid, int* ws);
// After it ended: the terminal the screen's again and, when asked for,
// the screen repainted.
void job_end(const Job& j);

}  // namespace dos::terminal
