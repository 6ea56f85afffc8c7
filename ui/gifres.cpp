/*
 * Turns GIF data held in raw resources into bitmaps for the screen and keeps the named ones for
 * reuse. GIF_LoadResource finds and decodes the resource, then hands the first frame to
 * GIF_MakeBitmap, which swaps the colour bytes and lets GDI build the bitmap. GIF_CacheImage looks
 * the name up in cache_names, whose value is a slot in cache_bitmaps, and loads the picture on a
 * miss. It gives null before GIF_CacheInit and after GIF_CacheDone, which deletes the cached
 * bitmaps, so nobody may go on using one after that call.
 */
#include "ui/gifres.h"

#include <cstring>

#include "core/index.h"
#include "core/log.h"
#include "core/tab.h"
#include "core/zone.h"
#include "ui/gif.h"

namespace {
DICT cache_names;  // picture name -> slot in cache_bitmaps, without regard to case
TABLE cache_bitmaps;  // HBITMAP per slot
bool cache_ready;
}  // namespace

HBITMAP GIF_MakeBitmap(const uint32_t* pixels, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  // 0x00BBGGRR to the device-independent order, blue in the lowest byte.
  size_t count = (size_t)width * (size_t)height;
  uint32_t* dib = (uint32_t*)zone_alloc(count * 4);
  for (size_t i = 0; i < count; i++) {
    uint32_t c = pixels[i];
    // 0x00112233 becomes 0x00332211: the lowest and third bytes trade places and the middle one
    // stays.
    dib[i] = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
  }
  BITMAPINFO bi;
  ZeroMemory(&bi, sizeof bi);
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  // A negative height marks the rows as running top to bottom, the order of `pixels`; a positive
  // one would show the picture upside down.
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateDIBitmap(screen, &bi.bmiHeader, CBM_INIT, dib, &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  zone_free(dib);
  return bitmap;
}

HBITMAP GIF_LoadResource(HMODULE module, const char* resource) {
  bool numbered = (uintptr_t)resource < 0x10000;
  HRSRC found = FindResourceA(module, resource, MAKEINTRESOURCEA(10));  // raw data
  if (!found) {
    if (numbered)
      log_warning("Cannot find resource id '%i'\n", (int)(uintptr_t)resource);
    else
      log_warning("Cannot find resource '%s'\n", resource);
    return nullptr;
  }
  if (numbered)
    log_printf("GIF_LoadResource: loading image id '%i'\n", (int)(uintptr_t)resource);
  else
    log_printf("GIF_LoadResource: loading image '%s'\n", resource);
  HGLOBAL data = LoadResource(module, found);
  DWORD size = SizeofResource(module, found);
  const uint8_t* bytes = data ? (const uint8_t*)LockResource(data) : nullptr;
  if (!bytes) return nullptr;
  GifFrame* frames = GIF_Decode(bytes, size);
  if (!frames) return nullptr;
  HBITMAP bitmap = GIF_MakeBitmap(frames->pixels, frames->width, frames->height);
  // GIF_MakeBitmap has copied the pixels by now, so the frames can go whether or not it made a
  // bitmap.
  GIF_FreeFrames(frames);
  return bitmap;
}

void GIF_CacheInit() {
  dict_init(&cache_names);
  dict_ignore_case(&cache_names);
  tab_init(&cache_bitmaps, sizeof(HBITMAP) < 4 ? 4 : (int32_t)sizeof(HBITMAP));
  cache_ready = true;
}

HBITMAP GIF_CacheImage(const char* name) {
  if (!cache_ready) return nullptr;
  uint32_t slot, extra;
  if (dict_find(&cache_names, name, &slot, &extra)) return *(HBITMAP*)tab_record(&cache_bitmaps, (int32_t)slot);
  HBITMAP bitmap = GIF_LoadResource(GetModuleHandleA(nullptr), name);
  if (!bitmap) return nullptr;
  int32_t index;
  tab_new(&cache_bitmaps, &index, nullptr);
  *(HBITMAP*)tab_record(&cache_bitmaps, index) = bitmap;
  dict_add(&cache_names, name, (uint32_t)index, 0);
  return bitmap;
}

void GIF_CacheDone() {
  if (!cache_ready) return;
  for (int32_t i = -1; tab_next(&cache_bitmaps, &i);)
    DeleteObject(*(HBITMAP*)tab_record(&cache_bitmaps, i));
  tab_free(&cache_bitmaps);
  dict_free(&cache_names);
  cache_ready = false;
}
