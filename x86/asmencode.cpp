// asmencode.cpp - row search over CommandTable and the encoding of the chosen row.
//
// Sections:
//   1. Module state: the index by mnemonic, counters
//   2. Names: plain aliases and the "&"/"$" size marks
//   3. Operand tests: does a row's operand kind accept a parsed operand
//   4. Encoding: code bytes, ModRM/SIB/displacement, immediates, prefixes, jump fields
//   5. Row search and the entry points
//
// Call flow: AssembleInstruction -> asm_read_statement -> search (index or plain scan, first
//   row whose operand tests pass) -> encode_row -> [one restart with JUMP8 refused when a short
//   jump does not reach] -> bytes. AssembleShortest runs the same search, then encodes every
//   other accepting row and keeps the shortest.
#include "x86/asmencode.h"

#include <cstdio>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------------
// 1. Module state
// ---------------------------------------------------------------------------------------------

constexpr int NO_ROW = -1;
constexpr uint32_t NAME_KEY_SIZE = 24;  // an alias or expanded name with its NUL
constexpr int NAME_MAX = 2048;          // distinct names the index holds
constexpr int NAME_SLOTS = 4096;        // hash slots, a power of two
constexpr int CANDIDATE_MAX = 4096;     // (row, size) pairs of all names together
constexpr uint32_t FIT_OPSIZE = 0x100;  // internal short_forms bit: 16-bit immediates as such

// One name the table accepts, with the rows that accept it in table order.
struct NameEntry {
  char name[NAME_KEY_SIZE];
  uint16_t first;  // into g_candidates
  uint16_t count;
};

struct Candidate {
  uint16_t row;
  uint8_t size;  // operand or address size a marked name selects; 0 for plain names
};

NameEntry g_names[NAME_MAX];      // the index by mnemonic
int g_name_count = 0;             // entries of g_names in use
int16_t g_name_slot[NAME_SLOTS];  // hash of a name -> entry, -1 free
Candidate g_candidates[CANDIDATE_MAX];
bool g_ready = false;       // the index is built (or found not to fit)
bool g_index_ok = false;    // the index is usable
bool g_linear = false;      // search by the plain scan of the whole table
uint64_t g_rows_tried = 0;  // rows examined by searches
int g_last_row = NO_ROW;    // row of the last successful assembly

// Row errors, reported in this order when a single named row refuses the statement.
enum RowError : uint32_t {
  ERR_MODIFIER = 1 << 0,
  ERR_COUNT = 1 << 1,
  ERR_TYPE = 1 << 2,
  ERR_SIZE = 1 << 3,
  ERR_DIFFSIZE = 1 << 4,
  ERR_SEGMENT = 1 << 5,
  ERR_RANGE = 1 << 6,
  ERR_INTERNAL = 1 << 7,  // an operand kind outside the vocabulary
};

// What one row made of the statement.
struct RowTry {
  uint32_t opsize;    // 0 undetermined, 1, 2, 4
  uint32_t addrsize;  // 4, or 2
  uint32_t errors;    // RowError bits
};

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// ---------------------------------------------------------------------------------------------
// 2. Names
// ---------------------------------------------------------------------------------------------

// Matches one alternative of a marked name [p, end) against the mnemonic; "*" takes a W, a D
// or nothing. *star is set to the size a "*" chose, or left 0.
bool match_alternative(const char* p, const char* end, const char* m, uint32_t* star) {
  for (; p < end; ++p, ++m) {
    if (*p == '*') {
      if (*m == 'W' && match_alternative(p + 1, end, m + 1, star)) return *star = 2, true;
      if (*m == 'D' && match_alternative(p + 1, end, m + 1, star)) return *star = 4, true;
      if (match_alternative(p + 1, end, m, star)) return *star = 2, true;
      return false;
    }
    if (upper(*p) != *m) return false;
  }
  return *m == 0;
}

// Whether a row's name accepts the (upper-case) mnemonic; *size is the size a marked name
// selects (the first alternative 2, the second 4, a "*" by its letter), 0 for plain names.
bool name_matches(const CommandRow& row, const char* mnemonic, uint32_t* size) {
  const char* name = row.name;
  *size = 0;
  if (name[0] == '&' || name[0] == '$') {
    const char* alt = name + 1;
    for (uint32_t which = 0;; ++which) {
      const char* end = std::strchr(alt, ':');
      if (!end) end = alt + std::strlen(alt);
      uint32_t star = 0;
      if (match_alternative(alt, end, mnemonic, &star)) {
        *size = star ? star : which == 0 ? 2 : 4;
        return true;
      }
      if (*end == 0) return false;
      alt = end + 1;
    }
  }
  for (const char* p = name;;) {
    const char* m = mnemonic;
    while (*p && *p != ',' && upper(*p) == *m) ++p, ++m;
    if ((*p == 0 || *p == ',') && *m == 0) return true;
    while (*p && *p != ',') ++p;
    if (*p == 0) return false;
    ++p;
  }
}

uint32_t hash_name(const char* s) {
  uint32_t h = 2166136261u;
  for (; *s; ++s) h = (h ^ static_cast<uint8_t>(*s)) * 16777619u;
  return h;
}

