// The GIF decoder: GIF87a and GIF89a streams into frames of 32-bit colours (0x00BBGGRR, rows top
// to bottom). Every image descriptor of the stream gives a frame; the pictures of the program use
// the first. Platform-free: the resource loading and the screen bitmap are in ui/gifres.
#pragma once
#include <cstddef>
#include <cstdint>

// Frames larger than this many pixels are refused (their buffers would not fit in memory).
constexpr uint32_t GIF_MAX_PIXELS = 1u << 24;
constexpr int GIF_TABLE_SIZE = 4096;  // LZW table entries and the longest string
constexpr int GIF_MAX_CODE_BITS = 12;

struct GifFrame {
  int left, top;  // from the image descriptor (not used for the picture)
  int delay;      // milliseconds, from the graphic control extension
  int width, height;
  uint32_t count;       // width * height
  uint32_t* pixels;     // `count` colours
  int32_t transparent;  // -1, or the colour given to transparent pixels (one no palette entry has)
  GifFrame* next;
};

// Decodes a whole stream. Null when it is no GIF, ends without its trailer, is cut off inside a
// block, or an image cannot be decoded at all (a minimum code size above 11, a frame too large).
// LZW data that ends early or goes wrong leaves the rest of its frame zero and keeps the frame.
GifFrame* GIF_Decode(const uint8_t* data, size_t size);
void GIF_FreeFrames(GifFrame* frames);
