// The DWARF reader over arbitrary bytes, two ways: the input as a whole PE file (section table,
// long names), and the input cut into the sections a unit reads (sizes in its first bytes), so
// that unit headers, abbreviations, forms, ranges and line programs all see hostile data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugins/dwarf/dwarf.h"
#include "plugins/dwarf/dwmodel.h"
#include "plugins/dwarf/dwsect.h"

namespace {

struct Context {
  const DwImage* image;
  DwCallbacks cb;
};

void Warn(void*, const char* text) { (void)std::strlen(text); }

bool Unit(void* context, const DwUnit* u) {
  Context* c = static_cast<Context*>(context);
  DwLines lines;
  dw_read_lines(c->image, u, &lines, &c->cb);
  std::vector<std::string> files;
  dw_unit_files(u, &lines, &files);
  std::vector<DwRow> rows;
  dw_lookup_rows(&lines, 0, ~0ull, &rows);
  DwModel model{};
  dw_unit_model(c->image, u, 0, ~0ull, &model, &c->cb);
  std::vector<DwRange> ranges;
  for (uint32_t i = 0; i < u->count; i++) {
    dw_read_ranges(c->image, u, &u->dies[i], &ranges, &c->cb);
    dw_qualified_name(u, i);
  }
  return true;
}

void Walk(const DwImage& image) {
  Context c{&image, {}};
  c.cb = {Unit, Warn, &c};
  dw_read_units(&image, &c.cb);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Exactly sized copies, so every read past an end is seen.
  std::vector<uint8_t> whole(data, data + size);
  DwImage image;
  if (dw_locate(whole.data(), static_cast<uint32_t>(whole.size()), &image)) Walk(image);

  // Sections: nine 16-bit sizes, then the bytes one after another.
  if (size < 18) return 0;
  std::vector<std::vector<uint8_t>> parts(DWS_COUNT);
  size_t at = 18;
  std::memset(&image, 0, sizeof image);
  image.image_size = 0xFFFFFFFFu;
  for (int id = 0; id < DWS_COUNT; id++) {
    size_t n = static_cast<size_t>(data[2 * id] | data[2 * id + 1] << 8);
    if (n > size - at) n = size - at;
    parts[id].assign(data + at, data + at + n);
    at += n;
    image.sec[id].data = parts[id].empty() ? nullptr : parts[id].data();
    image.sec[id].size = static_cast<uint32_t>(parts[id].size());
  }
  Walk(image);
  return 0;
}
