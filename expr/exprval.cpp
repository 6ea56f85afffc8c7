// Values of the expression language.
//
// Sections:
//   the value record
//   load, store, index, compare
//   conversion
//   text (formatting)
//   evaluations for a purpose
//
// Formatting reads the program's memory afresh on every call, but each aggregate (an array, a
// struct, the elements behind a pointer) is read once into a window and its members are taken
// from there; braces nest at most VAL_FORMAT_DEPTH deep, and the work stops when the output
// buffer is full.
#include "expr/exprval.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/umisc.h"
#include "expr/escape.h"
#include "expr/expr.h"
#include "expr/exprtarget.h"
#include "expr/modlookup.h"
#include "expr/regtable.h"
#include "expr/sym.h"

namespace {

// No type counts as kind 0, so switches on the kind fall through to their defaults and a missing
// type needs no check of its own.
inline int32_t kind_of(HTYPE t) { return t ? t->kind : 0; }
inline int32_t size_of(HTYPE t) { return QK_GetTypeSize(t); }
// Relies on the integer slots lying together, from BT_CHAR to BT_QWORD, in the slot numbering.
inline bool is_integer_slot(int32_t s) { return s >= BT_CHAR && s <= BT_QWORD; }
inline bool is_float_slot(int32_t s) { return s == BT_FLOAT || s == BT_DOUBLE || s == BT_REAL; }
inline bool is_char_like(HTYPE t) {
  int32_t s = val_base_slot(t);
  return s == BT_CHAR || s == BT_BYTE;
}

// What a value's contents are read as: enums with their underlying type (none: one byte).
HTYPE storage_type(HTYPE t) {
  // An enum may rest on another enum, so the chain is followed; the bound of 16 ends the walk even
  // if the chain loops.
  for (int depth = 0; t && t->kind == TK_ENUM && depth < 16; depth++) {
    HTYPE b = QK_DerefType(t);
    t = b ? b : type_base(BT_BYTE);
  }
  return t;
}

// Kinds whose value is the bytes stored at their address. The others, such as arrays, structs and
// functions, are represented by the address itself.
bool has_contents(HTYPE t) {
  int32_t k = kind_of(t);
  return k == TK_BASE || k == TK_POINTER || k == TK_ENUM;
}

// ---- the window an aggregate is read into ---------------------------------------------------

constexpr uint32_t WINDOW_MAX = 16384;
// Holds the bytes of the outermost aggregate being formatted. A length of 0 means that it is free,
// whatever the bytes contain.
struct Window {
  uint32_t base;
  uint32_t length;  // 0: none
  uint8_t bytes[WINDOW_MAX];
};
Window window;

// Reads from the window when it covers the range, else from the program.
bool read_bytes(uint32_t address, uint32_t size, void* out) {
  if (size == 0) return true;
  // The subtraction is unsigned, so an address below the base wraps to a huge offset and fails the
  // test, and no sum can overflow. With base 0x1000 and length 0x100, 0x20 bytes at 0x10F0 have
  // offset 0xF0 and only 0x10 bytes left, so they are read from the program instead.
  if (window.length && address - window.base <= window.length &&
      size <= window.length - (address - window.base)) {
    memcpy(out, window.bytes + (address - window.base), size);
    return true;
  }
  return xt_read(address, size, out) == size;
}

// Truncation toward zero, clamped to the 64-bit range (NaN is 0).
int64_t clamp_signed(double d) {
  if (std::isnan(d)) return 0;
  // As a double this constant is 2^63, so the cast below only ever sees values that fit.
  if (d >= 9223372036854775807.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return (int64_t)d;
}
uint64_t clamp_unsigned(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 18446744073709551615.0) return UINT64_MAX;
  // From 2^63 up the value no longer fits int64_t and is cast directly. Smaller ones go through
  // the signed clamp, so -1.5 becomes -1 and then 0xFFFFFFFFFFFFFFFF, as a C programmer expects of
  // a negative number in an unsigned type.
  if (d >= 9223372036854775808.0) return (uint64_t)d;
  return (uint64_t)clamp_signed(d);
}

// Finite values beyond the float range become infinity explicitly, because C++ leaves such a cast
// undefined. NaN and infinities pass through the cast.
float narrow(double d) {
  if (std::isfinite(d) && fabs(d) > 3.4028234663852886e38) return d < 0 ? -INFINITY : INFINITY;
  return (float)d;
}

double real_of(const ExprValue* v) {
  switch (val_base_slot(v->type)) {
    case BT_FLOAT:
      return v->single;
    case BT_DOUBLE:
    case BT_REAL:
      return v->real;
    case BT_DWORD:
      return (double)(uint32_t)v->number;
    default:
      return (double)val_integer(v);
  }
}

}  // namespace

