// SPDX-License-Identifier: MIT
// How a graphics screen is shown on the terminal (picture.cc): at the
// terminal's own pixels through an image protocol (sixel, kitty, iTerm2),
// as symbol mosaics, both drawn by libchafa, or with the layer's own half
// blocks (terminal.cc) where the library is missing.  Internal to the host
// layer.
//
// libchafa is loaded when a graphics screen is first painted, not when a
// program starts, so the programs that never show one (the installer,
// expak in text mode) start without it and its dependencies.  The build
// may leave it out (KIT_CHAFA=OFF, or libchafa-dev missing); then every
// terminal gets half blocks.
#pragma once

#include <string>

#include "dos/screen/display.h"

namespace dos::display::picture {

// The ways of showing a graphics screen (the shared record keeps the one
// chosen, so a program's children need not ask the terminal again).
constexpr int UNKNOWN = 0, BLOCKS = 1, SYMBOLS = 2, SIXEL = 3, KITTY = 4, ITERM = 5;

// The way DOSPICTURE asks for ("blocks", "symbols", "sixel", "kitty",
// "iterm"), UNKNOWN when it is unset or names none of them.
int forced();
// Whether libchafa is built in and could be loaded.
bool available();
// What libchafa's terminal database says of this terminal (from TERM and
// the variables terminals set): KITTY, ITERM, SIXEL, or UNKNOWN.
int detected();

// A rectangle of terminal cells over the graphics screen.
struct Region {
  int c0, r0, c1, r1;  // cells of the screen, 0-based, both corners included
  int tx, ty;          // the terminal cell of (c0, r0), 1-based
  int cell_w, cell_h;  // the terminal's cell in pixels (pixel protocols)
  int id;              // kitty: the image's number, whose earlier image it replaces
};
// Appends to `out` what shows the region of the current graphics screen
// in `way` (SYMBOLS, SIXEL, KITTY or ITERM), cursor movements included;
// cells over text (CELL_TEXT, where a text cell is one terminal cell) show
// their character in symbol mosaics.  False when nothing could be made
// (the library failed): the caller draws half blocks instead.
bool paint(int way, const State& s, const ModeInfo& m, const Region& r, std::string& out);
// What takes every image of `way` off the terminal before text or a new
// picture is drawn where one was ("" when drawing over it is enough).
const char* clear(int way);

}  // namespace dos::display::picture
