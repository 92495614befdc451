// The splash picture: a PNG decoded by the Windows Imaging Component into a bitmap that a
// layered window shows as it is, and the progress line drawn into it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// A decoded picture: 32-bit premultiplied BGRA pixels, top row first, in a DIB section selected
// into a memory device context.
struct splash_picture {
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;  // what `memory` held before `bitmap`
  std::uint32_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Decodes the `size` bytes of a PNG file at `png` into `picture`. False, with `picture` empty,
// when the Imaging Component is missing or cannot decode it. COM must be initialised on the
// calling thread.
bool decode_splash_picture(const unsigned char* png, std::size_t size, splash_picture& picture);

// Releases what decode_splash_picture made; `picture` is empty afterwards.
void release_splash_picture(splash_picture& picture);

// Draws the progress line into the bottom progress_line_height rows (progress_line.h): `filled`
// pixels from the left in the line's colour, the rest as its darker, translucent track.
void draw_progress_line(splash_picture& picture, std::uint32_t filled);
