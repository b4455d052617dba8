// SPDX-License-Identifier: MIT
// Ctrl-Break.
//
// Ctrl-C typed on the terminal (a key: the terminal raises no signals
// while a program holds it, terminal.h) and SIGINT from outside are
// Ctrl-Break.  A Ctrl-C typed while no key is read is found at the next
// service call while checking is on, else by the next console input.  The signal handler,
// installed when the program first sets a handler or the checking state or
// uses the console (until then Ctrl-C ends it as any host program), only
// records it (without SA_RESTART, so a blocked read of the keyboard returns
// with EINTR); the program's handler
// runs from the next service call of this layer while checking is on
// (console input and output check always, through check_break_io, as DOS
// does), never inside the signal handler.  The pending break is cleared
// before the handler runs; a handler that returns lets the program go on.
// Without a handler the program gives the terminal back (the restore hook) and
// ends as killed by SIGINT.  Input that runs out while a key is awaited acts
// as Ctrl-Break too (raise_break).  Checking starts off, as DOS's BREAK=OFF.
// Once a program has a break handler, SIGTERM and SIGHUP are taken as a
// break too (at the next service call, whatever the checking state), so a
// program ended from outside cleans up as it does on Ctrl-Break; should the
// handler return, the program then ends by that signal.
// For tests, DOSBREAK_AT=N brings a Ctrl-Break (a SIGINT to itself) at the
// program's Nth service call, counted from its start.
#pragma once

namespace dos {

using BreakHandler = void (*)();

int get_cbrk();            // INT 21h 3300h
void set_cbrk(int state);  // INT 21h 3301h
void set_break_handler(BreakHandler h);  // INT 23h; nullptr: end the program
void check_break();        // called at every service entry; runs the handler when due
void raise_break();        // what a lost input calls: as if Ctrl-Break was pressed
void check_break_io();     // console I/O: runs a pending break whatever the checking state
bool break_pending();      // a break is recorded and not yet acted on
// Drops a recorded break.  exec calls it after a child ends: the Ctrl-C the
// terminal sent to the whole foreground group belonged to the child, as on
// DOS, where only the running program sees it.
void discard_break();
// The terminal's look, at each service call, at the keys typed since the
// last one.  With checking on, a Ctrl-C among them is a Ctrl-Break and the
// hook says so; with checking off it stays in the keyboard buffer as a key,
// as DOS leaves it, for console input to find.
void set_service_hook(bool (*hook)(bool checking));
// What gives the terminal back before a break or an asked-for end ends the
// program: the screen sets it (its con_restore), so that brk needs nothing
// of the screen.  Called from signal handlers too: it must be
// async-signal-safe.
void set_restore_hook(void (*restore)());

}  // namespace dos
