// The CPU panel's model: the document, the number texts, the clicks and the register edits.
#include "views/cpu.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/zone.h"
#include "expr/expr.h"
#include "expr/exprval.h"
#include "expr/regtable.h"
#include "settings/settings.h"

namespace {

// ---- the number formatter -------------------------------------------------------------------

// A big unsigned integer in base 10^9, least significant limb first: a double's exact decimal
// expansion needs at most 767 digits.
constexpr int LIMBS = 90;
// Nine digits per limb, so that a limb prints as one %09u block.
constexpr uint32_t LIMB_BASE = 1000000000u;
struct Big {
  uint32_t limb[LIMBS];
  int n;
};

// Multiplies in place, carrying from the lowest limb up. A limb below 10^9 times a 32-bit factor
// plus the carry fits in 64 bits.
void BigMul(Big* b, uint32_t factor) {
  uint64_t carry = 0;
  for (int i = 0; i < b->n; i++) {
    uint64_t v = (uint64_t)b->limb[i] * factor + carry;
    b->limb[i] = (uint32_t)(v % LIMB_BASE);
    carry = v / LIMB_BASE;
  }
  // The carry can exceed one limb, as a factor of 1220703125 is above the base, hence a loop
  // rather than a single append.
  while (carry && b->n < LIMBS) {
    b->limb[b->n++] = (uint32_t)(carry % LIMB_BASE);
    carry /= LIMB_BASE;
  }
}

// The decimal digits of b, most significant first; their count.
int BigDigits(const Big* b, char* out) {
  // The top limb prints without padding and the lower ones with leading zeros: limbs {5, 12} give
  // 12000000005. b needs at least one limb, and out gets a terminating NUL.
  char* o = out;
  o += sprintf(o, "%u", b->limb[b->n - 1]);
  for (int i = b->n - 2; i >= 0; i--) o += sprintf(o, "%09u", b->limb[i]);
  return (int)(o - out);
}

// ---- texts ------------------------------------------------------------------------------------

// A float or double of an XMM lane: "0.0", the general form, or the non-finite words.
void LaneText(double v, int32_t precision, char* out) {
  // The comparison holds for negative zero as well, so its sign is dropped.
  if (v == 0.0) {
    strcpy(out, "0.0");
  } else if (std::isinf(v)) {
    strcpy(out, v < 0 ? "-INF" : "+INF");
  } else if (std::isnan(v)) {
    // The sign of a NaN has to come from signbit, since every ordered comparison with a NaN is
    // false.
    strcpy(out, std::signbit(v) ? "-NAN" : "+NAN");
  } else {
    CpuFormatGeneral(v, precision, out);
  }
}

// Reads four bytes at any alignment; on a little-endian machine the lowest byte is the low one.
uint32_t Dword(const uint8_t* b) {
  uint32_t v;
  memcpy(&v, b, 4);
  return v;
}

// Writes a space and a name for each set bit, then the rounding mode from the two-bit field at bit
// 13, whose bits have empty names in the table. 0x1F80 gives " IM DM ZM OM UM PM RN". Appending
// needs out to be emptied first.
void MxcsrFlags(uint32_t m, char* out) {
  static const char* const kNames[16] = {"IE", "DE", "ZE", "OE", "UE", "PE", "DAZ", "IM",
                                         "DM", "ZM", "OM", "UM", "PM", "",   "",    "FZ"};
  static const char* const kRounding[4] = {"RN", "RD", "RU", "RZ"};
  out[0] = 0;
  for (int b = 0; b < 16; b++)
    if (kNames[b][0] && (m >> b) & 1) {
      strcat(out, " ");
      strcat(out, kNames[b]);
    }
  strcat(out, " ");
  strcat(out, kRounding[(m >> 13) & 3]);
}

// Registers numbered from RG_XMM0 up, MXCSR included, come from the SSE snapshots and the rest
// from the general ones. The ordering of the RG_ numbers decides it here and in RegName.
void Load(const CpuPanel* p, bool previous, int32_t reg, ExprValue* v) {
  if (reg >= RG_XMM0)
    sse_reg_load(previous ? &p->sse_previous : &p->sse, reg, v);
  else
    reg_load(previous ? &p->previous : &p->current, reg, v);
}

const char* RegName(int32_t reg) {
  const RegisterInfo* r = reg >= RG_XMM0 ? sse_reg_info(reg) : reg_info(reg);
  return r ? r->name : "";
}

// Writes one name and value pair. Tag parameters hold the kind in the high 16 bits and the
// register in the low 16, which CpuClick and CpuHelpText take apart again. The clickable argument
// concerns the name; the value gets its tag either way.
void Line(CpuPanel* p, int32_t reg, bool clickable) {
  RenderDoc* d = p->doc;
  Rend_OpenColor(d, CPU_NAME);
  if (clickable) Rend_OpenTag(d, (CPU_TAG_NAME << 16) | (uint32_t)reg, true);
  Rend_Printf(d, "%s:", RegName(reg));
  if (clickable) Rend_CloseTag(d);
  Rend_CloseColor(d);
  char text[CPU_TEXT];
  CpuValueText(p, reg, text);
  // Longer values switch to the small font: EAX has at most 8 characters and stays, an MMX value
  // has 19 and shrinks, and so does an FPU 1.0 with its 17.
  bool small = strlen(text) > 16;
  if (small) Rend_OpenFont(d, p->fonts.small);
  Rend_OpenColor(d, CpuChanged(p, reg) ? CPU_CHANGED : 0);
  Rend_OpenTag(d, (CPU_TAG_VALUE << 16) | (uint32_t)reg, true);
  Rend_PutText(d, text);
  Rend_CloseTag(d);
  Rend_CloseColor(d);
  if (small) Rend_CloseFont(d);
}

void Header(CpuPanel* p, const char* text) {
  Rend_OpenColor(p->doc, CPU_HEADER);
  Rend_PutText(p->doc, text);
  Rend_CloseColor(p->doc);
}

// A missing or failing reader leaves all zeros rather than values from an earlier stop.
void ReadSse(CpuPanel* p) {
  if (!p->host->sse || !p->host->sse(&p->sse)) memset(&p->sse, 0, sizeof p->sse);
}

}  // namespace