// The entry for a name, made when `create`; -1 when absent or the index is full.
int find_name(const char* name, bool create) {
  for (uint32_t h = hash_name(name);; ++h) {
    int16_t& slot = g_name_slot[h & (NAME_SLOTS - 1)];
    if (slot < 0) {
      if (!create || g_name_count == NAME_MAX || std::strlen(name) >= NAME_KEY_SIZE) return -1;
      slot = static_cast<int16_t>(g_name_count);
      NameEntry& e = g_names[g_name_count++];
      std::strcpy(e.name, name);
      e.first = e.count = 0;
      return slot;
    }
    if (std::strcmp(g_names[slot].name, name) == 0) return slot;
  }
}

// Calls fn(name) for every mnemonic a row's name can accept: its aliases, or for a marked name
// each alternative with every "*" as nothing, W and D.
template <typename Fn>
void expand_star(const char* p, const char* end, char* out, uint32_t n, Fn& fn) {
  for (; p < end && *p != '*'; ++p) {
    if (n + 1 >= NAME_KEY_SIZE) return;
    out[n++] = upper(*p);
  }
  if (p == end) {
    out[n] = 0;
    fn(out);
    return;
  }
  expand_star(p + 1, end, out, n, fn);
  if (n + 1 >= NAME_KEY_SIZE) return;
  out[n] = 'W';
  expand_star(p + 1, end, out, n + 1, fn);
  out[n] = 'D';
  expand_star(p + 1, end, out, n + 1, fn);
}

template <typename Fn>
void for_each_accepted_name(const CommandRow& row, Fn fn) {
  char out[NAME_KEY_SIZE];
  const char* name = row.name;
  const bool marked = name[0] == '&' || name[0] == '$';
  const char separator = marked ? ':' : ',';
  for (const char* p = marked ? name + 1 : name;;) {
    const char* end = std::strchr(p, separator);
    if (!end) end = p + std::strlen(p);
    if (marked) {
      expand_star(p, end, out, 0, fn);
    } else if (static_cast<uint32_t>(end - p) < NAME_KEY_SIZE) {
      uint32_t n = 0;
      for (const char* q = p; q < end; ++q) out[n++] = upper(*q);
      out[n] = 0;
      fn(out);
    }
    if (*end == 0) return;
    p = end + 1;
  }
}

// Builds the index: every accepted name with its rows in table order, each confirmed by
// name_matches so that the index and the plain scan cannot disagree.
bool build_index() {
  g_name_count = 0;
  for (int16_t& s : g_name_slot) s = -1;
  struct Pair {
    uint16_t name, row;
    uint8_t size;
  };
  static Pair pairs[CANDIDATE_MAX];
  int npairs = 0;
  bool fits = true;
  for (int row = 0; row < COMMAND_ROWS && fits; ++row) {
    for_each_accepted_name(CommandTable[row], [&](const char* name) {
      uint32_t size;
      if (!name_matches(CommandTable[row], name, &size)) return;
      const int e = find_name(name, true);
      if (e < 0 || npairs == CANDIDATE_MAX) {
        fits = false;
        return;
      }
      // One row may spell the same name twice; keep it once.
      if (npairs && pairs[npairs - 1].name == e && pairs[npairs - 1].row == row) return;
      pairs[npairs++] = {static_cast<uint16_t>(e), static_cast<uint16_t>(row),
                         static_cast<uint8_t>(size)};
      ++g_names[e].count;
    });
  }
  if (!fits) return false;
  uint16_t offset = 0;
  for (int e = 0; e < g_name_count; ++e) {
    g_names[e].first = offset;
    offset = static_cast<uint16_t>(offset + g_names[e].count);
    g_names[e].count = 0;
  }
  for (int i = 0; i < npairs; ++i) {  // rows arrive in table order, so each list keeps it
    NameEntry& e = g_names[pairs[i].name];
    g_candidates[e.first + e.count++] = {pairs[i].row, pairs[i].size};
  }
  return true;
}

void ensure_ready() {
  if (g_ready) return;
  g_index_ok = build_index();
  g_ready = true;
}

// ---------------------------------------------------------------------------------------------
// 3. Operand tests
// ---------------------------------------------------------------------------------------------

inline int explicit_count(const CommandRow& r) {
  const uint8_t k[3] = {r.arg1, r.arg2, r.arg3};
  int n = 0;
  while (n < 3 && k[n] != NO_OPERAND && k[n] < IMPLIED_FIRST) ++n;
  return n;
}

inline bool takes_modifiers(uint8_t kind) {
  return kind == RM_JUMP || kind == M_FARJUMP || kind == JUMP8 || kind == JUMP_FULL ||
         kind == FAR_IMM;
}

inline int32_t as_signed(uint32_t v) { return static_cast<int32_t>(v); }
inline bool in_sbyte(uint32_t v) { return as_signed(v) >= -128 && as_signed(v) <= 127; }
// A one-byte immediate fits: under FIT_OPSIZE with operand size 2 the value counts as 16 bits.
inline bool fits_sbyte(uint32_t v, uint32_t opsize, uint32_t short_forms) {
  if (in_sbyte(v)) return true;
  return (short_forms & FIT_OPSIZE) && opsize == 2 && v <= 0xFFFF &&
         in_sbyte(static_cast<uint32_t>(static_cast<int16_t>(v)));
}

void agree(RowTry* t, uint32_t size) {
  if (t->opsize == 0)
    t->opsize = size;
  else if (t->opsize != size)
    t->errors |= ERR_DIFFSIZE;
}

inline bool is_reg(const AsmOperand& op, int number) {
  return op.type == OPND_REG && (op.index == number || op.index == ASM_WILDCARD);
}

