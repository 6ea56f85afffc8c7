// The GIF decoder.
//
//   GIF_Decode      header, global palette (or the grey ramp), then blocks until the trailer:
//     read_image    descriptor, local palette, graphic control data, sub-blocks, decode_lzw
//     decode_lzw    variable-length codes, least significant bit first, into colour indices
#include "ui/gif.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "core/zone.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

int read_byte(Input* in) { return in->pos < in->size ? in->data[in->pos++] : -1; }

// Reads up to `count` bytes; the rest of `out` is zero. Returns the bytes read.
size_t read_block(Input* in, uint8_t* out, size_t count) {
  size_t n = std::min(count, in->size - in->pos);
  memcpy(out, in->data + in->pos, n);
  memset(out + n, 0, count - n);
  in->pos += n;
  return n;
}

struct Palette {
  uint32_t colours[256];
  int count;
};

void read_palette(Input* in, int bits, Palette* p) {
  p->count = 1 << bits;
  uint8_t rgb[3 * 256];
  read_block(in, rgb, (size_t)3 * p->count);
  for (int i = 0; i < p->count; i++)
    p->colours[i] = rgb[3 * i] | (uint32_t)rgb[3 * i + 1] << 8 | (uint32_t)rgb[3 * i + 2] << 16;
}

// A colour no palette entry has: the smallest v for which the sorted, de-duplicated palette
// does not hold v at position v.
int32_t free_colour(const Palette* p) {
  uint32_t sorted[256];
  memcpy(sorted, p->colours, sizeof(uint32_t) * p->count);
  std::sort(sorted, sorted + p->count);
  int n = (int)(std::unique(sorted, sorted + p->count) - sorted);
  int32_t v = 0;
  while (v < n && sorted[v] == (uint32_t)v) v++;
  return v;
}

// Skips data sub-blocks up to the zero length byte; false when the data ends first.
bool skip_sub_blocks(Input* in) {
  for (;;) {
    int n = read_byte(in);
    if (n < 0) return false;
    if (n == 0) return true;
    if (in->size - in->pos < (size_t)n) return false;
    in->pos += (size_t)n;
  }
}

struct Lzw {
  uint16_t prefix[GIF_TABLE_SIZE];
  uint8_t suffix[GIF_TABLE_SIZE];
  uint8_t stack[GIF_TABLE_SIZE];
};

struct Bits {
  const uint8_t* data;
  size_t size;
  size_t bit;
};

int read_code(Bits* b, int bits) {
  if (b->bit + (size_t)bits > b->size * 8) return -1;
  int code = 0;
  for (int i = 0; i < bits; i++, b->bit++)
    code |= ((b->data[b->bit >> 3] >> (b->bit & 7)) & 1) << i;
  return code;
}

// Writes colour indices in stream order into `out` (`count` entries); returns how many. Stops
// at the end code, at the end of the data, or at a code that cannot be right.
uint32_t decode_lzw(Lzw* t, int min_bits, const uint8_t* data, size_t size, uint16_t* out,
                    uint32_t count) {
  const int clear = 1 << min_bits, end = clear + 1, first_free = clear + 2;
  int next = first_free, bits = min_bits + 1, previous = clear;
  Bits in{data, size, 0};
  uint32_t written = 0;
  while (written < count) {
    int code = read_code(&in, bits);
    if (code < 0 || code == end) break;
    if (code == clear) {
      bits = min_bits + 1;
      next = first_free;
      previous = clear;
      continue;
    }
    int length = 0;
    int first;
    if (code < next) {
      int c = code;
      while (c >= first_free) {
        t->stack[length++] = t->suffix[c];
        c = t->prefix[c];
      }
      t->stack[length++] = (uint8_t)c;  // a root: the colour index itself (below the clear code)
      first = c;
    } else {
      // Only the code being defined right now can follow; anything beyond it, or right after a
      // clear, is damage.
      if (code > next || previous == clear) break;
      int c = previous;
      t->stack[length++] = 0;  // the last character, filled in below
      while (c >= first_free) {
        t->stack[length++] = t->suffix[c];
        c = t->prefix[c];
      }
      t->stack[length++] = (uint8_t)c;
      first = c;
      t->stack[0] = (uint8_t)first;
    }
    if (length > GIF_TABLE_SIZE) break;
    if (previous != clear && next < GIF_TABLE_SIZE) {
      // A full table takes no more entries until the next clear code (a deferred clear).
      t->prefix[next] = (uint16_t)previous;
      t->suffix[next] = (uint8_t)first;
      next++;
      if (next == (1 << bits) && bits < GIF_MAX_CODE_BITS) bits++;
    }
    previous = code;
    while (length > 0 && written < count) out[written++] = t->stack[--length];
  }
  return written;
}

struct Control {
  bool present;
  int flags;
  int delay;
  int transparent_index;
};