// ---- the value record -----------------------------------------------------------------------

// Only the number (or a byte string's length) is cleared: no reader looks past a number's
// eight bytes or past a byte string's length.
void val_clear(ExprValue* v) {
  v->address = 0;
  v->located = false;
  v->type = nullptr;
  v->number = 0;
}

// The result has no address, so val_store writes nothing for it and expr_assign refuses it as a
// target.
void val_set_number(ExprValue* v, HTYPE type, uint64_t number) {
  v->address = 0;
  v->located = false;
  v->type = type;
  v->number = number;
}

void val_set_real(ExprValue* v, double real) {
  v->address = 0;
  v->located = false;
  v->type = type_base(BT_REAL);
  v->real = real;
}

// Only names a place in the program; the contents stay 0 until val_load fetches them.
void val_locate(ExprValue* v, HTYPE type, uint32_t address) {
  val_clear(v);
  v->address = address;
  v->located = true;
  v->type = type;
}

bool val_is_base(HTYPE t) { return t && t->kind == TK_BASE; }

// Answers -1 for no type, for kinds other than TK_BASE and for an index out of range, so callers
// can switch on the result without testing the kind first.
int32_t val_base_slot(HTYPE t) {
  return t && t->kind == TK_BASE && t->index < (uint32_t)BT_COUNT ? (int32_t)t->index : -1;
}

// Extracts the number at the width of its type, ignoring higher bytes that a conversion may have
// left. "char" is widened without sign: 0xFF gives 255, while a "short" of 0xFFFF gives -1.
int64_t val_integer(const ExprValue* v) {
  uint64_t n = v->number;
  switch (val_base_slot(v->type)) {
    case BT_CHAR:
    case BT_BYTE:
      return (int64_t)(n & 0xFF);
    case BT_SHORT:
      return (int16_t)n;
    case BT_WORD:
      return (int64_t)(n & 0xFFFF);
    case BT_LONG:
      return (int32_t)n;
    case BT_DWORD:
      return (int64_t)(n & 0xFFFFFFFF);
    case BT_QUAD:
    case BT_QWORD:
      return (int64_t)n;
    case BT_FLOAT:
      return clamp_signed(v->single);
    case BT_DOUBLE:
    case BT_REAL:
      return clamp_signed(v->real);
    default:
      return (int64_t)(uint32_t)n;  // pointers and the like: their 32-bit number
  }
}

// ---- load, store, index, compare --------------------------------------------------------------

bool val_load(ExprValue* v) {
  if (!v->type) return false;
  // A computed value has nothing to fetch and already holds its contents.
  if (!v->located) return true;
  if (!has_contents(v->type)) {
    // Arrays, structs, functions and frames get their address as their number; format reads a
    // function's address from there.
    v->number = v->address;
    return true;
  }
  if (val_base_slot(v->type) == BT_VARIANT) return true;  // a byte string is not read
  int32_t size = size_of(storage_type(v->type));
  // Zeroed first so that a type shorter than eight bytes leaves the rest of the number 0. On a
  // failed read the old contents of the value stay untouched.
  uint8_t bytes[8] = {0};
  if (size < 0 || size > 8) return false;
  if (size > 0 && !read_bytes(v->address, (uint32_t)size, bytes)) return false;
  memcpy(v->data, bytes, 8);
  return true;
}

bool val_store(const ExprValue* v) {
  // Values without an address or without contents count as stored, so true does not prove that
  // bytes were written.
  if (!v->located || !has_contents(v->type)) return true;
  int32_t size = size_of(storage_type(v->type));
  if (size <= 0) return true;
  if (size > 8) return false;
  return xt_write(v->address, (uint32_t)size, v->data) == (uint32_t)size;
}