// Memory sizes a size word may give for register-or-memory kinds of the operand size.
inline bool general_size(uint32_t size) { return size == 1 || size == 2 || size == 4; }

// Tests one operand against one kind; adds RowError bits to t.
void test_operand(const CommandRow& row, uint8_t kind, const AsmOperand& op, bool refuse_jump8,
                  uint32_t short_forms, RowTry* t) {
  const bool byte_ok = (row.flags & (FLAG_W | FLAG_W3)) != 0;
  const bool is_mem = op.type == OPND_MEM;
  const int32_t v = as_signed(op.offset);
  uint32_t& e = t->errors;
  if (op.jump_modifiers && !takes_modifiers(kind)) e |= ERR_MODIFIER;
  switch (kind) {
    case R_MODRM:
    case R_LOW3:
    case ACC:
      if (op.type != OPND_REG || (kind == ACC && !is_reg(op, 0))) {
        e |= ERR_TYPE;
        return;
      }
      if (op.size == 1 && !byte_ok) e |= ERR_SIZE;
      agree(t, op.size);
      return;
    case R32_MODRM:
      // Always 32 bits, whatever the operand size: CRC32's destination stays EAX for a 16-bit
      // source.
      if (op.type != OPND_REG) return void(e |= ERR_TYPE);
      if (op.size != 4) e |= ERR_SIZE;
      return;
    case AX16:
      if (!is_reg(op, 0)) return void(e |= ERR_TYPE);
      if (op.size != 2) e |= ERR_SIZE;
      agree(t, op.size);
      return;
    case DX_PORT:
      if (!is_reg(op, 2)) return void(e |= ERR_TYPE);
      if (op.size != 2) e |= ERR_SIZE;
      return;
    case CL_COUNT:
      if (!is_reg(op, 1)) return void(e |= ERR_TYPE);
      if (op.size != 1) e |= ERR_SIZE;
      return;
    case ST_TOP:
      if (op.type != OPND_FPU || (op.index != 0 && op.index != ASM_WILDCARD)) e |= ERR_TYPE;
      return;
    case ST_LOW3:
      if (op.type != OPND_FPU) e |= ERR_TYPE;
      return;
    case MM_MODRM:
    case K3_MODRM:
      if (op.type != OPND_MMX) e |= ERR_TYPE;
      return;
    case XMM_MODRM:
    case XMM_REG:
      if (op.type != OPND_XMM) return void(e |= ERR_TYPE);
      if (op.size && op.size != 16) e |= ERR_SIZE;
      return;
    case XMM_RM:
    case XMM_RM64:
    case XMM_RM32:
    case XMM_RM16: {
      if (op.type != OPND_XMM && !is_mem) return void(e |= ERR_TYPE);
      const uint32_t want = kind == XMM_RM ? 16 : kind == XMM_RM64 ? 8 : kind == XMM_RM32 ? 4 : 2;
      if (is_mem && op.size && op.size != want) e |= ERR_SIZE;
      return;
    }
    case M_XMM:
    case M_BYTE:
    case M_DWORD: {
      if (!is_mem) return void(e |= ERR_TYPE);
      const uint32_t want = kind == M_XMM ? 16 : kind == M_BYTE ? 1 : 4;
      if (op.size && op.size != want) e |= ERR_SIZE;
      return;
    }
    case M_DATA:
      if (!is_mem) return void(e |= ERR_TYPE);
      if (op.size && !general_size(op.size)) e |= ERR_SIZE;
      if (op.size) agree(t, op.size);
      return;
    case R32_M8:
    case R32_M16:
      if (op.type == OPND_REG) {
        if (op.size != 4) e |= ERR_SIZE;
      } else if (is_mem) {
        if (op.size && op.size != (kind == R32_M8 ? 1u : 2u)) e |= ERR_SIZE;
      } else {
        e |= ERR_TYPE;
      }
      return;
    case RM:
      if (op.type != OPND_REG && !is_mem) return void(e |= ERR_TYPE);
      if (op.size == 1 && !byte_ok) e |= ERR_SIZE;
      // A size word that no general register has (QWORD on an operand-size form) would be
      // encoded as a dword access: refuse it.
      if (op.size && !general_size(op.size)) e |= ERR_SIZE;
      if (op.size) agree(t, op.size);
      return;
    case RM8:
    case RM16:
    case RM32: {
      if (op.type != OPND_REG && !is_mem) return void(e |= ERR_TYPE);
      const uint32_t want = kind == RM8 ? 1 : kind == RM16 ? 2 : 4;
      if (op.size && op.size != want) e |= ERR_SIZE;
      return;
    }
    case R32_RM:
      if (op.type != OPND_REG) return void(e |= ERR_TYPE);
      if (op.size && op.size != 4) e |= ERR_SIZE;
      return;
    case MM_RM:
    case K3_RM:
      if (op.type != OPND_MMX && !is_mem) return void(e |= ERR_TYPE);
      if (op.size && op.size != 8) e |= ERR_SIZE;
      return;
    case MM_REG:
    case K3_REG:
      if (op.type != OPND_MMX) return void(e |= ERR_TYPE);
      if (op.size && op.size != 8) e |= ERR_SIZE;
      return;
    case RM_JUMP:
      if (op.type != OPND_REG && !is_mem) return void(e |= ERR_TYPE);
      if (op.size && op.size != 4) e |= ERR_SIZE;
      if (op.jump_modifiers & (ASM_SHORT | ASM_FAR)) e |= ERR_MODIFIER;
      return;
    case M_ADDR:
      if (!is_mem) e |= ERR_TYPE;
      return;
    case M_SEGPTR:
      if (!is_mem) return void(e |= ERR_TYPE);
      if (op.size && op.size != 6) e |= ERR_SIZE;
      agree(t, 4);
      return;
    case M_FARJUMP:
      if (!is_mem) return void(e |= ERR_TYPE);
      if (op.size && op.size != 6) e |= ERR_SIZE;
      if (op.jump_modifiers & (ASM_SHORT | ASM_LONG | ASM_NEAR)) e |= ERR_MODIFIER;
      return;
    case M_DESC:
      if (!is_mem) return void(e |= ERR_TYPE);
      if (op.size && op.size != 6) e |= ERR_SIZE;
      return;
    case M_BOUND:
      if (!is_mem) return void(e |= ERR_TYPE);
      if (op.size >= 2) agree(t, op.size / 2);
      return;
    case M_INT16:
    case M_WORD:
    case M_INT32:
    case M_FLOAT32:
    case M_QWORD:
    case M_FLOAT64:
    case M_BCD:
    case M_FLOAT80: {
      if (!is_mem) return void(e |= ERR_TYPE);
      const uint32_t want = (kind == M_INT16 || kind == M_WORD)      ? 2
                            : (kind == M_INT32 || kind == M_FLOAT32) ? 4
                            : (kind == M_QWORD || kind == M_FLOAT64) ? 8
                                                                     : 10;
      if (op.size && op.size != want && !(row.flags & FLAG_ANYSIZE)) e |= ERR_SIZE;
      return;
    }
    case M_FPUENV:
    case M_FPUSTATE:
    case M_FXSTATE:
      if (!is_mem) return void(e |= ERR_TYPE);
      if (op.size) e |= ERR_SIZE;
      return;
    case STR_SRC:
    case STR_DST:
      if (!is_mem || op.base != (kind == STR_SRC ? 6 : 7) || op.index >= 0 || op.offset != 0 ||
          op.any_offset)
        return void(e |= ERR_TYPE);
      if (kind == STR_DST && op.segment >= 0 && op.segment != SEG_ES) e |= ERR_SEGMENT;
      if (op.size && !general_size(op.size)) e |= ERR_SIZE;
      if (op.size) agree(t, op.size);
      return;
    case XLAT_TABLE:
      if (op.type != OPND_XLAT) e |= ERR_TYPE;
      return;
    case IMM:
    case IMM_BITS:
      if (op.type != OPND_IMM) e |= ERR_TYPE;
      return;
    case VXD_SERVICE:
      if (op.type != OPND_IMM) return void(e |= ERR_TYPE);
      agree(t, 4);
      return;
    case IMM_SBYTE:
      if (op.type != OPND_IMM) return void(e |= ERR_TYPE);
      if (!op.any_offset && !fits_sbyte(op.offset, t->opsize, short_forms)) e |= ERR_RANGE;
      return;
    case CONST_ONE:
      if (op.type != OPND_IMM || (op.offset != 1 && !op.any_offset)) e |= ERR_TYPE;
      return;
    case IMM_SHIFT:
    case IMM_BYTE:
      if (op.type != OPND_IMM) return void(e |= ERR_TYPE);
      if (!op.any_offset && (v < -128 || v > 255)) e |= ERR_RANGE;
      return;
    case IMM_WORD:
      if (op.type != OPND_IMM) return void(e |= ERR_TYPE);
      if (!op.any_offset && op.offset > 0xFFFF) e |= ERR_RANGE;
      return;
    case M_OFFSET:
      if (!is_mem || op.base >= 0 || op.index >= 0) e |= ERR_TYPE;
      return;
    case JUMP8:
      if (op.type != OPND_IMM || refuse_jump8) return void(e |= ERR_TYPE);
      if (op.jump_modifiers & (ASM_LONG | ASM_FAR)) e |= ERR_MODIFIER;
      return;
    case JUMP_FULL:
      if (op.type != OPND_IMM) return void(e |= ERR_TYPE);
      if (op.jump_modifiers & (ASM_SHORT | ASM_FAR)) e |= ERR_MODIFIER;
      return;
    case FAR_IMM:
      if (op.type != OPND_FAR) return void(e |= ERR_TYPE);
      if (op.jump_modifiers & (ASM_SHORT | ASM_NEAR)) e |= ERR_MODIFIER;
      return;
    case SEG_MODRM:
      if (op.type != OPND_SEG) return void(e |= ERR_TYPE);
      agree(t, 2);
      return;
    case SEG_OPCODE:
      if (op.type != OPND_SEG) e |= ERR_TYPE;
      return;
    case CR_MODRM:
    case DR_MODRM:
      if (op.type != (kind == CR_MODRM ? OPND_CR : OPND_DR)) return void(e |= ERR_TYPE);
      agree(t, 4);
      return;
    default:
      e |= ERR_INTERNAL;
      return;
  }
}

