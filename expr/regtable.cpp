// The register table and the register values it derives from a snapshot.
#include "expr/regtable.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Dword numbers of the snapshot (RegisterSnapshot's field order).
enum : uint8_t {
  // The numbers follow the snapshot, not RegisterId: EDI comes before ESI here and after it in the
  // register table. Each is a dword index, so D_EFLAGS = 13 means byte offset 52. Reordering the
  // record means reordering this list too.
  D_EAX,
  D_EBX,
  D_ECX,
  D_EDX,
  D_EDI,
  D_ESI,
  D_GS,
  D_FS,
  D_ES,
  D_DS,
  D_EBP,
  D_EIP,
  D_CS,
  D_EFLAGS,
  D_ESP,
  D_SS,
  D_TIB,
  D_ERR,
};

// Rows stand in RegisterId order, because reg_info indexes by id and reg_find returns the row
// number as the id. The row named "S" is therefore RG_FS, the sign flag, while "FS" is RG_FS_SEG.
// In the ST and MM rows the slot is a register number and must not be used as a dword index.
constexpr RegisterInfo kRegisters[RG_COUNT] = {
    {"EAX", RP_DWORD, D_EAX, 0, BT_DWORD, 4},  {"EBX", RP_DWORD, D_EBX, 0, BT_DWORD, 4},
    {"ECX", RP_DWORD, D_ECX, 0, BT_DWORD, 4},  {"EDX", RP_DWORD, D_EDX, 0, BT_DWORD, 4},
    {"ESI", RP_DWORD, D_ESI, 0, BT_DWORD, 4},  {"EDI", RP_DWORD, D_EDI, 0, BT_DWORD, 4},
    {"EBP", RP_DWORD, D_EBP, 0, BT_DWORD, 4},  {"ESP", RP_DWORD, D_ESP, 0, BT_DWORD, 4},
    {"EIP", RP_DWORD, D_EIP, 0, BT_DWORD, 4},  {"AX", RP_LOW16, D_EAX, 0, BT_WORD, 2},
    {"BX", RP_LOW16, D_EBX, 0, BT_WORD, 2},    {"CX", RP_LOW16, D_ECX, 0, BT_WORD, 2},
    {"DX", RP_LOW16, D_EDX, 0, BT_WORD, 2},    {"SI", RP_LOW16, D_ESI, 0, BT_WORD, 2},
    {"DI", RP_LOW16, D_EDI, 0, BT_WORD, 2},    {"BP", RP_LOW16, D_EBP, 0, BT_WORD, 2},
    {"SP", RP_LOW16, D_ESP, 0, BT_WORD, 2},    {"AL", RP_LOW8, D_EAX, 0, BT_BYTE, 1},
    {"AH", RP_HIGH8, D_EAX, 0, BT_BYTE, 1},    {"BL", RP_LOW8, D_EBX, 0, BT_BYTE, 1},
    {"BH", RP_HIGH8, D_EBX, 0, BT_BYTE, 1},    {"CL", RP_LOW8, D_ECX, 0, BT_BYTE, 1},
    {"CH", RP_HIGH8, D_ECX, 0, BT_BYTE, 1},    {"DL", RP_LOW8, D_EDX, 0, BT_BYTE, 1},
    {"DH", RP_HIGH8, D_EDX, 0, BT_BYTE, 1},    {"C", RP_FLAG, D_EFLAGS, 0, BT_SHORT, 2},
    {"P", RP_FLAG, D_EFLAGS, 2, BT_SHORT, 2},  {"A", RP_FLAG, D_EFLAGS, 4, BT_SHORT, 2},
    {"Z", RP_FLAG, D_EFLAGS, 6, BT_SHORT, 2},  {"S", RP_FLAG, D_EFLAGS, 7, BT_SHORT, 2},
    {"I", RP_FLAG, D_EFLAGS, 9, BT_SHORT, 2},  {"D", RP_FLAG, D_EFLAGS, 10, BT_SHORT, 2},
    {"O", RP_FLAG, D_EFLAGS, 11, BT_SHORT, 2}, {"T", RP_FLAG, D_EFLAGS, 8, BT_SHORT, 2},
    {"CS", RP_LOW16, D_CS, 0, BT_WORD, 2},     {"DS", RP_LOW16, D_DS, 0, BT_WORD, 2},
    {"SS", RP_LOW16, D_SS, 0, BT_WORD, 2},     {"ES", RP_LOW16, D_ES, 0, BT_WORD, 2},
    {"FS", RP_LOW16, D_FS, 0, BT_WORD, 2},     {"GS", RP_LOW16, D_GS, 0, BT_WORD, 2},
    {"ST0", RP_ST, 0, 0, BT_DOUBLE, 8},        {"ST1", RP_ST, 1, 0, BT_DOUBLE, 8},
    {"ST2", RP_ST, 2, 0, BT_DOUBLE, 8},        {"ST3", RP_ST, 3, 0, BT_DOUBLE, 8},
    {"ST4", RP_ST, 4, 0, BT_DOUBLE, 8},        {"ST5", RP_ST, 5, 0, BT_DOUBLE, 8},
    {"ST6", RP_ST, 6, 0, BT_DOUBLE, 8},        {"ST7", RP_ST, 7, 0, BT_DOUBLE, 8},
    {"MM0", RP_MM, 0, 0, BT_QWORD, 8},         {"MM1", RP_MM, 1, 0, BT_QWORD, 8},
    {"MM2", RP_MM, 2, 0, BT_QWORD, 8},         {"MM3", RP_MM, 3, 0, BT_QWORD, 8},
    {"MM4", RP_MM, 4, 0, BT_QWORD, 8},         {"MM5", RP_MM, 5, 0, BT_QWORD, 8},
    {"MM6", RP_MM, 6, 0, BT_QWORD, 8},         {"MM7", RP_MM, 7, 0, BT_QWORD, 8},
    {"TIB", RP_DWORD, D_TIB, 0, BT_DWORD, 4},  {"ERR", RP_DWORD, D_ERR, 0, BT_DWORD, 4},
};
static_assert(offsetof(RegisterSnapshot, eflags) == 4 * D_EFLAGS,
              "dword numbers follow the record");
