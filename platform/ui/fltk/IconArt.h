// The program's icons, drawn by the program itself: 128 the normal icon (window, tray, About
// box), 132 and 133 the two faces of the tray alert. Any other number gets a plain grey tile,
// so a wrong number is visible rather than blank.
#pragma once
#include <cstdint>
#include <vector>

class Fl_RGB_Image;

namespace ui::fltk {

// RGBA pixels of an icon, size x size, rows from the top, edges anti-aliased; empty for a
// size below 1 or above 256.
std::vector<uint8_t> PaintIcon(int number, int size);

// The icon as an FLTK image, made once per number and size and kept for the process
// (the GUI thread only).
const Fl_RGB_Image* IconImage(int number, int size);

}  // namespace ui::fltk