// Tests every operand of the statement against the row (whose name matched with `size`).
RowTry test_row(int row, uint32_t size, const AsmStatement& st, bool refuse_jump8,
                uint32_t short_forms) {
  const CommandRow& r = CommandTable[row];
  RowTry t{0, 4, 0};
  if (r.name[0] == '&') t.opsize = size;
  if (r.name[0] == '$') t.addrsize = size;
  if (r.flags & FLAG_16) t.opsize = 2;
  const uint8_t kinds[3] = {r.arg1, r.arg2, r.arg3};
  const int n = explicit_count(r);
  if (n != st.count) t.errors |= ERR_COUNT;
  for (int i = 0; i < n && i < st.count; ++i)
    test_operand(r, kinds[i], st.operands[i], refuse_jump8, short_forms, &t);
  return t;
}

// ---------------------------------------------------------------------------------------------
// 4. Encoding
// ---------------------------------------------------------------------------------------------

enum EncodeResult { ENC_OK, ENC_ERROR, ENC_JUMP_RANGE };

struct Encoding {
  uint8_t code[4];  // code bytes, the last is the opcode byte
  uint32_t ncode;
  bool has_modrm;
  uint8_t modrm;
  bool has_sib;
  uint8_t sib;
  uint32_t disp, disp_size;
  bool disp_any;
  uint32_t imm, imm_size;
  bool imm_any;
  uint32_t jump, jump_size;
  bool jump_any;
  int32_t segment;  // segment prefix to emit, -1 none
};