static_assert(offsetof(RegisterSnapshot, last_error) == 4 * D_ERR,
              "dword numbers follow the record");
// ERR is dword 17, so the FPU area has to begin at byte 72, with no padding between.
static_assert(offsetof(RegisterSnapshot, fpu) == 4 * (D_ERR + 1),
              "the FPU area follows the dwords");

// The writable form gives reg_store a pointer, so that it can change part of a dword in place; the
// const form returns a copy.
inline uint32_t* dword_of(RegisterSnapshot* s, uint8_t slot) { return (uint32_t*)s + slot; }
inline uint32_t dword_of(const RegisterSnapshot* s, uint8_t slot) {
  uint32_t v;
  memcpy(&v, (const uint8_t*)s + 4 * slot, 4);
  return v;
}

}  // namespace

const RegisterInfo* reg_info(int32_t reg) {
  return reg >= 0 && reg < RG_COUNT ? &kRegisters[reg] : nullptr;
}

// The match is case-sensitive: "EAX" gives RG_EAX, "eax" gives -1. The length test stops at the
// first NUL, so it does not read past the end of a short name.
int32_t reg_find(const char* name) {
  // Names have one to three characters.
  if (!name || !name[0] || (name[1] && name[2] && name[3])) return -1;
  for (int32_t r = 0; r < RG_COUNT; r++) {
    const char* n = kRegisters[r].name;
    if (n[0] == name[0] && strcmp(n, name) == 0) return r;
  }
  return -1;
}