// Formats a finite double from its exact decimal expansion: take the bits apart, multiply out,
// round the digits, then place the point. Trailing zeros are kept, so 1.0 at precision 16 is
// "1.000000000000000". Callers must sort out infinities and NaNs first, as CpuFpuText and LaneText
// do; they would be taken for ordinary numbers here.
void CpuFormatGeneral(double value, int32_t precision, char* out) {
  if (precision < 1) precision = 1;
  if (precision > 40) precision = 40;
  char* o = out;
  uint64_t bits;
  memcpy(&bits, &value, 8);
  if (bits >> 63) *o++ = '-';
  uint64_t m = bits & 0x000FFFFFFFFFFFFFull;
  int32_t e = (int32_t)((bits >> 52) & 0x7FF);
  // Normal numbers have an implied top bit. Subnormals, with exponent field 0, lack it and share
  // the exponent of field 1.
  if (e) m |= 1ull << 52;
  e = (e ? e : 1) - 1075;  // value = m * 2^e
  char digits[800];
  int len, point;
  if (m == 0) {
    digits[0] = '0';
    len = 1, point = 1;
  } else {
    Big b;
    b.n = 0;
    // m is below 2^53, at most 16 digits, so it fills one or two limbs.
    for (uint64_t v = m; v; v /= LIMB_BASE) b.limb[b.n++] = (uint32_t)(v % LIMB_BASE);
    // m * 2^e, or m * 5^-e shifted -e decimal places.
    int32_t k = e < 0 ? -e : e;
    // 5^13 is the largest power of five that fits the 32-bit factor, so thirteen steps are done in
    // one multiplication; 8192 is 2^13 for the other direction.
    for (; k >= 13; k -= 13) BigMul(&b, e < 0 ? 1220703125u : 8192u);
    for (; k > 0; k--) BigMul(&b, e < 0 ? 5u : 2u);
    len = BigDigits(&b, digits);
    // 0.5 is 2^52 * 2^-53: the digits are those of 5 * 10^52, 53 of them, and point is 53 - 53 =
    // 0, meaning 0.5 * 10^0.
    point = e < 0 ? len + e : len;  // value = 0.digits * 10^point
  }
  // Round to `precision` digits, ties to even.
  if (len > precision) {
    char next = digits[precision];
    bool rest = false;
    for (int i = precision + 1; i < len && !rest; i++) rest = digits[i] != '0';
    // rest tells an exact half from more than half. At precision 2 the digits 125 stay 12 and 135
    // become 14, while 1251 becomes 13.
    bool up = next > '5' || (next == '5' && (rest || ((digits[precision - 1] - '0') & 1)));
    len = precision;
    if (up) {
      int i = precision - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        digits[i]++;
      } else {
        // All digits were nines: 9996 at precision 3 turns into 000, then 100 with point raised
        // from 4 to 5. The exponent is taken after this, so the text is 1.00e+04.
        memmove(digits + 1, digits, (size_t)precision - 1);
        digits[0] = '1';
        point++;
      }
    }
  }
  // Zero and other short expansions are filled up, because the copies below take precision digits
  // in total.
  for (; len < precision; len++) digits[len] = '0';
  int32_t x = m == 0 ? 0 : point - 1;  // the decimal exponent of the first digit
  // As with printf's general form, the exponent form serves values below 10^-4 and those with more
  // integer digits than the precision: 1e16 at precision 16 is 1.000000000000000e+16.
  if (x < -4 || x >= precision) {
    *o++ = digits[0];
    *o++ = '.';
    memcpy(o, digits + 1, (size_t)precision - 1);
    o += precision - 1;
    o += sprintf(o, "e%c%02d", x < 0 ? '-' : '+', x < 0 ? -x : x);
  } else if (x >= 0) {
    memcpy(o, digits, (size_t)x + 1);
    o += x + 1;
    *o++ = '.';
    memcpy(o, digits + x + 1, (size_t)(precision - 1 - x));
    o += precision - 1 - x;
  } else {
    *o++ = '0';
    *o++ = '.';
    // The zeros between the point and the first digit: for 0.001 x is -3, which gives two.
    for (int i = 0; i < -x - 1; i++) *o++ = '0';
    memcpy(o, digits, (size_t)precision);
    o += precision;
  }
  *o = 0;
}

