// Screenshots of the window as PNG files (8-bit RGB, no interlace), for a person to look at.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ui::fltk {

// The PNG bytes of width x height RGB pixels (3 bytes each, rows from the top); empty when
// a dimension is below 1 or the image is too large to encode.
std::vector<uint8_t> EncodePng(int width, int height, const uint8_t* rgb);

// Writes EncodePng's bytes to path through a temporary file and a rename, so that a reader
// never meets half a file. False when nothing could be written.
bool WritePng(const std::string& path, int width, int height, const uint8_t* rgb);

}  // namespace ui::fltk
