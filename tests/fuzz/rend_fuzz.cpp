// Random documents through the whole renderer: text, mark-up and elements put in any order,
// then alignment, drawing, hit tests, tag rectangles, hover and plain text at random points.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/zone.h"
#include "ui/rendput.h"
#include "ui/rendrec.h"

namespace {
// Hands out the fuzz input front to back. Once it is used up, byte() gives 0, so an operation cut
// short still gets its operands and nothing is read past the end.
struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    n--;
    return *p++;
  }
  int16_t i16() { return (int16_t)(byte() | (byte() << 8)); }
  // A length byte, then that many bytes, cut to what is left: a length of 200 with 5 bytes
  // remaining gives 5. The result may hold NULs, so Rend_PutTextN gets the size, while
  // Rend_PutMarkup sees the text as a C string.
  std::string bytes() {
    size_t k = byte();
    if (k > n) k = n;
    std::string s((const char*)p, k);
    p += k;
    n -= k;
    return s;
  }
};

uint32_t bitmaps[16];
// Names starting with 'i' load one of sixteen bitmaps; every other name is missing.
uint32_t load(const char* name) { return name[0] == 'i' ? bitmaps[name[1] & 15] : 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Set up once per process; later inputs share the loader and the same sixteen bitmaps.
  static bool ready = false;
  if (!ready) {
    RecReset();
    for (int i = 0; i < 16; i++) bitmaps[i] = RecBitmap(i, 9);
    Rend_SetImageLoader(load);
    ready = true;
  }
  Input in{data, size};
  RenderDoc* doc = Rend_Create();
  RendHoverChange change;
  uint32_t bmp = bitmaps[7];
  // Each round takes at least the operation byte, so the loop ends after at most `size` rounds.
  while (in.n) {
    switch (in.byte() % 20) {
      case 0: {
        std::string s = in.bytes();
        Rend_PutTextN(doc, s.data(), s.size());
        break;
      }
      case 1:
        Rend_PutMarkup(doc, in.bytes().c_str());
        break;
      case 2:
        Rend_OpenTag(doc, in.byte(), in.byte() & 1);
        break;
      case 3:
        Rend_CloseTag(doc);
        break;
      case 4:
        Rend_OpenFont(doc, in.byte() % 7);
        break;
      case 5:
        Rend_CloseFont(doc);
        break;
      case 6:
        // The byte is repeated in all three colour bytes: 0x80 gives 0x808080. The paper colour
        // below leaves the middle one zero: 0x800080.
        Rend_OpenColor(doc, in.byte() * 0x10101u);
        break;
      case 7:
        Rend_CloseColor(doc);
        break;
      case 8:
        Rend_OpenPaper(doc, in.byte() * 0x10001u);
        break;
      case 9:
        Rend_ClosePaper(doc);
        break;
      case 10:
        Rend_TabTo(doc, in.i16());
        break;
      case 11:
        Rend_Skip(doc, in.i16());
        break;
      case 12:
        Rend_Image(doc, bmp);
        break;
      case 13:
        Rend_Overlay(doc, in.i16(), in.i16(), bmp);
        break;
      case 14: {
        // The remainder runs from 0 to the length plus 1, so either end may lie just past the
        // data, and the two may come in reverse order.
        uint32_t len = Rend_DataLength(doc) + 2;
        Rend_SetSelection(doc, (uint32_t)in.i16() % len, (uint32_t)in.i16() % len);
        break;
      }
      case 15:
        // Gives -1 to 6, so the index may be negative or name a tag the document lacks.
        Rend_SetTagSelected(doc, in.byte() % 8 - 1, in.byte() & 1);
        break;
      case 16:
        Rend_Align(doc, in.i16(), in.i16(), in.i16(), in.i16(), in.byte() % 4, in.byte() % 4);
        break;
      case 17:
        Rend_SetScroll(doc, in.i16(), in.i16());
        break;
      case 18:
        Rend_HoverAt(doc, in.i16(), in.i16(), &change);
        break;
      case 19:
        Rend_SetBlend(doc, in.byte(), in.byte() * 0x10101u);
        break;
    }
  }
  RecTarget rec;
  RecTargetInit(&rec, {0, 0, 300, 200}, 0);
  Rend_Draw(doc, &rec.target);
  if (rec.saves != 0) abort();
  uint32_t len = Rend_DataLength(doc);
  for (int k = 0; k < 8; k++) {
    // Fixed points, some outside the 300 by 200 target: k = 0 gives (-10, -20), k = 7 gives (249,
    // 111). The bits of k run the three hit tests' flags through all eight combinations.
    int x = (k * 37) % 320 - 10, y = (k * 53) % 240 - 20;
    int32_t off = Rend_HitOffset(doc, x, y, k & 1);
    if (off > (int32_t)len) abort();
    Rend_HitTag(doc, x, y, k & 2);
    Rend_HitLine(doc, x, y, k & 4);
  }
  // Starts at -1 to try an index before the first tag; the cap of 64 bounds the work for documents
  // with many tags.
  for (int32_t t = -1; t < doc->tagnum && t < 64; t++) {
    RendRect r;
    Rend_TagRect(doc, t, &r);
  }
  char* text = Rend_GetText(doc, 0, len);
  if (strlen(text) > 2 * (size_t)len) abort();
  zone_free(text);
  // On an empty document this asks for 0 to 1, a range that ends past the data.
  text = Rend_GetText(doc, len / 3, len / 2 + 1);
  zone_free(text);
  Rend_OffsetToChar(doc, Rend_CharToOffset(doc, len / 2));
  int32_t lines = Rend_LineCount(doc);
  Rend_PageStep(doc, lines / 2, 40);
  Rend_PageStep(doc, -1, -40);
  Rend_Destroy(doc);
  Rend_CacheDone();  // the names of this input only
  return 0;
}