// Non-finite values show their bits after the word, so different NaNs can be told apart; positive
// infinity reads "+INF 7FF00000 00000000". Both zeros show as 0.0.
void CpuFpuText(double value, char* out) {
  uint64_t bits;
  memcpy(&bits, &value, 8);
  if ((bits & 0x7FFFFFFFFFFFFFFFull) == 0) {
    strcpy(out, "0.0");
  } else if (((bits >> 52) & 0x7FF) == 0x7FF) {
    bool inf = (bits & 0x000FFFFFFFFFFFFFull) == 0;
    sprintf(out, "%c%s %08X %08X", bits >> 63 ? '-' : '+', inf ? "INF" : "NAN",
            (uint32_t)(bits >> 32), (uint32_t)bits);
  } else {
    CpuFormatGeneral(value, 16, out);
  }
}

void CpuValueText(const CpuPanel* p, int32_t reg, char* out) {
  ExprValue v;
  Load(p, false, reg, &v);
  out[0] = 0;
  // XMM values are formatted from the snapshot bytes, highest lane first, in the form the SSE
  // header cycles through. MXCSR is left out of the range and prints as a plain dword below.
  if (reg >= RG_XMM0 && reg < RG_MXCSR) {
    const uint8_t* x = p->sse.xmm[reg - RG_XMM0];
    char* o = out;
    if (p->sse_form == SSE_DWORDS) {
      sprintf(out, "%08X %08X %08X %08X", Dword(x + 12), Dword(x + 8), Dword(x + 4), Dword(x));
    } else if (p->sse_form == SSE_FLOATS) {
      for (int lane = 3; lane >= 0; lane--) {
        float f;
        memcpy(&f, x + 4 * lane, 4);
        LaneText(f, 9, o);
        o += strlen(o);
        if (lane) *o++ = ' ';
      }
      *o = 0;
    } else {
      for (int lane = 1; lane >= 0; lane--) {
        double d;
        memcpy(&d, x + 8 * lane, 8);
        LaneText(d, 16, o);
        o += strlen(o);
        if (lane) *o++ = ' ';
      }
      *o = 0;
    }
    return;
  }
  if (reg >= RG_ST0 && reg <= RG_ST7) {
    CpuFpuText(v.real, out);
  } else if (reg >= RG_MM0 && reg <= RG_MM7) {
    const uint8_t* b = v.data;
    sprintf(out, "%02X%02X %02X%02X %02X%02X %02X%02X", b[7], b[6], b[5], b[4], b[3], b[2], b[1],
            b[0]);
  } else if (reg >= RG_FC && reg <= RG_FT) {
    sprintf(out, "%d", (int)v.number);
  } else if (reg >= RG_CS && reg <= RG_GS) {
    sprintf(out, "%04X", (uint32_t)v.number);
  } else if (reg == RG_TIB || reg == RG_ERR || reg == RG_MXCSR) {
    sprintf(out, "%08X", (uint32_t)v.number);
  } else {
    sprintf(out, "%X", (uint32_t)v.number);
  }
}