bool val_index(ExprValue* v, int32_t index) {
  // A pointer is indexed from the address it holds, so it must have been loaded already; an array
  // is indexed from where it lives.
  HTYPE element = QK_DerefType(v->type);
  uint32_t start;
  if (kind_of(v->type) == TK_POINTER)
    start = (uint32_t)v->number;
  else if (kind_of(v->type) == TK_ARRAY)
    start = v->address;
  else
    return false;
  uint32_t step = (uint32_t)size_of(element);
  // The arithmetic is modulo 2^32, which makes negative indexes work: index -1 with 4-byte
  // elements adds 0xFFFFFFFC, which is start - 4.
  val_locate(v, element ? element : type_base(BT_VOID), start + (uint32_t)index * step);
  return val_load(v);
}

int val_compare(const ExprValue* a, const ExprValue* b) {
  // Values of different types are never equal, even with the same number; they are ordered by
  // their type handles.
  if (a->type != b->type) return cmp3_ptr(a->type, b->type);
  if (val_base_slot(a->type) == BT_VARIANT) {
    uint32_t n = a->str.length < b->str.length ? a->str.length : b->str.length;
    if (n > (uint32_t)VAL_BYTES_MAX) n = VAL_BYTES_MAX;
    // The common part decides first and the length only breaks a tie, so "ab" comes before "abc".
    if (int r = memcmp(a->str.bytes, b->str.bytes, n)) return r < 0 ? -1 : 1;
    return cmp3(a->str.length, b->str.length);
  }
  int32_t size = size_of(storage_type(a->type));
  if (size > 8) size = 8;
  if (size <= 0) return 0;
  // Compares the stored bytes, low byte first, so the sign gives a consistent order but not a
  // numeric one: the dword 0x100 (00 01 00 00) comes before 1 (01 00 00 00).
  int r = memcmp(a->data, b->data, (size_t)size);
  return (r > 0) - (r < 0);
}

void val_to_bytes(ExprValue* v) {
  if (val_base_slot(v->type) == BT_VARIANT) {
    if (v->str.length > (uint32_t)VAL_BYTES_MAX) v->str.length = VAL_BYTES_MAX;
    v->address = 0;
    v->located = false;
    return;
  }
  // The bytes are gathered here first, because setting the string's length below overwrites the
  // number they come from.
  uint8_t bytes[VAL_BYTES_MAX];
  uint32_t n = 0;
  int32_t size = size_of(storage_type(v->type));
  int32_t k = kind_of(v->type);
  if (size > 0 && (k == TK_ARRAY || k == TK_STRUCT) && v->located) {
    // An aggregate's bytes are its contents in the program, not its address.
    n = (uint32_t)(size < VAL_BYTES_MAX ? size : VAL_BYTES_MAX);
    // An unreadable aggregate turns into an empty byte string, not into an error.
    if (xt_read(v->address, n, bytes) != n) n = 0;
  } else if (size > 0) {
    // Copies the number as it lies in memory at the width of its type: a word 0x1234 gives the two
    // bytes 34 12.
    n = (uint32_t)(size < 8 ? size : 8);
    memcpy(bytes, v->data, n);
  }
  v->address = 0;
  v->located = false;
  v->type = type_base(BT_VARIANT);
  v->str.length = n;
  memcpy(v->str.bytes, bytes, n);
}

// ---- conversion -------------------------------------------------------------------------------

