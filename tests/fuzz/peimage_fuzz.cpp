// The image reader over arbitrary bytes: headers, sections, exports and both listings, on a
// buffer exactly as long as the input so any read past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/tab.h"
#include "target/peimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
  memcpy(copy, data, size);
  PeImage image;
  if (pe_open(copy, (uint32_t)size, &image)) {
    PeExportSet set;
    pe_collect_exports(&image, image.optional.SizeOfImage, &set);
    BUFFER listing;
    buf_init(&listing);
    pe_append_header_listing(&image, "fuzz.dll", &listing);
    ExportLine* lines = (ExportLine*)malloc(sizeof(ExportLine) * (set.count + 1));
    uint32_t base = 0x10000000;
    pe_append_export_listing(&set, base, base + image.optional.SizeOfImage, &listing, lines);
    for (uint32_t i = 0; i < set.count + set.forwarded; i++)
      if (strlen(set.items[i].name) > PE_NAME_LIMIT) abort();
    for (uint32_t i = 1; i < set.count; i++)
      if (lines[i].address < lines[i - 1].address || lines[i].line != lines[i - 1].line + 1)
        abort();
    free(lines);
    buf_free(&listing);
    pe_free_exports(&set);
  }
  free(copy);
  return 0;
}