// Compares with the snapshot before the latest one. After CpuCommand switches to SSE the two SSE
// snapshots are equal, so nothing is marked until the next CpuRegistersChanged.
bool CpuChanged(const CpuPanel* p, int32_t reg) {
  ExprValue a, b;
  Load(p, true, reg, &a);
  Load(p, false, reg, &b);
  return val_compare(&a, &b) != 0;
}

// The host is kept as a pointer and must outlive the panel, while the fonts are copied. pressed
// starts at -1 because 0 can be a valid tag.
void CpuInit(CpuPanel* p, const CpuHost* host, const CpuFonts* fonts) {
  memset(p, 0, sizeof *p);
  p->host = host;
  p->fonts = *fonts;
  p->doc = Rend_Create();
  p->pressed = -1;
  p->registers_shown = true;
  p->section = ShowMMX ? CPU_MMX : CPU_FPU;
}

// Clearing stack_count along with the arrays makes the index checks in CpuClick and CpuHelpText
// refuse any frame.
void CpuDone(CpuPanel* p) {
  if (p->doc) Rend_Destroy(p->doc);
  zone_free(p->code);
  zone_free(p->frame);
  p->doc = nullptr;
  p->code = p->frame = nullptr;
  p->stack_count = 0;
}

// Writes the whole document anew from the snapshots, without reading registers itself. Fonts,
// colours and tags nest, so each open needs its close in reverse order. With nothing loaded the
// document stays empty.
void CpuRebuild(CpuPanel* p) {
  RenderDoc* d = p->doc;
  const CpuHost* h = p->host;
  Rend_Clear(d);
  if (!h->loaded || !h->loaded()) {
    Rend_Flush(d);
    if (h->invalidate) h->invalidate();
    return;
  }
  if (p->registers_shown) {
    Rend_OpenFont(d, p->small_font ? p->fonts.small : p->fonts.fixed);
    Rend_OpenColor(d, 0);
    for (int32_t r = RG_EAX; r <= RG_EIP; r++) {
      Line(p, r, true);
      Rend_PutChar(d, '\n');
    }
    for (int32_t r = RG_FC; r <= RG_FO; r++) {
      Line(p, r, false);
      // The first six flag lines also carry a segment register, counted from RG_CS in step with
      // the flags.
      if (r - RG_FC < 6) {
        Rend_PutText(d, " ");
        Line(p, RG_CS + (r - RG_FC), false);
      }
      Rend_PutChar(d, '\n');
    }
    for (int32_t r = RG_TIB; r <= RG_ERR; r++) {
      Line(p, r, true);
      Rend_PutChar(d, '\n');
    }
    if (p->section == CPU_SSE) {
      Rend_OpenTag(d, (CPU_TAG_SSE_FORM << 16), true);
      Header(p, " SSE:\n");
      Rend_CloseTag(d);
      for (int32_t r = RG_XMM0; r <= RG_MXCSR; r++) {
        Line(p, r, false);
        Rend_PutChar(d, '\n');
      }
      char flags[CPU_TEXT];
      MxcsrFlags(p->sse.mxcsr, flags);
      Header(p, flags);
      Rend_PutChar(d, '\n');
    } else {
      bool mmx = p->section == CPU_MMX;
      Header(p, mmx ? " MMX:\n" : " FPU:\n");
      for (int32_t i = 0; i < 8; i++) {
        Line(p, (mmx ? RG_MM0 : RG_ST0) + i, mmx);
        Rend_PutChar(d, '\n');
      }
    }
    Rend_CloseColor(d);
    Rend_CloseFont(d);
  }
  // The entry the code view is in, null when it is unknown or the host lacks either callback.
  // Frames with the same entry are highlighted; testing shown first also keeps a null
  // nearest_entry from being called.
  const void* shown =
      h->nearest_entry && h->code_view_address ? h->nearest_entry(h->code_view_address()) : nullptr;
  Rend_OpenColor(d, CPU_STACK);
  Rend_OpenFont(d, p->fonts.small);
  Header(p, " STACK:\n");
  for (uint32_t i = 0; i < p->stack_count; i++) {
    // The tags store the frame index, not the address, so they stay valid just as long as the code
    // and frame arrays this document was built from.
    Rend_OpenTag(d, (CPU_TAG_FRAME << 16) | i, true);
    Rend_Image(d, p->fonts.stack_image);
    Rend_CloseTag(d);
    Rend_PutText(d, " ");
    char text[CPU_TEXT] = "";
    if (h->symbol_text) h->symbol_text(p->code[i], p->code[i], true, text);
    text[CPU_TEXT - 1] = 0;
    bool here = shown && h->nearest_entry(p->code[i]) == shown;
    if (here) Rend_OpenPaper(d, 0xFFFF);
    Rend_OpenTag(d, (CPU_TAG_CODE << 16) | i, true);
    Rend_PutText(d, text);
    Rend_CloseTag(d);
    if (here) Rend_ClosePaper(d);
    Rend_PutChar(d, '\n');
  }
  Rend_CloseFont(d);
  Rend_CloseColor(d);
  Rend_PutChar(d, '\n');
  Rend_OpenTag(d, (CPU_TAG_LOGO << 16) | CPU_LOGO, true);
  Rend_PutMarkup(d, "  <image Logo.gif>  \n");
  Rend_CloseTag(d);
  Rend_Flush(d);
  // The scroll position lives in the panel and is applied again after each rebuild.
  Rend_SetScroll(d, p->scroll_x, p->scroll_y);
  if (h->invalidate) h->invalidate();
}