// A register number for a ModRM, SIB or opcode field: the wildcards (8) encode as 0.
inline uint8_t field(int32_t n) { return n >= 0 && n <= 7 ? static_cast<uint8_t>(n) : 0; }

inline bool is_modrm_kind(uint8_t k) {
  return k == R_MODRM || k == R32_MODRM || k == MM_MODRM || k == K3_MODRM || k == SEG_MODRM ||
         k == CR_MODRM || k == DR_MODRM || k == XMM_MODRM || IsModrmKind(k);
}

// Whether the row's code holds a REP byte (F2 or F3, after a 66 if any) that its length does not
// count: the REP string forms and the SSE rows with a mandatory F2 or F3.
inline bool has_rep_byte(const CommandRow& r) {
  const uint32_t at = ((r.mask & 0xFF) == 0xFF && (r.code & 0xFF) == 0x66) ? 8 : 0;
  const uint32_t b = (r.code >> at) & 0xFF;
  return ((r.mask >> at) & 0xFF) == 0xFF && (b == 0xF2 || b == 0xF3);
}

// A segment override becomes a prefix unless it is the address's default.
void segment_rule(const AsmOperand& op, int32_t default_segment, bool wildcard_base,
                  Encoding* enc) {
  if (op.segment >= 0 && (wildcard_base || op.segment != default_segment))
    enc->segment = op.segment;
}

// A displacement after a base: needed when not 0, CONST, or forced (EBP as base).
void base_displacement(const AsmOperand& op, bool forced, uint32_t short_forms, Encoding* enc,
                       uint8_t* mod) {
  if (op.offset == 0 && !op.any_offset && !forced) {
    *mod = 0;
    return;
  }
  enc->disp = op.offset;
  enc->disp_any = op.any_offset;
  if ((short_forms & ASM_SHORT_DISP) && (op.any_offset || in_sbyte(op.offset))) {
    *mod = 1;
    enc->disp_size = 1;
  } else {
    *mod = 2;
    enc->disp_size = 4;
  }
}

bool encode_memory(const AsmOperand& op, uint32_t short_forms, Encoding* enc,
                   const char** message) {
  enum { EAX = 0, ESP = 4, EBP = 5 };
  enc->has_modrm = true;
  int32_t base = op.base, index = op.index;
  uint32_t scale = op.scale;
  const uint8_t reg_bits = enc->modrm & 0x38;
  uint8_t mod = 0;
  if (base < 0 && index < 0) {
    enc->modrm = reg_bits | 5;
    enc->disp = op.offset;
    enc->disp_size = 4;
    enc->disp_any = op.any_offset;
    segment_rule(op, SEG_DS, false, enc);
    return true;
  }
  if (base >= 0 && base != ESP && index < 0) {
    base_displacement(op, base == EBP, short_forms, enc, &mod);
    enc->modrm = static_cast<uint8_t>(mod << 6 | reg_bits | field(base));
    const bool wildcard = base == ASM_WILDCARD;
    segment_rule(op, wildcard ? -1 : AddressModes32[base].segment, wildcard, enc);
    return true;
  }
  // SIB forms. ESP cannot be an index. EBP as a base takes a displacement of 0 rather than
  // trading places with its index: [reg+ebp] would address through DS instead of SS and read
  // back as another text.
  if (index == ESP && scale == 1) {
    index = base;
    base = ESP;
  }
  if (base < 0 && scale == 2 && !op.any_offset && in_sbyte(op.offset)) {
    base = index;  // [EAX*2+8] as [EAX+EAX+8]: a one-byte displacement instead of four
    scale = 1;
  }
  if (index == ESP) {
    *message = "Invalid indexing mode";
    return false;
  }
  const uint8_t scale_bits = scale == 8 ? 3 : scale == 4 ? 2 : scale == 2 ? 1 : 0;
  const uint8_t index_bits = index < 0 ? 4 : field(index);
  if (base < 0) {
    enc->modrm = reg_bits | 4;
    enc->sib = static_cast<uint8_t>(scale_bits << 6 | index_bits << 3 | 5);
    enc->disp = op.offset;
    enc->disp_size = 4;
    enc->disp_any = op.any_offset;
    segment_rule(op, SEG_DS, false, enc);
  } else {
    base_displacement(op, base == EBP, short_forms, enc, &mod);
    enc->modrm = static_cast<uint8_t>(mod << 6 | reg_bits | 4);
    enc->sib = static_cast<uint8_t>(scale_bits << 6 | index_bits << 3 | field(base));
    const bool wildcard = base == ASM_WILDCARD;
    segment_rule(op, wildcard ? -1 : AddressModes32[base].segment, wildcard, enc);
  }
  enc->has_sib = true;
  return true;
}

