// SPDX-License-Identifier: MIT
// The installer: reads "install.cmd", runs the one-screen dialogue, checks
// the drive and its free space, creates the destination, shows the picture,
// runs the extractor for every archive row, starts the programs and offers
// to remove what was installed.
#pragma once

namespace install {

// The whole program.  Arguments are ignored.  Returns the exit status: 1
// when the script is missing or refused or the user leaves with Esc, 0 at a
// normal end.
int main(int argc, char** argv);

}  // namespace install