// To be called when the debuggee's registers may have changed. It copies the call stack, moves the
// current snapshot to previous, reads the new one and rebuilds. Each call shifts the snapshots, so
// a second call without a change clears the change marks.
void CpuRegistersChanged(CpuPanel* p) {
  const CpuHost* h = p->host;
  const uint32_t *code = nullptr, *frame = nullptr;
  uint32_t n = h->frames ? h->frames(&code, &frame) : 0;
  zone_free(p->code);
  zone_free(p->frame);
  p->code = p->frame = nullptr;
  p->stack_count = 0;
  if (n && code && frame) {
    // The panel owns these copies, so the host's arrays need not live on after the call.
    p->code = (uint32_t*)zone_dup(n * sizeof(uint32_t), code);
    p->frame = (uint32_t*)zone_dup(n * sizeof(uint32_t), frame);
    p->stack_count = n;
  }
  p->previous = p->current;
  if (!h->registers || !h->registers(&p->current)) memset(&p->current, 0, sizeof p->current);
  // SSE state is read just while its section shows; CpuCommand reads it afresh when switching
  // there.
  if (p->section == CPU_SSE) {
    p->sse_previous = p->sse;
    ReadSse(p);
  }
  CpuRebuild(p);
}

// Moves by a distance and keeps the position within the document plus a 4 pixel margin. The upper
// limit comes first because it can be negative: 300 pixels of content in a 400 pixel panel give
// max_y = -96, which the zero test then lifts to 0.
void CpuScroll(CpuPanel* p, int32_t dx, int32_t dy) {
  int32_t x = p->scroll_x + dx, y = p->scroll_y + dy;
  int32_t max_x = Rend_MaxWidth(p->doc) + 4 - p->width;
  int32_t max_y = Rend_TotalHeight(p->doc) + 4 - p->height;
  if (x > max_x) x = max_x;
  if (y > max_y) y = max_y;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x == p->scroll_x && y == p->scroll_y) return;
  p->scroll_x = x, p->scroll_y = y;
  Rend_SetScroll(p->doc, x, y);
  if (p->host->invalidate) p->host->invalidate();
}