inline void put_le(uint8_t* out, uint32_t* n, uint32_t v, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) out[(*n)++] = static_cast<uint8_t>(v >> (8 * i));
}

char g_message[ASM_ERROR_SIZE];  // a formatted message (the jump range error)

EncodeResult encode_row(int row, const AsmStatement& st, const RowTry& t, uint32_t address,
                        uint32_t short_forms, AsmCode* out, const char** message) {
  const CommandRow& r = CommandTable[row];
  Encoding enc{};
  enc.segment = -1;
  uint32_t opsize = t.opsize;

  // 1. Code bytes (and a ModRM byte the row fixes in part or whole).
  enc.ncode = r.len + (has_rep_byte(r) ? 1u : 0u);
  for (uint32_t i = 0; i < enc.ncode; ++i)
    enc.code[i] = static_cast<uint8_t>((r.code & r.mask) >> (8 * i));
  const uint32_t after = enc.ncode < 4 ? (r.code & r.mask) >> (8 * enc.ncode) & 0xFF : 0;
  const uint32_t after_mask = enc.ncode < 4 ? r.mask >> (8 * enc.ncode) & 0xFF : 0;
  enc.modrm = static_cast<uint8_t>(after);
  const uint8_t kinds[3] = {r.arg1, r.arg2, r.arg3};
  const int n = explicit_count(r);
  bool any_modrm_kind = false;
  for (int i = 0; i < n; ++i) any_modrm_kind |= is_modrm_kind(kinds[i]);
  if (after_mask && !any_modrm_kind) enc.has_modrm = true;  // SFENCE's F8
  uint8_t& opcode = enc.code[enc.ncode - 1];

  // 2. The size bit of W and W3 rows.
  if (r.flags & (FLAG_W | FLAG_W3)) {
    if (opsize == 0) {
      *message = "Please specify operand size";
      return ENC_ERROR;
    }
    if (opsize > 1) opcode |= (r.flags & FLAG_W) ? 0x01 : 0x08;
  }

  // 3. The 3DNow! suffix is an immediate byte.
  if ((r.kind & CMD_CLASS_MASK) == CMD_3DNOW) {
    enc.imm = (r.code >> 16) & 0xFF;
    enc.imm_size = 1;
  }

  // 4. Operands.
  for (int i = 0; i < n; ++i) {
    const AsmOperand& op = st.operands[i];
    const uint8_t kind = kinds[i];
    switch (kind) {
      case R_MODRM:
      case R32_MODRM:
      case MM_MODRM:
      case K3_MODRM:
      case XMM_MODRM:
      case CR_MODRM:
      case DR_MODRM:
      case SEG_MODRM:
        enc.has_modrm = true;
        enc.modrm = static_cast<uint8_t>((enc.modrm & ~0x38) | field(op.index) << 3);
        break;
      case R_LOW3:
      case ST_LOW3:
        opcode = static_cast<uint8_t>((opcode & ~7) | field(op.index));
        break;
      case SEG_OPCODE: {
        // Bit 0 of the opcode tells POP (1) from PUSH (0) in all four segment rows.
        const uint8_t pop = opcode & 1;
        if (op.index == SEG_CS && std::strcmp(st.name, "POP") == 0) {
          *message = "Unable to POP CS";
          return ENC_ERROR;
        }
        if (op.index <= SEG_DS) {
          // The number replaces bits 3-5: ORed in, "push es" from the CS row would stay CS.
          enc.ncode = 1;
          enc.code[0] = static_cast<uint8_t>(0x06 | pop | op.index << 3);
        } else {
          enc.ncode = 2;
          enc.code[0] = 0x0F;
          enc.code[1] = static_cast<uint8_t>(op.index << 3 | 0x80 | pop);
        }
        break;
      }
      case ACC:
      case AX16:
      case DX_PORT:
      case CL_COUNT:
      case ST_TOP:
      case CONST_ONE:
      case STR_DST:
        break;
      case STR_SRC:
      case XLAT_TABLE:
        if (op.segment >= 0 && op.segment != SEG_DS) enc.segment = op.segment;
        break;
      case IMM:
      case IMM_BITS:
      case VXD_SERVICE: {
        if (opsize == 0) {
          if ((r.flags & FLAG_S) && n == 1) {
            opsize = 4;
          } else {
            *message = "Please specify operand size";
            return ENC_ERROR;
          }
        }
        enc.imm = op.offset;
        enc.imm_any = op.any_offset;
        enc.imm_size = opsize;
        if ((r.flags & FLAG_S) && opsize > 1 && (short_forms & ASM_SHORT_IMM) &&
            (op.any_offset || fits_sbyte(op.offset, opsize, short_forms))) {
          enc.imm = static_cast<uint32_t>(static_cast<int8_t>(op.offset & 0xFF));
          enc.imm_size = 1;
          opcode |= 0x02;
        }
        break;
      }
      case IMM_SBYTE:
      case IMM_SHIFT:
      case IMM_BYTE: {
        uint32_t v = op.offset;
        if (kind == IMM_SBYTE) v = static_cast<uint32_t>(static_cast<int8_t>(v & 0xFF));
        if (enc.imm_size == 2) {
          enc.imm |= (v & 0xFF) << 16;  // ENTER: the byte after the word
          enc.imm_size = 3;
        } else {
          enc.imm = v;
          enc.imm_size = 1;
        }
        enc.imm_any = op.any_offset;
        break;
      }
      case IMM_WORD:
        enc.imm = op.offset;
        enc.imm_size = 2;
        enc.imm_any = op.any_offset;
        break;
      case M_OFFSET:
        enc.disp = op.offset;
        enc.disp_size = 4;
        enc.disp_any = op.any_offset;
        if (op.segment >= 0 && op.segment != SEG_DS) enc.segment = op.segment;
        break;
      case JUMP8:
      case JUMP_FULL:
        enc.jump = op.offset;
        enc.jump_size = kind == JUMP8 ? 1 : 4;
        enc.jump_any = op.any_offset;
        break;
      case FAR_IMM:
        enc.disp = op.offset;
        enc.disp_size = 4;
        enc.disp_any = op.any_offset;
        enc.imm = static_cast<uint32_t>(op.segment);
        enc.imm_size = 2;
        break;
      default:
        if (IsModrmKind(kind)) {
          if (op.type == OPND_MEM) {
            if (!encode_memory(op, short_forms, &enc, message)) return ENC_ERROR;
          } else {
            enc.has_modrm = true;
            enc.modrm = static_cast<uint8_t>(0xC0 | (enc.modrm & 0x38) | field(op.index));
          }
          break;
        }
        *message = "Internal Assembler error";
        return ENC_ERROR;
    }
  }

  // 7. Immediates must fit their bytes.
  if (!enc.imm_any && (enc.imm_size == 1 || enc.imm_size == 2)) {
    const uint32_t high = enc.imm_size == 1 ? enc.imm >> 8 : enc.imm >> 16;
    const uint32_t ones = enc.imm_size == 1 ? 0x00FFFFFFu : 0x0000FFFFu;
    if (high != 0 && high != ones) {
      *message = "Constant does not fit into operand";
      return ENC_ERROR;
    }
  }

  // 6, 8. Prefixes, then code, ModRM, SIB, displacement, immediate and jump field.
  uint8_t bytes[32];
  uint32_t len = 0;
  if (st.lock) bytes[len++] = 0xF0;
  if (opsize == 2 && !(r.flags & FLAG_16)) bytes[len++] = 0x66;
  if (t.addrsize == 2) bytes[len++] = 0x67;
  if (enc.segment >= 0) {
    static const uint8_t SEGMENT_PREFIX[6] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};
    bytes[len++] = SEGMENT_PREFIX[enc.segment];
  }
  for (uint32_t i = 0; i < enc.ncode; ++i) bytes[len++] = enc.code[i];
  if (enc.has_modrm) bytes[len++] = enc.modrm;
  if (enc.has_sib) bytes[len++] = enc.sib;
  put_le(bytes, &len, enc.disp, enc.disp_size);
  put_le(bytes, &len, enc.imm, enc.imm_size);
  const uint32_t jump_at = len;
  len += enc.jump_size;
  if (len > ASM_CODE_MAX) {
    *message = "Erroneous command";
    return ENC_ERROR;
  }

  // 9. The jump field, relative to the end of the instruction.
  uint32_t field_value = 0;
  if (enc.jump_size && address != 0 && !enc.jump_any) {
    field_value = enc.jump - (address + len);
    if (enc.jump_size == 1 && !in_sbyte(field_value)) {
      if (st.operands[0].jump_modifiers & ASM_SHORT) {
        std::snprintf(g_message, sizeof g_message, "Relative jump out of range, use %s LONG form",
                      st.name);
        *message = g_message;
        return ENC_ERROR;
      }
      return ENC_JUMP_RANGE;
    }
  }
  uint32_t at = jump_at;
  put_le(bytes, &at, field_value, enc.jump_size);

  std::memcpy(out->bytes, bytes, len);
  out->count = len;
  return ENC_OK;
}

