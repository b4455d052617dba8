// SPDX-License-Identifier: MIT
// The help text of the extractor: the switch syntax and the command and
// switch lists of the full Varzo archiver, of which this program is the
// extract command alone.  One fixed string without a final line end; the
// colons of the left-hand entries stand in column 7, those of the right-hand
// entries in column 42, and the rules are 79 characters wide.
#include "expak/usage.h"

namespace expak {

const char use[] =
    "     Varzo 2.30x  -  the extract command on its own, for installation kits\n"
    "========================================================== 22 Dec 2026 ========\n"
    "              <<< A high-performance file-compression program >>>\n"
    "===============================================================================\n"
    "  usage : Varzo [<command>] [{{/|-}{<switch>[-|+|2|<option>]}}...] <archive>\n"
    "                  [{<drive name>:}|{<base directory>\\}] [<path name> ...]\n"
    "-------------------------------------------------------------------------------\n"
    "  <command>\n"
    "     a: Add files to archive            u: Update files to archive\n"
    "     f: Freshen files in archive        m: Move new files into archive\n"
    "     d: Delete files from archive     e,x: EXtract files from archive\n"
    "     p: disPlay files in archive      l,v: View List of files in archive\n"
    "     s: make a Self-extract archive     t: Test integrity of archive\n"
    "  <switch>\n"
    "     r: Recursively collect files       w: assign Work directory\n"
    "     x: allow eXtended file names       m: no Message for query\n"
    "     p: distinguish full Path names     c: skip time-stamp Comparison\n"
    "     a: allow any Attributes of files   v: View files by another utility\n"
    "     n: display No indicator            k: Key word for an automatic batch file\n"
    "     t: archive's Time-stamp option\n"
    "===============================================================================\n"
    "  This extractor may be copied and handed on freely together with the files\n"
    "  it restores.  Its manual is the README of the installation kit.";

}  // namespace expak