// A usual wheel notch of 120 moves 20 pixels; turning it forward scrolls up.
void CpuWheel(CpuPanel* p, int32_t delta) { CpuScroll(p, 0, -delta / 6); }

bool CpuCommand(CpuPanel* p, int id) {
  switch (id) {
    case CM_CpuZoom:
      p->small_font = !p->small_font;
      CpuRebuild(p);
      return true;
    case CM_CpuMmx:
      // FPU, MMX, SSE and round again; ShowMMX keeps whether MMX is the one shown.
      p->section = (p->section + 1) % 3;
      // With SSE shown this is false, so a panel initialised from the setting then opens on the
      // FPU section.
      ShowMMX = p->section == CPU_MMX;
      if (p->section == CPU_SSE) {
        // Read first, then copied to previous: the old previous snapshot may date from long
        // before, and comparing with it would mark changes that are not from the last step.
        ReadSse(p);
        p->sse_previous = p->sse;
      }
      CpuRebuild(p);
      return true;
    case CM_CpuHome:
      CpuScroll(p, -p->scroll_x, -p->scroll_y);
      return true;
    case CM_CpuPageUp:
      CpuScroll(p, 0, -p->height);
      return true;
    case CM_CpuPageDown:
      CpuScroll(p, 0, p->height);
      return true;
    case CM_CpuLineUp:
      CpuScroll(p, 0, -p->height / 10);
      return true;
    case CM_CpuLineDown:
      CpuScroll(p, 0, p->height / 10);
      return true;
    case CM_CpuPageLeft:
      CpuScroll(p, -p->width / 10, 0);
      return true;
    case CM_CpuPageRight:
      CpuScroll(p, p->width / 10, 0);
      return true;
    default:
      return false;
  }
}

// Evaluates the text as an expression, stores it into a copy of the snapshot and hands that to the
// host. The panel's own snapshot is not touched, so a refused write leaves the display true; a new
// value shows once CpuRegistersChanged has read it back. False when evaluating, storing or writing
// fails.
bool CpuStoreRegister(CpuPanel* p, int32_t reg, const char* text) {
  ExprValue v;
  if (!expr_evaluate(&v, text)) return false;
  if (reg >= RG_XMM0) {
    SseSnapshot s = p->sse;
    if (!sse_reg_store(&s, reg, &v)) return false;
    return p->host->write_sse && p->host->write_sse(&s);
  }
  RegisterSnapshot s = p->current;
  if (!reg_store(&s, reg, &v)) return false;
  return p->host->write_registers && p->host->write_registers(&s);
}