bool val_convert(ExprValue* v, HTYPE target) {
  // When the conversion is refused, the value is left as it was. When it succeeds, its address is
  // dropped, except that an array target gets a new one, so callers that still need the old
  // address must save it first.
  if (!target || !v->type) return false;
  int32_t from = kind_of(v->type);
  switch (target->kind) {
    case TK_BASE: {
      int32_t to = val_base_slot(target);
      if (to == BT_VARIANT) {
        val_to_bytes(v);
        return true;
      }
      uint64_t n;
      double d = 0;
      bool real_result = to == BT_FLOAT || to == BT_DOUBLE || to == BT_REAL;
      if (from == TK_POINTER || from == TK_ARRAY) {
        // An address keeps its 32 bits, whatever the target.
        n = from == TK_POINTER ? (uint32_t)v->number : v->address;
        // The address goes in as raw bits, not as a converted number: the pointer 0x401000 turned
        // into "float" has the bit pattern 0x00401000.
        real_result = false;
      } else {
        int32_t src = val_base_slot(v->type);
        // Enums, structs and functions have slot -1 and are refused here, as are "void" and byte
        // strings.
        if (src < 0 || src == BT_VOID || src == BT_VARIANT) return false;
        if (to == BT_VOID) {
          n = v->number;
          real_result = false;
        } else if (real_result) {
          // 64-bit integers are not converted to floating-point types.
          if (src == BT_QUAD || src == BT_QWORD) return false;
          d = real_of(v);
          n = 0;
        } else if (is_float_slot(src)) {
          double x = src == BT_FLOAT ? (double)v->single : v->real;
          // Relies on the unsigned slots running from BT_BYTE to BT_QWORD. It matters from 2^63
          // up, where the signed clamp would stop at INT64_MAX.
          bool unsigned_target = to >= BT_BYTE && to <= BT_QWORD;
          n = unsigned_target ? clamp_unsigned(x) : (uint64_t)clamp_signed(x);
        } else {
          // The number is not cut to the target's width, since readers take only the bytes of the
          // type: 0x1234 converted to "byte" keeps all its bits but reads as 0x34.
          n = (uint64_t)val_integer(v);
        }
      }
      v->address = 0;
      v->located = false;
      v->type = target;
      // Clears all eight bytes first, because a float fills only four of them.
      v->number = 0;
      if (!real_result)
        v->number = n;
      else if (to == BT_FLOAT)
        v->single = narrow(d);
      else
        v->real = d;
      return true;
    }
    case TK_POINTER:
    case TK_ARRAY: {
      // Only pointers, arrays and integers can become an address; floating-point values and byte
      // strings are refused.
      uint32_t n;
      if (from == TK_POINTER)
        n = (uint32_t)v->number;
      else if (from == TK_ARRAY)
        n = v->address;
      else if (is_integer_slot(val_base_slot(v->type)))
        n = (uint32_t)val_integer(v);
      else
        return false;
      val_set_number(v, target, n);
      if (target->kind == TK_ARRAY) {  // an array lives where it starts
        v->address = n;
        v->located = true;
      }
      return true;
    }
    default:
      log_printf("NIY\n");
      return false;
  }
}

// ---- text -------------------------------------------------------------------------------------