// ---------------------------------------------------------------------------------------------
// 5. Row search and entry points
// ---------------------------------------------------------------------------------------------

struct Search {
  int row;           // the chosen row, or NO_ROW
  RowTry chosen;     // its working state
  int named;         // rows whose name matched
  int min_operands;  // among named rows
  int max_operands;
  uint32_t errors;  // the last named row's errors
};

// Rows for a mnemonic: an index list, or the whole table (list null) for the plain scan.
struct RowList {
  const Candidate* list;
  int count;
};

RowList rows_for(const char* mnemonic) {
  if (g_linear || !g_index_ok) return {nullptr, COMMAND_ROWS};
  const int e = find_name(mnemonic, false);
  if (e < 0) return {nullptr, 0};
  return {g_candidates + g_names[e].first, g_names[e].count};
}

// Calls fn(row, size) for every row whose name accepts the mnemonic, in table order, until fn
// answers false.
template <typename Fn>
void for_each_named_row(const AsmStatement& st, Fn fn) {
  const RowList rows = rows_for(st.name);
  for (int j = 0; j < rows.count; ++j) {
    ++g_rows_tried;
    uint32_t size;
    int row;
    if (rows.list) {
      row = rows.list[j].row;
      size = rows.list[j].size;
    } else {
      row = j;
      if (!name_matches(CommandTable[row], st.name, &size)) continue;
    }
    if (!fn(row, size)) return;
  }
}

