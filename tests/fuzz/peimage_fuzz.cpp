// The image reader over arbitrary bytes: headers, sections, exports and both listings, on a
// buffer exactly as long as the input so any read past it is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/tab.h"
#include "image/peimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
  memcpy(copy, data, size);
  PeImage image;
  if (pe_open(copy, (uint32_t)size, &image)) {
    PeExportSet set;
    // As the module list does: the module ends at the top of the address space at the latest.
    uint32_t base = 0x10000000;
    uint32_t module_size = image.optional.SizeOfImage;
    if (module_size > 0xFFFFFFFFu - base) module_size = 0xFFFFFFFFu - base;
    pe_collect_exports(&image, module_size, &set);
    BUFFER listing;
    buf_init(&listing);
    pe_append_header_listing(&image, "fuzz.dll", &listing);
    ExportLine* lines = (ExportLine*)malloc(sizeof(ExportLine) * (set.count + 1));
    pe_append_export_listing(&set, base, base + module_size, &listing, lines);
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