namespace {

// Output state for one val_format call. The text is NUL-terminated after every write, and length
// never exceeds size - 1.
struct Writer {
  char* out;
  int32_t size;  // the buffer, its NUL included
  int32_t length;
  bool full;
};

void put_bytes(Writer* w, const char* s, size_t n) {
  if (w->full) return;
  size_t room = (size_t)(w->size - 1 - w->length);
  if (n > room) {
    n = room;
    w->full = true;
  }
  memcpy(w->out + w->length, s, n);
  w->length += (int32_t)n;
  w->out[w->length] = 0;
  // Full is set on an exact fit as well as on a cut, so that loops stop as soon as nothing more
  // can show. With size 5, "abc" followed by "def" leaves "abcd".
  if (w->length == w->size - 1) w->full = true;
}
void put(Writer* w, const char* s) { put_bytes(w, s, strlen(s)); }
void putf(Writer* w, const char* format, ...) __attribute__((format(printf, 2, 3)));
void putf(Writer* w, const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf returns the length it wanted, so a longer text is limited to the 63 characters that
  // are really in the buffer.
  if (n > 0) put_bytes(w, text, (size_t)(n < (int)sizeof text ? n : (int)sizeof text - 1));
}

void put_symbol(Writer* w, uint32_t address) {
  char text[SYM_TEXT_MAX];
  sym_text(expr_context(), address, false, text);
  put(w, text);
}

// A double quotation mark, the bytes up to a NUL, a failed read, `limit` bytes or the full
// buffer, and a closing quotation mark. Pieces stop at page ends so that a string ending
// before an unreadable page still shows.
void put_string(Writer* w, uint32_t address, uint32_t limit) {
  put(w, "\"");
  uint8_t piece[256];
  while (!w->full && limit > 0) {
    // Pieces end at multiples of 256, which include the page ends. From 0x4010F0 the first piece
    // is 16 bytes and the following ones are 256 each.
    uint32_t n = 256 - (address & 0xFF);
    if (n > limit) n = limit;
    // What was written before the unreadable piece stays, and the closing mark still follows if
    // there is room.
    if (!read_bytes(address, n, piece)) break;
    uint32_t used = 0;
    while (used < n && piece[used]) used++;
    put_bytes(w, (const char*)piece, used);
    if (used < n) break;
    address += n;
    limit -= n;
  }
  put(w, "\"");
}

// Printable contents: a base type other than "void", an enum, a struct, or a pointer or array
// to "char" or "byte".
bool printable(HTYPE t) {
  switch (kind_of(t)) {
    case TK_BASE:
      return val_base_slot(t) != BT_VOID;
    case TK_ENUM:
    case TK_STRUCT:
      return true;
    case TK_POINTER:
    case TK_ARRAY:
      return is_char_like(QK_DerefType(t));
    default:
      return false;
  }
}

// Declared ahead because the calls are mutual: format calls put_elements and put_members, which
// come back to it through put_item.
void format(Writer* w, ExprValue* v, bool details, int32_t depth);

// Fills the window with an aggregate's bytes, when no outer aggregate holds them already; as
// many as the output can show. Answers whether it took the window (the caller gives it back).
bool open_window(uint32_t address, uint32_t total, uint32_t element, int32_t room) {
  // An inner aggregate must not replace the window while its outer one still takes members from
  // it.
  if (window.length || total == 0) return false;
  uint32_t visible = (uint32_t)room / 2 + 1;  // an element and its separator take 2 or more
  // With 100 characters of room at most 51 elements can show, so an array of 1000 dwords reads 204
  // bytes instead of 4000.
  uint64_t want = element ? (uint64_t)visible * element : total;
  if (want > total) want = total;
  if (want > WINDOW_MAX) want = WINDOW_MAX;
  // On failure the length stays 0 and each element is then read by itself, so the readable ones
  // still show and the others become "?".
  if (xt_read(address, (uint32_t)want, window.bytes) != (uint32_t)want) return false;
  window.base = address;
  window.length = (uint32_t)want;
  return true;
}

// One element or member inside braces, without details; "?" where it cannot be read.
void put_item(Writer* w, uint32_t address, HTYPE type, int32_t depth) {
  ExprValue e;
  val_locate(&e, type, address);
  if (val_load(&e))
    format(w, &e, false, depth + 1);
  else
    put(w, "?");
}

// "{" + `count` elements of `element` from `address` + "}", each without details.
void put_elements(Writer* w, uint32_t address, HTYPE element, uint32_t count, int32_t depth) {
  uint32_t step = (uint32_t)size_of(element);
  // Only the call that opened the window closes it again; a nested call gets false and leaves it
  // to the outer one.
  bool mine = open_window(address, step * count, step, w->size - w->length);
  put(w, "{");
  for (uint32_t i = 0; i < count && !w->full; i++) {
    if (i) put(w, ", ");
    put_item(w, address + i * step, element, depth);
  }
  put(w, "}");
  if (mine) window.length = 0;
}

void put_members(Writer* w, uint32_t address, HTYPE type, int32_t depth) {
  // Members differ in size, so no element size is given and the whole struct is requested, up to
  // WINDOW_MAX. Members beyond that are read from the program one by one.
  bool mine = open_window(address, (uint32_t)size_of(type), 0, w->size - w->length);
  put(w, "{");
  int32_t shift;
  HTYPE mt;
  for (int32_t i = 0; QK_EnumTypeMember(type, i, &shift, &mt) && !w->full; i++) {
    if (i) put(w, ", ");
    put_item(w, address + (uint32_t)shift, mt, depth);
  }
  put(w, "}");
  if (mine) window.length = 0;
}

// Each case cuts the number to the width of its type, because higher bits may be left over from a
// conversion. A dword is shown through the symbol text, since it may be an address.
void format_base(Writer* w, const ExprValue* v, int32_t slot) {
  uint64_t n = v->number;
  switch (slot) {
    case BT_CHAR: {
      char esc[ESC_CHAR_MAX];
      esc_char((uint8_t)n, esc);
      put(w, "'");
      put(w, esc);
      put(w, "'");
      break;
    }
    case BT_SHORT:
      putf(w, "%i", (int)(int16_t)n);
      break;
    case BT_LONG:
      putf(w, "%i", (int)(int32_t)n);
      break;
    case BT_QUAD:
      putf(w, "%" PRId64, (int64_t)n);
      break;
    case BT_BYTE:
      putf(w, "0x%X", (unsigned)(n & 0xFF));
      break;
    case BT_WORD:
      putf(w, "0x%X", (unsigned)(n & 0xFFFF));
      break;
    case BT_DWORD:
      put_symbol(w, (uint32_t)n);
      break;
    case BT_QWORD:
      putf(w, "0x%" PRIX64, n);
      break;
    case BT_FLOAT:
      putf(w, "%g", (double)v->single);
      break;
    case BT_DOUBLE:
    case BT_REAL:
      putf(w, "%g", v->real);
      break;
    default:
      break;  // "void" and "tp_variant" have no text
  }
}

// Expects a loaded value. Only the top level passes details as true, so a pointer inside braces
// shows as a symbol, or as a string if it points to characters, and is not expanded further.
void format(Writer* w, ExprValue* v, bool details, int32_t depth) {
  HTYPE t = v->type;
  switch (kind_of(t)) {
    case TK_BASE:
      format_base(w, v, val_base_slot(t));
      break;
    case TK_ENUM:
      format_base(w, v, val_base_slot(storage_type(t)));
      break;
    case TK_POINTER: {
      uint32_t p = (uint32_t)v->number;
      HTYPE target = QK_DerefType(t);
      if (!p) {
        put(w, "NULL");
      } else if (is_char_like(target)) {
        // The length behind a pointer is unknown, so only a NUL, a failed read or the full buffer
        // ends the string.
        put_string(w, p, UINT32_MAX);
      } else if (details && printable(target) && size_of(target) > 0) {
        // A pointer does not tell how many elements follow it, so the first 8 are shown.
        if (depth >= VAL_FORMAT_DEPTH)
          put(w, "...");
        else
          put_elements(w, p, target, 8, depth);
      } else {
        put_symbol(w, p);
      }
      break;
    }
    case TK_ARRAY: {
      HTYPE element = QK_DerefType(t);
      uint32_t size = (uint32_t)size_of(t);
      if (is_char_like(element)) {
        put_string(w, v->address, size ? size : UINT32_MAX);  // not past the array
      } else if (depth >= VAL_FORMAT_DEPTH) {
        put(w, "...");
      } else {
        // The count comes from the sizes: 40 bytes of 4-byte elements make 10. An element size of
        // 0 gives "{}" rather than a division by zero.
        uint32_t step = (uint32_t)size_of(element);
        put_elements(w, v->address, element, step ? size / step : 0, depth);
      }
      break;
    }
    case TK_STRUCT:
      // A struct has no contents in the value record, so without an address there is nothing to
      // show.
      if (!v->located) break;
      if (depth >= VAL_FORMAT_DEPTH)
        put(w, "...");
      else
        put_members(w, v->address, t, depth);
      break;
    case TK_FUNCTION:
      if (v->number)
        put_symbol(w, (uint32_t)v->number);
      else
        put(w, "NULL");
      break;
    case TK_FRAME:
      put_symbol(w, v->address);
      break;
    default:
      break;
  }
}

}  // namespace

