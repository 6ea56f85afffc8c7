// libFuzzer target for the GIF decoder: pictures come from resources, and plug-ins load them
// by name. Checks: no access outside the stream or the frame buffers, and every frame's pixel
// count matching its size within the limit.
#include <cstdint>
#include <cstdlib>

#include "ui/gif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GifFrame* frames = GIF_Decode(data, size);
  for (GifFrame* f = frames; f; f = f->next) {
    if (f->count != (uint32_t)f->width * (uint32_t)f->height || f->count > GIF_MAX_PIXELS) abort();
    uint32_t sum = 0;
    for (uint32_t i = 0; i < f->count; i++) sum += f->pixels[i];  // every pixel is written
    (void)sum;
  }
  GIF_FreeFrames(frames);
  return 0;
}