// Converts with integer arithmetic and rounds half to even. Bytes 0-7 are the mantissa with its
// explicit integer bit, bytes 8-9 the sign and a 15-bit exponent biased by 16383. For 1.0 the
// mantissa is 2^63 and the exponent 16383: e = 0, shift = 11, q = 2^52, and 2^52 * 2^-52 = 1.
double fpu_to_double(const uint8_t* ten) {
  uint64_t mant;
  memcpy(&mant, ten, 8);
  uint32_t top = (uint32_t)ten[8] | ((uint32_t)ten[9] << 8);
  bool negative = (top & 0x8000) != 0;
  int32_t exp = (int32_t)(top & 0x7FFF);
  uint64_t sign = negative ? 0x8000000000000000ull : 0;
  auto from_bits = [](uint64_t bits) {
    double v;
    memcpy(&v, &bits, 8);
    return v;
  };
  constexpr uint64_t INTEGER_BIT = 0x8000000000000000ull;
  if (exp == 0) {
    // Zero and the extended denormals, all far below the smallest double.
    return from_bits(sign);
  }
  if (!(mant & INTEGER_BIT)) return from_bits(0xFFF8000000000000ull);  // unnormal, pseudo-NaN
  if (exp == 0x7FFF) {
    // With the highest exponent, a mantissa of the integer bit alone is infinity; further bits
    // make it a NaN.
    if ((mant & ~INTEGER_BIT) == 0) return from_bits(sign | 0x7FF0000000000000ull);
    // A NaN keeps the top of its payload and becomes quiet, as a store to double makes it.
    return from_bits(sign | 0x7FF8000000000000ull | ((mant >> 11) & 0x000FFFFFFFFFFFFFull));
  }
  int32_t e = exp - 16383;  // value = mant / 2^63 * 2^e
  // Too large for a double. A value with e = 1023 can still round up to 2^1024, which ldexp then
  // turns into infinity.
  if (e > 1023) return from_bits(sign | 0x7FF0000000000000ull);
  // Bits to drop: 11 for a normal double, more for a subnormal one.
  int32_t shift = 11 + (e < -1022 ? -1022 - e : 0);
  uint64_t q;
  bool up;
  // Shifting a 64-bit integer by 64 or more is undefined, so these cases are decided apart. Past
  // 64 the value is below half the smallest subnormal and becomes zero.
  if (shift > 64) {
    q = 0, up = false;
  } else if (shift == 64) {
    // Here the value is at least half of 2^-1074. Exactly half is a tie and goes to the even 0;
    // anything above rounds up to 1.
    q = 0, up = mant > INTEGER_BIT;
  } else {
    q = mant >> shift;
    // With shift = 11 the half is 1024: a remainder of 1025 rounds up, 1023 down, and 1024 up only
    // when q is odd.
    uint64_t rem = mant & ((1ull << shift) - 1), half = 1ull << (shift - 1);
    up = rem > half || (rem == half && (q & 1));
  }
  // The carry may turn 2^53 - 1 into 2^53, which a double still holds exactly, so no renormalizing
  // is needed.
  if (up) q++;
  // q counts units of the last place: 2^(e - 52) for a normal result, 2^-1074 for a subnormal.
  double v = e < -1022 ? ldexp((double)q, -1074) : ldexp((double)q, e - 52);
  return negative ? -v : v;
}

