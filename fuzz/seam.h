// SPDX-License-Identifier: MIT
// The harness seam of the fuzz targets.
//
// The extractor ends a run through its error routine, and `usage` and the
// installer through exit(); a fuzz target must come back from both to take
// the next input.  The fuzz programs are linked with
//   --wrap=_ZN5expak5errorEiPKc --wrap=_ZN5expak7e_fopenEPKcS1_i
//   --wrap=exit --wrap=atexit --wrap=_ZN3dos13bios_keyreadyEv
// so that every call of expak::error and expak::e_fopen from another module
// and every call of exit() lands in seam.cc.  Inside fuzzseam::guarded()
// those calls come back to it (the error routine after its clean-up of file1
// and file3, without the message and without deleting anything); outside
// they behave as usual.  Inside, bios_keyready() also reports no key, so
// that keys queued for later questions survive the installer's emptying of
// the keyboard buffer.
#pragma once

#include <functional>

namespace fuzzseam {

enum Outcome { RETURNED = 0, ERROR = 1, EXITED = 2 };

// Runs f.  Returns RETURNED when f returned, ERROR when it reached the
// extractor's error routine (*code = the error number), EXITED when it called
// exit() (*code = the status).  Code run by f must hold no object with a
// destructor that matters across the jump: the extractor and the installer
// are plain functions over static state, as the jump expects.
Outcome guarded(const std::function<void()>& f, int* code = nullptr);

// Puts the extractor's run settings back as a fresh start has them
// (switches, patterns, exit status, streams), for the next input.
void reset_extractor();

// Empties the keyboard queue between inputs.
void drain_keys();

// Number of error-routine entries and exits caught so far (for the replay's
// summary).
long caught();

}  // namespace fuzzseam
