// GIF pictures from the program's raw data resources, as screen bitmaps, and the cache of named
// pictures that the renderer's image tags use.
#pragma once
#include <windows.h>

#include <cstdint>

// `resource` is a name, or a number below 0x10000 (MAKEINTRESOURCE). The first frame as a
// bitmap compatible with the screen, owned by the caller; null when the resource is missing or
// holds no picture.
HBITMAP GIF_LoadResource(HMODULE module, const char* resource);
// A 32-bit top-down bitmap compatible with the screen, from pixels 0x00BBGGRR.
HBITMAP GIF_MakeBitmap(const uint32_t* pixels, int width, int height);

void GIF_CacheInit();
// The picture of that name from the program's own resources, loaded once; null when there is
// none (nothing is cached then). The cache owns the bitmap.
HBITMAP GIF_CacheImage(const char* name);
// Deletes every cached bitmap.
void GIF_CacheDone();