// The reverse of fpu_to_double; each double fits exactly. Zero skips the three branches and keeps
// its sign, so -0.0 stays negative. Double subnormals become normal numbers here, as the wider
// exponent has room for them.
void fpu_from_double(double value, uint8_t* ten) {
  uint64_t bits;
  memcpy(&bits, &value, 8);
  uint32_t sign = (uint32_t)(bits >> 63) << 15;
  uint64_t mant = 0;
  uint32_t exp = 0;
  if (std::isnan(value)) {
    exp = 0x7FFF;
    // The shift by 11 puts the 52 fraction bits just below the integer bit, where fpu_to_double
    // looks for the payload.
    mant = 0x8000000000000000ull | ((bits & 0x000FFFFFFFFFFFFFull) << 11);
  } else if (std::isinf(value)) {
    exp = 0x7FFF;
    mant = 0x8000000000000000ull;
  } else if (value != 0.0) {
    int e;
    double m = frexp(fabs(value), &e);  // [0.5, 1)
    mant = (uint64_t)ldexp(m, 64);      // exact: 53 significant bits
    // frexp gives 1.0 as 0.5 * 2^1, so one is taken off the exponent: 1 - 1 + 16383 = 16383.
    exp = (uint32_t)(e - 1 + 16383);
  }
  memcpy(ten, &mant, 8);
  uint32_t top = sign | exp;
  ten[8] = (uint8_t)top;
  ten[9] = (uint8_t)(top >> 8);
}

// The output is cleared first, so an unknown register number leaves a cleared value and not the
// caller's old one.
void reg_load(const RegisterSnapshot* s, int32_t reg, ExprValue* out) {
  val_clear(out);
  const RegisterInfo* r = reg_info(reg);
  if (!r) return;
  HTYPE type = type_base(r->type);
  switch (r->part) {
    case RP_DWORD:
      val_set_number(out, type, dword_of(s, r->slot));
      break;
    case RP_LOW16:
      val_set_number(out, type, dword_of(s, r->slot) & 0xFFFF);
      break;
    case RP_LOW8:
      val_set_number(out, type, dword_of(s, r->slot) & 0xFF);
      break;
    case RP_HIGH8:
      // With EAX = 0x1234, AH gives 0x12.
      val_set_number(out, type, (dword_of(s, r->slot) >> 8) & 0xFF);
      break;
    case RP_FLAG:
      val_set_number(out, type, (dword_of(s, r->slot) >> r->bit) & 1);
      break;
    case RP_ST:
      val_set_real(out, fpu_to_double(s->fpu + 10 * r->slot));
      // val_set_real leaves the type "real"; the table's type replaces it, and the data stays
      // valid because both types hold a double.
      out->type = type;
      break;
    case RP_MM: {
      uint64_t m;
      // MM registers name fixed physical registers, while ST numbers count from the top of the
      // stack. The status word is needed to find the slot: with the top at 6, MM6 shares its bits
      // with ST0.
      memcpy(&m, s->fpu + 10 * fpu_st_slot(s->fpu_status, r->slot), 8);
      val_set_number(out, type, m);
      break;
    }
    default:
      break;
  }
}

// Conversion works on a copy and comes before any write, so the caller's value stays unchanged and
// a failed conversion leaves the snapshot as it was.
bool reg_store(RegisterSnapshot* s, int32_t reg, const ExprValue* value) {
  const RegisterInfo* r = reg_info(reg);
  if (!r || !value) return false;
  ExprValue v = *value;
  // A flag takes the value as "word"; every other register its own type.
  if (!val_convert(&v, type_base(r->part == RP_FLAG ? (int32_t)BT_WORD : (int32_t)r->type)))
    return false;
  // For ST and MM the slot is not a dword number, so no pointer is formed; their cases below do
  // not use it.
  uint32_t* d = r->part == RP_ST || r->part == RP_MM ? nullptr : dword_of(s, r->slot);
  switch (r->part) {
    case RP_DWORD:
      *d = (uint32_t)v.number;
      break;
    case RP_LOW16:
      *d = (*d & 0xFFFF0000u) | (uint32_t)(v.number & 0xFFFF);
      break;
    case RP_LOW8:
      *d = (*d & 0xFFFFFF00u) | (uint32_t)(v.number & 0xFF);
      break;
    case RP_HIGH8:
      *d = (*d & 0xFFFF00FFu) | ((uint32_t)(v.number & 0xFF) << 8);
      break;
    case RP_FLAG:
      // Bits beyond the word carry no meaning after the conversion, so they are masked off. Any
      // nonzero word sets the flag: 2 does as well as 1.
      if (v.number & 0xFFFF)
        *d |= 1u << r->bit;
      else
        *d &= ~(1u << r->bit);
      break;
    case RP_ST:
      fpu_from_double(v.real, s->fpu + 10 * r->slot);
      break;
    case RP_MM:
      // Writes the 8 mantissa bytes; the sign and exponent bytes of the slot keep their contents.
      memcpy(s->fpu + 10 * fpu_st_slot(s->fpu_status, r->slot), &v.number, 8);
      break;
    default:
      return false;
  }
  return true;
}

