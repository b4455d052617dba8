// Ctrl-Break.
//
// SIGINT (Ctrl-C on the terminal) is Ctrl-Break.  The signal handler only
// records it; the program's handler runs from the next service call of this
// layer while checking is on (console input is checked always, as DOS does),
// never inside the signal handler.  Without a handler the program ends with
// the terminal restored.  Input that runs out while a key is awaited acts as
// Ctrl-Break too.
#pragma once

namespace dos {

using BreakHandler = void (*)();

int get_cbrk();            // INT 21h 3300h
void set_cbrk(int state);  // INT 21h 3301h
void set_break_handler(BreakHandler h);  // INT 23h; nullptr: end the program
void check_break();        // called at every service entry; runs the handler when due
void raise_break();        // what a lost input calls: as if Ctrl-Break was pressed

}  // namespace dos