int32_t val_format(ExprValue* v, char* out, int32_t size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  if (!val_load(v)) {
    log_printf("Cannot format value %X\n", v->address);
    return 0;
  }
  // A buffer of one byte has room for the NUL only and starts out full.
  Writer w = {out, size, 0, size == 1};
  // The window must start empty, or bytes from an earlier moment of the program could be shown as
  // current.
  window.length = 0;
  format(&w, v, true, 0);
  window.length = 0;
  return w.length;
}

// ---- evaluations for a purpose ------------------------------------------------------------

bool expr_assign(ExprValue* target, const char* text) {
  if (!target->located) {
    // The old message is cleared first, because expr_fail keeps an error that is already set.
    expr_clear_error();
    expr_fail("Expression has no valid write address");
    return false;
  }
  ExprValue v;
  if (!expr_evaluate(&v, text)) return false;
  // A plain value is converted to the target's type and replaces the target itself. A byte string
  // is instead copied to where the target points or where the array starts, leaving a pointer
  // unchanged.
  if (val_base_slot(v.type) != BT_VARIANT) {
    if (!val_convert(&v, target->type)) {
      expr_fail("Expression type mismatches");
      return false;
    }
    // The conversion dropped the address, so the target's is put in for the store.
    v.address = target->address;
    v.located = true;
    if (!val_store(&v)) {
      expr_fail("Cannot write to address 0x%X", target->address);
      return false;
    }
  } else {
    uint32_t at, n = v.str.length;
    if (kind_of(target->type) == TK_POINTER) {
      at = (uint32_t)target->number;
    } else if (kind_of(target->type) == TK_ARRAY) {
      at = target->address;
      uint32_t room = (uint32_t)size_of(target->type);
      if (room == 0) {
        expr_fail("Invariant variable");
        return false;
      }
      if (n > room) n = room;  // never past the array
    } else {
      expr_fail("Invariant variable");
      return false;
    }
    // An empty byte string writes nothing and succeeds.
    if (n && xt_write(at, n, v.str.bytes) != n) {
      expr_fail("Cannot write to address 0x%X", at);
      return false;
    }
  }
  // Reads the target back so that the caller's value holds what the program now contains.
  return val_load(target);
}