// ---- the SSE registers --------------------------------------------------------------------

namespace {

// Rows follow the ids from RG_XMM0 on, since both lookups subtract it. XMM values are byte strings
// because 16 bytes do not fit the 64-bit number.
constexpr RegisterInfo kSseRegisters[RG_SSE_END - RG_XMM0] = {
    {"XMM0", RP_XMM, 0, 0, BT_VARIANT, 16}, {"XMM1", RP_XMM, 1, 0, BT_VARIANT, 16},
    {"XMM2", RP_XMM, 2, 0, BT_VARIANT, 16}, {"XMM3", RP_XMM, 3, 0, BT_VARIANT, 16},
    {"XMM4", RP_XMM, 4, 0, BT_VARIANT, 16}, {"XMM5", RP_XMM, 5, 0, BT_VARIANT, 16},
    {"XMM6", RP_XMM, 6, 0, BT_VARIANT, 16}, {"XMM7", RP_XMM, 7, 0, BT_VARIANT, 16},
    {"MXCSR", RP_MXCSR, 0, 0, BT_DWORD, 4},
};

}  // namespace

const RegisterInfo* sse_reg_info(int32_t reg) {
  return reg >= RG_XMM0 && reg < RG_SSE_END ? &kSseRegisters[reg - RG_XMM0] : nullptr;
}

// Returns the register id, not the row: "XMM1" gives RG_XMM0 + 1. Case matters, as in reg_find.
int32_t sse_reg_find(const char* name) {
  if (!name) return -1;
  for (int32_t r = RG_XMM0; r < RG_SSE_END; r++)
    if (strcmp(kSseRegisters[r - RG_XMM0].name, name) == 0) return r;
  return -1;
}

void sse_reg_load(const SseSnapshot* s, int32_t reg, ExprValue* out) {
  val_clear(out);
  const RegisterInfo* r = sse_reg_info(reg);
  if (!r) return;
  if (r->part == RP_MXCSR) {
    val_set_number(out, type_base(BT_DWORD), s->mxcsr);
    return;
  }
  out->type = type_base(BT_VARIANT);
  out->str.length = 16;
  memcpy(out->str.bytes, s->xmm[r->slot], 16);
}

// MXCSR is converted like an ordinary dword; an XMM register takes the value's raw bytes, so an
// integer is stored as its memory image and not converted.
bool sse_reg_store(SseSnapshot* s, int32_t reg, const ExprValue* value) {
  const RegisterInfo* r = sse_reg_info(reg);
  if (!r || !value) return false;
  ExprValue v = *value;
  if (r->part == RP_MXCSR) {
    if (!val_convert(&v, type_base(BT_DWORD))) return false;
    s->mxcsr = (uint32_t)v.number;
    return true;
  }
  val_to_bytes(&v);
  uint32_t n = v.str.length < 16 ? v.str.length : 16;
  // An empty byte string is refused before the register is cleared, so its old contents survive.
  if (!n) return false;
  // Shorter values are zero-extended: a dword 1 fills the low four bytes with 01 00 00 00 and the
  // other twelve become 0. Bytes past 16 are dropped.
  memset(s->xmm[r->slot], 0, 16);
  memcpy(s->xmm[r->slot], v.str.bytes, n);
  return true;
}