void CpuClick(CpuPanel* p, int32_t tag) {
  // A negative tag means the click hit no tag.
  if (tag < 0) return;
  const CpuHost* h = p->host;
  uint32_t param = Rend_TagParam(p->doc, tag);
  uint32_t kind = param >> 16, index = param & 0xFFFF;
  switch (kind) {
    case CPU_TAG_NAME: {
      ExprValue v;
      Load(p, false, (int32_t)index, &v);
      // The register's value is taken as an address: executable ones open in the code view, the
      // others in the data view. Without an executable callback all go to the data view.
      uint32_t a = (uint32_t)v.number;
      if (h->executable && h->executable(a)) {
        if (h->goto_code) h->goto_code(a);
      } else if (h->goto_data) {
        h->goto_data(a);
      }
      break;
    }
    case CPU_TAG_VALUE: {
      const char* name = RegName((int32_t)index);
      char text[CPU_TEXT] = "";
      ExprValue v;
      Load(p, false, (int32_t)index, &v);
      val_format(&v, text, CPU_TEXT);
      // The dialog edits text in place, and a true result means it is to be stored.
      if (h->ask_text && h->ask_text(TITLE_ChangeRegister, name, text, LastValueHistory))
        CpuStoreRegister(p, (int32_t)index, text);
      break;
    }
    case CPU_TAG_FRAME:
      if (index < p->stack_count && h->goto_data) h->goto_data(p->frame[index]);
      break;
    case CPU_TAG_CODE:
      if (index < p->stack_count && h->goto_code) h->goto_code(p->code[index]);
      break;
    case CPU_TAG_LOGO:
      if (h->config_dialog) h->config_dialog();
      break;
    case CPU_TAG_SSE_FORM:
      p->sse_form = (p->sse_form + 1) % SSE_FORMS;
      CpuRebuild(p);
      break;
    default:
      break;
  }
}

// True means the tag is of a known kind, even when out stays empty, as for a name without a symbol
// callback or a frame index out of range.
bool CpuHelpText(CpuPanel* p, int32_t tag, char* out) {
  if (tag < 0) return false;
  uint32_t param = Rend_TagParam(p->doc, tag);
  uint32_t kind = param >> 16, index = param & 0xFFFF;
  ExprValue v;
  out[0] = 0;
  switch (kind) {
    case CPU_TAG_NAME:
      Load(p, false, (int32_t)index, &v);
      if (p->host->symbol_text) p->host->symbol_text(0, (uint32_t)v.number, true, out);
      return true;
    case CPU_TAG_VALUE:
      Load(p, false, (int32_t)index, &v);
      // XMM registers repeat the panel's text; the others, MXCSR among them, are converted to a
      // signed decimal, so FFFFFFFF reads as -1.
      if (index >= (uint32_t)RG_XMM0 && index < (uint32_t)RG_MXCSR) {
        CpuValueText(p, (int32_t)index, out);
        return true;
      }
      val_convert(&v, type_base(BT_LONG));
      sprintf(out, "%i", (int32_t)v.number);
      return true;
    case CPU_TAG_FRAME:
      if (index < p->stack_count) sprintf(out, "0x%X", p->frame[index]);
      return true;
    case CPU_TAG_CODE:
      if (index < p->stack_count) sprintf(out, "0x%X", p->code[index]);
      return true;
    case CPU_TAG_LOGO:
      strcpy(out, "Open the configuration dialog");
      return true;
    case CPU_TAG_SSE_FORM:
      strcpy(out, "Show XMM registers as dwords, floats or doubles");
      return true;
    default:
      return false;
  }
}

// Links the keys to the ids CpuCommand handles. The hexadecimal entries are Windows virtual-key
// codes, and the entry with the null text ends the table.
const KeyEntry CpuKeyTable[] = {
    {KEYS_CTRL, 'Z', CM_CpuZoom, "Zoom"},
    {KEYS_CTRL, 'X', CM_CpuMmx, "MMX/FPU"},
    {0, 0x24, CM_CpuHome, "Home"},
    {0, 0x21, CM_CpuPageUp, "Page up"},
    {0, 0x22, CM_CpuPageDown, "Page down"},
    {0, 0x26, CM_CpuLineUp, "Line up"},
    {0, 0x28, CM_CpuLineDown, "Line down"},
    {0, 0x25, CM_CpuPageLeft, "Page left"},
    {0, 0x27, CM_CpuPageRight, "Page right"},
    {0, 0, 0, nullptr},
};