bool expr_assign_register(int32_t reg, const char* text) {
  ExprValue v;
  if (!expr_evaluate(&v, text)) return false;
  if (!reg_info(reg)) {
    expr_fail("Invalid operation");
    return false;
  }
  // Works on a copy, since all registers are written back together: the others keep their values,
  // and nothing changes in the program if reg_store refuses the value.
  RegisterSnapshot s = *xt_registers();
  if (!reg_store(&s, reg, &v)) {
    expr_fail("Expression type mismatches");
    return false;
  }
  if (!xt_write_registers(&s)) {
    expr_fail("Cannot write the registers");
    return false;
  }
  return true;
}

bool expr_condition(const char* text) {
  // No condition, or a blank one, holds. A condition that fails to evaluate does not.
  if (!text) return true;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
  if (!*p) return true;
  ExprValue v;
  if (!expr_evaluate(&v, text)) return false;
  // Saved before the conversion, which clears it.
  bool located = v.located;
  // Real results are truncated first, so 0.5 counts as false. A result that cannot become a
  // number, such as a struct, holds when it has an address.
  if (val_convert(&v, type_base(BT_LONG))) return (uint32_t)v.number != 0;
  return located;
}

uint32_t expr_address(const char* text) {
  ExprValue v;
  if (expr_evaluate(&v, text)) {
    switch (kind_of(v.type)) {
      case TK_BASE: {
        // Kept for results that do not convert to a dword, because their address is then the
        // answer.
        uint32_t address = v.address;
        return val_convert(&v, type_base(BT_DWORD)) ? (uint32_t)v.number : address;
      }
      case TK_POINTER:
        return (uint32_t)v.number;
      default:
        return v.address;
    }
  }
  // Text that is not a valid expression may still be a plain name, such as that of a source file
  // or a module.
  return expr_name_address(text);
}

// The first match wins: a symbol of the module that holds EIP, a symbol of any module, the first
// address of a source file, then a module's base. 0 means not found.
uint32_t expr_name_address(const char* name) {
  if (!name || !*name) return 0;
  ModuleRecord* m = mod_by_address(expr_context());
  uint32_t a = m ? sym_address_of(name, m) : 0;
  if (!a) a = sym_address_of(name, nullptr);
  if (a) return a;
  if (HSOURCE s = src_by_name(name)) return s->first;
  ModuleSpan span;
  if (mod_span(mod_find(name), &span)) return span.base;
  return 0;
}

// The caller's buffer must hold VAL_BYTES_MAX bytes, the most that val_to_bytes leaves. A result
// of 0 covers failure, kinds without bytes such as enums, and an empty string alike.
int32_t expr_bytes(const char* text, uint8_t* out) {
  ExprValue v;
  if (!expr_evaluate(&v, text)) return 0;
  int32_t k = kind_of(v.type);
  if (k != TK_BASE && k != TK_POINTER && k != TK_ARRAY && k != TK_STRUCT) return 0;
  val_to_bytes(&v);
  memcpy(out, v.str.bytes, v.str.length);
  return (int32_t)v.str.length;
}