Search search(const AsmStatement& st, bool refuse_jump8, uint32_t short_forms) {
  Search s{NO_ROW, {}, 0, 3, 0, 0};
  for_each_named_row(st, [&](int row, uint32_t size) {
    const int n = explicit_count(CommandTable[row]);
    ++s.named;
    if (n < s.min_operands) s.min_operands = n;
    if (n > s.max_operands) s.max_operands = n;
    const RowTry t = test_row(row, size, st, refuse_jump8, short_forms);
    if (t.errors == 0) {
      s.row = row;
      s.chosen = t;
      return false;
    }
    s.errors = t.errors;
    return true;
  });
  return s;
}

// Why no row was chosen.
const char* search_message(const Search& s, const AsmStatement& st) {
  if (s.min_operands >= 1 && st.count < s.min_operands) return "Too few operands";
  if (s.max_operands < 3 && st.count > s.max_operands) return "Too many operands";
  if (s.named > 1) return "Command does not support given operands";
  const uint32_t e = s.errors;
  if (e & ERR_INTERNAL) return "Internal Assembler error";
  if (e & ERR_MODIFIER) return "Invalid jump size modifier";
  if (e & ERR_COUNT) return "Wrong number of operands";
  if (e & ERR_TYPE) return "Command does not support given operands";
  if (e & ERR_SIZE) return "Bad operand size";
  if (e & ERR_DIFFSIZE) return "Different size of operands";
  if (e & ERR_SEGMENT) return "Invalid segment register";
  if (e & ERR_RANGE) return "Constant out of expected range";
  return "Erroneous command";
}

int32_t fail(const char* message, uint32_t offset, char* error) {
  std::snprintf(error, ASM_ERROR_SIZE, "%s", message);
  return -static_cast<int32_t>(offset ? offset : 1);
}

// Reads and encodes in table order; on success *st holds the statement and *row the row.
int32_t assemble(const char* text, uint32_t address, uint32_t short_forms, AsmCode* code,
                 char* error, AsmStatement* st, int* row) {
  ensure_ready();
  error[0] = 0;
  code->count = 0;
  *row = NO_ROW;
  if (!asm_read_statement(text, st)) {
    std::snprintf(error, ASM_ERROR_SIZE, "%s", asm_error());
    return text ? -static_cast<int32_t>(asm_scan_pos() ? asm_scan_pos() : 1) : 0;
  }
  if (st->empty) return 0;
  bool refuse_jump8 = false;
  for (;;) {
    const Search s = search(*st, refuse_jump8, short_forms);
    if (s.named == 0) return fail("Unrecognized command", st->name_end, error);
    if (s.row == NO_ROW) return fail(search_message(s, *st), st->end, error);
    const char* message = "";
    switch (encode_row(s.row, *st, s.chosen, address, short_forms, code, &message)) {
      case ENC_OK:
        *row = s.row;
        return static_cast<int32_t>(code->count);
      case ENC_ERROR:
        code->count = 0;
        return fail(message, st->end, error);
      case ENC_JUMP_RANGE:
        if (refuse_jump8) return fail("Erroneous command", st->end, error);  // not reached
        refuse_jump8 = true;  // once more, with the long forms only
        break;
    }
  }
}

}  // namespace

int32_t AssembleInstruction(const char* text, uint32_t address, uint32_t short_forms, AsmCode* code,
                            char* error) {
  AsmStatement st;
  int row;
  const int32_t r = assemble(text, address, short_forms & 3, code, error, &st, &row);
  g_last_row = row;
  return r;
}

int32_t AssembleShortest(const char* text, uint32_t address, AsmCode* code, char* error) {
  AsmStatement st;
  int best_row;
  const uint32_t forms = ASM_SHORT_DISP | ASM_SHORT_IMM | FIT_OPSIZE;
  const int32_t r = assemble(text, address, forms, code, error, &st, &best_row);
  g_last_row = best_row;
  if (r <= 0) return r;
  for_each_named_row(st, [&](int row, uint32_t size) {
    const RowTry t = test_row(row, size, st, false, forms);
    if (t.errors != 0 || row == best_row) return true;
    AsmCode candidate;
    const char* message;
    if (encode_row(row, st, t, address, forms, &candidate, &message) == ENC_OK &&
        candidate.count < code->count) {
      *code = candidate;
      best_row = row;
    }
    return true;
  });
  g_last_row = best_row;
  return static_cast<int32_t>(code->count);
}

uint32_t AssembleFirstForm(const char* text, uint32_t address, AsmCode* code) {
  char error[ASM_ERROR_SIZE];
  for (uint32_t forms = 0; forms <= 2; ++forms) {
    const int32_t r = AssembleInstruction(text, address, forms, code, error);
    if (r > 0) return static_cast<uint32_t>(r);
  }
  code->count = 0;
  return 0;
}

bool asm_init() {
  g_ready = false;
  ensure_ready();
  asm_scan_begin("");
  return g_index_ok;
}

void asm_done() {
  g_ready = false;
  g_index_ok = false;
  asm_set_name_resolver(nullptr);
}

void asm_set_linear_scan(bool on) { g_linear = on; }

uint64_t asm_rows_tried() { return g_rows_tried; }

void asm_reset_rows_tried() { g_rows_tried = 0; }

int asm_last_row() { return g_last_row; }