// One image: false when the stream cannot go on (cut off, or an image that cannot be decoded).
bool read_image(Input* in, const Palette* global, Control* gce, GifFrame** tail) {
  uint8_t d[9];
  if (read_block(in, d, 9) < 9) return false;
  GifFrame* f = (GifFrame*)zone_alloc(sizeof(GifFrame));
  memset(f, 0, sizeof *f);
  f->left = d[0] | d[1] << 8;
  f->top = d[2] | d[3] << 8;
  f->width = d[4] | d[5] << 8;
  f->height = d[6] | d[7] << 8;
  f->transparent = -1;
  *tail = f;
  int flags = d[8];
  Palette local;
  const Palette* palette = global;
  if (flags & 0x80) {
    read_palette(in, (flags & 7) + 1, &local);
    palette = &local;
  }
  bool transparency = false;
  int transparent_index = -1;
  if (gce->present) {
    f->delay = gce->delay * 10;
    transparency = gce->flags & 1;
    transparent_index = gce->transparent_index;
  }
  *gce = Control{};
  if (transparency) f->transparent = free_colour(palette);

  int min_bits = read_byte(in);
  if (min_bits < 0 || min_bits > GIF_MAX_CODE_BITS - 1) return false;
  size_t start = in->pos, total = 0;
  for (;;) {
    int n = read_byte(in);
    if (n < 0) return false;
    if (n == 0) break;
    if (in->size - in->pos < (size_t)n) return false;
    in->pos += (size_t)n;
    total += (size_t)n;
  }
  uint64_t count = (uint64_t)f->width * (uint64_t)f->height;
  if (count > GIF_MAX_PIXELS) return false;
  f->count = (uint32_t)count;
  uint8_t* lzw_data = (uint8_t*)zone_alloc(total ? total : 1);
  in->pos = start;
  for (size_t at = 0;;) {
    int n = read_byte(in);
    if (n == 0) break;
    memcpy(lzw_data + at, in->data + in->pos, (size_t)n);
    in->pos += (size_t)n;
    at += (size_t)n;
  }
  uint16_t* indices = (uint16_t*)zone_alloc(sizeof(uint16_t) * (f->count ? f->count : 1));
  Lzw* table = (Lzw*)zone_alloc(sizeof(Lzw));
  uint32_t written = decode_lzw(table, min_bits, lzw_data, total, indices, f->count);
  zone_free(table);
  zone_free(lzw_data);

  f->pixels = (uint32_t*)zone_alloc(sizeof(uint32_t) * (f->count ? f->count : 1));
  memset(f->pixels, 0, sizeof(uint32_t) * (f->count ? f->count : 1));
  // Interlaced rows arrive in four passes: 0, 8, 16..; 4, 12..; 2, 6..; 1, 3..
  int32_t* rows = (int32_t*)zone_alloc(sizeof(int32_t) * (f->height ? f->height : 1));
  if (flags & 0x40) {
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    int k = 0;
    for (int pass = 0; pass < 4; pass++)
      for (int r = kStart[pass]; r < f->height; r += kStep[pass]) rows[k++] = r;
  } else {
    for (int r = 0; r < f->height; r++) rows[r] = r;
  }
  for (uint32_t i = 0; i < written; i++) {
    uint32_t at = (uint32_t)rows[i / f->width] * f->width + i % f->width;
    int index = indices[i];
    if (transparency && index == transparent_index)
      f->pixels[at] = (uint32_t)f->transparent;
    else
      f->pixels[at] = palette->colours[index < palette->count ? index : 0];
  }
  zone_free(rows);
  zone_free(indices);
  return true;
}

}  // namespace

GifFrame* GIF_Decode(const uint8_t* data, size_t size) {
  Input in{data, data ? size : 0, 0};
  uint8_t h[13];
  if (read_block(&in, h, 13) < 13) return nullptr;
  if (strncasecmp((const char*)h, "GIF87A", 6) && strncasecmp((const char*)h, "GIF89A", 6))
    return nullptr;
  Palette global;
  int flags = h[10];
  if (flags & 0x80) {
    read_palette(&in, (flags & 7) + 1, &global);
  } else {
    global.count = 256;
    for (int i = 0; i < 256; i++) global.colours[i] = (uint32_t)i * 0x010101u;
  }
  GifFrame* frames = nullptr;
  GifFrame** tail = &frames;
  Control gce{};
  for (;;) {
    if (in.pos >= in.size) break;  // a stream must end with its trailer
    int b = read_byte(&in);
    if (b == 0x3B) return frames;
    if (b == 0x21) {
      int label = read_byte(&in);
      if (label == 0xF9) {
        uint8_t g[6];
        if (read_block(&in, g, 6) < 6) break;
        gce.present = true;
        gce.flags = g[1];
        gce.delay = g[2] | g[3] << 8;
        gce.transparent_index = g[4];
      } else if (label < 0 || !skip_sub_blocks(&in)) {
        break;
      }
    } else if (b == 0x2C) {
      bool ok = read_image(&in, &global, &gce, tail);
      if (*tail) tail = &(*tail)->next;
      if (!ok) break;
    }
  }
  GIF_FreeFrames(frames);
  return nullptr;
}

void GIF_FreeFrames(GifFrame* frames) {
  while (frames) {
    GifFrame* next = frames->next;
    zone_free(frames->pixels);
    zone_free(frames);
    frames = next;
  }
}
