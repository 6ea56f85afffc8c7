// disasm.cpp - the table-driven x86 decoder and the instruction text it writes while decoding.
//
// Sections:
//   1. Module state: switches, seams, the candidate index, the working state of one decode
//   2. Row choice: the linear reference scan and the candidate index over CommandTable
//   3. Text output: bounded appends, numbers, symbol names, memory operands
//   4. Operands: ModRM/SIB/displacement, immediates, jump targets
//   5. DecodeInstruction and InstructionLengthAt
//
// Call flow: DecodeInstruction -> prefixes -> find_row (index or linear) -> [3DNow! suffix]
//   -> put_mnemonic -> decode_operand per kind -> finish (consume, hex groups) -> length.
#include "x86/disasm.h"

#include <cstring>
#include <initializer_list>

// ---------------------------------------------------------------------------------------------
// 1. Module state
// ---------------------------------------------------------------------------------------------

bool SymbolicOperands = false;
bool AlignOperands = false;

namespace {

constexpr uint32_t TEXT_MAX = INSTR_TEXT_SIZE - 1;  // characters a text may hold
constexpr int ALIGN_COLUMN = 8;                     // operand column with AlignOperands
constexpr int NO_ROW = -1;
constexpr uint8_t PREFIX_OPSIZE = 0x66;
constexpr uint8_t PREFIX_ADDRSIZE = 0x67;
constexpr uint8_t PREFIX_LOCK = 0xF0;
constexpr uint8_t PREFIX_REPNE = 0xF2;
constexpr uint8_t PREFIX_REPE = 0xF3;

// Per-row facts the decoder derives from the table once.
enum RowTrait : uint8_t {
  ROW_ASSEMBLER_ONLY = 0x01,  // STR_SRC/STR_DST among the first two operands: decoder passes over
  ROW_OPSIZE66 = 0x02,        // code begins with 66: a 16-bit short string form
  ROW_FIXED_MODRM = 0x04,     // mask fixes a ModRM byte that no operand reads (SFENCE)
  ROW_MANDATORY66 = 0x08,     // 66 is part of the opcode, not an operand size (SSE rows)
  ROW_MEMORY_ONLY = 0x10,     // an operand admits only memory: a ModRM with mod 3 is refused
  ROW_REGISTER_ONLY = 0x20,   // an operand admits only a register: other mods are refused
};

// Candidate index: for each first byte of the match code, the rows that can match, in table
// order. Keys with many rows are split again by the second byte.
constexpr int INDEX_SPLIT_ABOVE = 6;     // a list longer than this gets a second level
constexpr int INDEX_POOL_MAX = 1 << 15;  // row numbers in all lists together
constexpr int INDEX_SPLIT_MAX = 48;      // first bytes with a second level
constexpr uint8_t NOT_SPLIT = 0xFF;

struct Span {
  uint16_t first;  // offset into g_pool
  uint16_t count;  // rows in the list
};

uint8_t g_traits[COMMAND_ROWS];          // RowTrait bits per row
uint8_t g_modrm_at[COMMAND_ROWS];        // ModRM offset from the first opcode byte (no 66, REP)
bool g_ready = false;                    // traits (and, if it fit, the index) are built
bool g_index_ok = false;                 // the candidate index is usable
bool g_linear = false;                   // choose rows by the linear reference scan
uint16_t g_pool[INDEX_POOL_MAX];         // row numbers of all candidate lists
int g_pool_used = 0;                     // entries of g_pool in use
Span g_first[256];                       // list per first byte (unsplit keys)
uint8_t g_split_of[256];                 // second-level table number, or NOT_SPLIT
Span g_second[INDEX_SPLIT_MAX][256];     // list per first byte and second byte
SymbolTextFn g_symbol_hook = nullptr;    // symbol names for DECODE_SYMBOLIC, or none
ReadTargetFn g_memory_reader = nullptr;  // target memory for InstructionLengthAt, or none
int g_last_row = NO_ROW;                 // row of the last decode

enum Failure : uint8_t { FAIL_NONE, FAIL_SHORT, FAIL_UNMATCHED };

// Working state of one decode, reset at its start.
struct DecodeState {
  const uint8_t* bytes;   // the caller's buffer
  uint32_t available;     // valid bytes in it
  uint32_t pos;           // read position (the last opcode byte once the row is known)
  uint32_t left;          // bytes left from pos
  uint32_t run_address;   // advances with each prefix and a first opcode byte
  uint32_t opsize;        // 4, 2 after 66, 1 by the W flags
  uint32_t addrsize;      // 4, or 2 after 67
  uint8_t segment;        // override SegmentNumber, or SEG_NONE
  bool lock;              // F0 seen
  bool opsize_prefix;     // 66 consumed
  uint8_t rep;            // F2 or F3 seen, else 0
  bool has_modrm;         // the instruction has a ModRM byte
  bool has_sib;           // ... and a SIB byte
  uint32_t disp_size;     // displacement bytes (also M_OFFSET, jump offsets, far offsets)
  uint32_t imm_size;      // immediate bytes (also the far selector and the 3DNow! suffix)
  Failure failure;        // why decoding stopped, if it did
  bool want_analysis;     // level >= DECODE_ANALYSE
  bool want_text;         // level >= 2
  bool want_symbols;      // level DECODE_SYMBOLIC with SymbolicOperands on and a hook
  const CommandRow* row;  // the chosen row
  InstrRecord* record;    // the caller's record
  uint32_t text_len;      // characters in record->text
  uint32_t hex_len;       // characters in record->hex
  uint32_t operands;      // operands written so far
};

DecodeState g;  // the one decode in progress

// ---------------------------------------------------------------------------------------------
// 2. Row choice
// ---------------------------------------------------------------------------------------------

inline bool is_str_kind(uint8_t k) { return k == STR_SRC || k == STR_DST; }

inline bool is_modrm_operand(uint8_t k) {
  return k == R_MODRM || k == R32_MODRM || k == MM_MODRM || k == K3_MODRM || k == SEG_MODRM ||
         k == CR_MODRM || k == DR_MODRM || k == XMM_MODRM || IsModrmKind(k);
}

void build_traits() {
  for (int i = 0; i < COMMAND_ROWS; ++i) {
    const CommandRow& r = CommandTable[i];
    uint8_t t = 0;
    if (is_str_kind(r.arg1) || is_str_kind(r.arg2)) t |= ROW_ASSEMBLER_ONLY;
    uint32_t code_bytes = r.len;
    uint32_t at = 0;
    if ((r.mask & 0xFF) == 0xFF && (r.code & 0xFF) == PREFIX_OPSIZE) {
      t |= ROW_OPSIZE66;
      at = 1;
    }
    uint8_t head = static_cast<uint8_t>(r.code >> (8 * at));
    if (head == PREFIX_REPE || head == PREFIX_REPNE) code_bytes += 1;  // REP byte not counted
    if (code_bytes < 4 && ((r.mask >> (8 * code_bytes)) & 0xFF) != 0 && !is_modrm_operand(r.arg1) &&
        !is_modrm_operand(r.arg2) && !is_modrm_operand(r.arg3))
      t |= ROW_FIXED_MODRM;
    if ((t & ROW_OPSIZE66) && (r.kind & CMD_CLASS_MASK) == CMD_SSE) t |= ROW_MANDATORY66;
    for (uint8_t k : {r.arg1, r.arg2, r.arg3}) {
      if (IsMemoryOnlyKind(k)) t |= ROW_MEMORY_ONLY;
      if (IsRegisterOnlyKind(k)) t |= ROW_REGISTER_ONLY;
    }
    g_modrm_at[i] = static_cast<uint8_t>(r.len - ((t & ROW_OPSIZE66) ? 1 : 0));
    g_traits[i] = t;
  }
}

// Whether row i matches the match code m (prefix-stripped bytes, REP byte lowest if any).
inline bool row_matches(int i, uint32_t m) {
  const uint8_t t = g_traits[i];
  if (t & ROW_ASSEMBLER_ONLY) return false;
  const CommandRow& r = CommandTable[i];
  if (t & ROW_OPSIZE66) {
    if (!g.opsize_prefix) return false;
    m = (m << 8) | PREFIX_OPSIZE;
  }
  if (((m ^ r.code) & r.mask) != 0) return false;
  // Memory-only and register-only operands: the ModRM's mod field decides. A ModRM beyond the
  // buffer is left to the short-instruction rule.
  if (t & (ROW_MEMORY_ONLY | ROW_REGISTER_ONLY)) {
    const uint32_t at = g_modrm_at[i];
    if (at < g.left) {
      const bool reg = (g.bytes[g.pos + at] >> 6) == 3;
      if (reg ? (t & ROW_MEMORY_ONLY) : (t & ROW_REGISTER_ONLY)) return false;
    }
  }
  return true;
}

// Whether row i can match some match code whose byte `which` (0 or 1) is v.
bool row_admits(int i, int which, uint32_t v) {
  const CommandRow& r = CommandTable[i];
  int shift = 8 * (which + ((g_traits[i] & ROW_OPSIZE66) ? 1 : 0));
  uint32_t mask = (r.mask >> shift) & 0xFF;
  uint32_t code = (r.code >> shift) & 0xFF;
  return ((v ^ code) & mask) == 0;
}

bool build_index() {
  g_pool_used = 0;
  int splits = 0;
  for (int k = 0; k < 256; ++k) {
    g_split_of[k] = NOT_SPLIT;
    int count = 0;
    for (int i = 0; i < COMMAND_ROWS; ++i)
      if (!(g_traits[i] & ROW_ASSEMBLER_ONLY) && row_admits(i, 0, k)) ++count;
    if (count > INDEX_SPLIT_ABOVE) {
      if (splits == INDEX_SPLIT_MAX) return false;
      g_split_of[k] = static_cast<uint8_t>(splits);
      for (int b = 0; b < 256; ++b) {
        Span& s = g_second[splits][b];
        s.first = static_cast<uint16_t>(g_pool_used);
        for (int i = 0; i < COMMAND_ROWS; ++i) {
          if ((g_traits[i] & ROW_ASSEMBLER_ONLY) || !row_admits(i, 0, k) || !row_admits(i, 1, b))
            continue;
          if (g_pool_used == INDEX_POOL_MAX) return false;
          g_pool[g_pool_used++] = static_cast<uint16_t>(i);
        }
        s.count = static_cast<uint16_t>(g_pool_used - s.first);
      }
      ++splits;
      g_first[k] = {0, 0};
      continue;
    }
    Span& s = g_first[k];
    s.first = static_cast<uint16_t>(g_pool_used);
    for (int i = 0; i < COMMAND_ROWS; ++i) {
      if ((g_traits[i] & ROW_ASSEMBLER_ONLY) || !row_admits(i, 0, k)) continue;
      if (g_pool_used == INDEX_POOL_MAX) return false;
      g_pool[g_pool_used++] = static_cast<uint16_t>(i);
    }
    s.count = static_cast<uint16_t>(g_pool_used - s.first);
  }
  return true;
}

void ensure_ready() {
  if (g_ready) return;
  build_traits();
  g_index_ok = build_index();
  g_ready = true;
}

// Candidate rows for match code m: the whole table in the linear scan, else one index list.
// For the linear scan the "list" is the row numbers themselves (list == nullptr).
struct Candidates {
  const uint16_t* list;  // row numbers, or nullptr for 0 .. COMMAND_ROWS-1
  int count;
};

inline Candidates candidates_for(uint32_t m) {
  if (g_linear || !g_index_ok) return {nullptr, COMMAND_ROWS};
  const uint32_t k = m & 0xFF;
  const uint8_t split = g_split_of[k];
  const Span s = split == NOT_SPLIT ? g_first[k] : g_second[split][(m >> 8) & 0xFF];
  return {g_pool + s.first, s.count};
}

inline int candidate_row(const Candidates& c, int n) { return c.list ? c.list[n] : n; }

// First candidate at or after position *n that matches m; its position is left in *n.
inline int scan_from(const Candidates& c, int* n, uint32_t m) {
  for (int j = *n; j < c.count; ++j) {
    int i = candidate_row(c, j);
    if (row_matches(i, m)) {
      *n = j;
      return i;
    }
  }
  return NO_ROW;
}

// With an operand-size prefix, the first candidate that takes 66 as part of its opcode.
inline int scan_mandatory66(const Candidates& c, uint32_t m) {
  for (int j = 0; j < c.count; ++j) {
    int i = candidate_row(c, j);
    if ((g_traits[i] & ROW_MANDATORY66) && row_matches(i, m)) return i;
  }
  return NO_ROW;
}

// ---------------------------------------------------------------------------------------------
// 3. Text output
// ---------------------------------------------------------------------------------------------

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

inline void put_char(char c) {
  if (g.text_len < TEXT_MAX) g.record->text[g.text_len++] = c;
}

inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

void put_lower(const char* s) {
  while (*s) put_char(lower(*s++));
}

void put_hex_number(uint32_t v) {  // "0x%lX"
  char digits[8];
  int n = 0;
  do {
    digits[n++] = HEX_DIGITS[v & 0xF];
    v >>= 4;
  } while (v);
  put_char('0');
  put_char('x');
  while (n) put_char(digits[--n]);
}

void put_hex_fixed(uint32_t v, int width) {  // "%0*X"
  for (int s = 4 * (width - 1); s >= 0; s -= 4) put_char(HEX_DIGITS[(v >> s) & 0xF]);
}

void hex_byte(uint8_t b) {
  if (g.hex_len + 2 > TEXT_MAX) return;
  g.record->hex[g.hex_len++] = HEX_DIGITS[b >> 4];
  g.record->hex[g.hex_len++] = HEX_DIGITS[b & 0xF];
}

void hex_char(char c) {
  if (g.hex_len < TEXT_MAX) g.record->hex[g.hex_len++] = c;
}

// Writes the name of the entry at `address` when symbols are wanted and one is known, cut so the
// text stays within SYMBOL_TEXT_LIMIT characters. Answers whether it wrote one.
bool put_symbol(uint32_t address, bool plus_first) {
  if (!g.want_symbols) return false;
  char name[INSTR_TEXT_SIZE];
  name[0] = 0;
  if (!g_symbol_hook(address, name, sizeof name)) return false;
  name[sizeof name - 1] = 0;
  if (plus_first) put_char('+');
  for (const char* p = name; *p && g.text_len < SYMBOL_TEXT_LIMIT; ++p) put_char(*p);
  return true;
}

// Separator before an operand: one space (and alignment) before the first, a comma later.
void begin_operand() {
  if (g.operands++ == 0) {
    put_char(' ');
    if (AlignOperands)
      while (g.text_len < ALIGN_COLUMN) put_char(' ');
  } else {
    put_char(',');
  }
}

// A constant operand (immediate kinds).
void put_number(uint32_t v, uint8_t kind) {
  if (kind != IMM_BITS && put_symbol(v, false)) return;
  const bool may_sign = kind != IMM_BITS && kind != IMM_SHIFT && kind != IMM_WORD;
  const int32_t s = static_cast<int32_t>(v);
  if (may_sign && s >= -16384 && s <= -1) {
    put_char('-');
    put_hex_number(static_cast<uint32_t>(-s));
  } else {
    put_hex_number(v);
  }
}

bool shows_size() {
  const uint8_t k = g.row->kind;
  const uint8_t cls = k & CMD_CLASS_MASK;
  return (k & CMD_SHOWSIZE) || cls == CMD_MMX || cls == CMD_3DNOW || cls == CMD_SSE;
}

// A memory operand: [size keyword] [segment:] "[" base "]" with the displacement rules.
// `base` is upper case as the tables hold it; `disp16` marks a 16-bit address form.
void put_memory(uint32_t size, const char* base, uint8_t default_segment, uint32_t disp,
                bool disp16) {
  if (shows_size() && size < SIZE_NAMES) {
    put_lower(SizeNames[size]);
    put_lower(" PTR ");
  }
  if (g.segment != SEG_NONE && g.segment != default_segment) {
    put_lower(SegmentNames[g.segment]);
    put_char(':');
  }
  put_char('[');
  put_lower(base);
  const bool has_base = base[0] != 0;
  const int32_t s = static_cast<int32_t>(disp);
  if (disp != 0 && put_symbol(disp, has_base)) {
    // name written
  } else if (!disp16 && s >= -16383 && s <= -1 && has_base) {
    put_char('-');
    put_hex_number(static_cast<uint32_t>(-s));
  } else if (disp != 0) {
    if (has_base) put_char('+');
    put_hex_number(disp);
  } else if (!has_base) {
    put_char('0');
  }
  put_char(']');
}

// The mnemonic with its marks resolved, lower case; "lock " first when LOCK was seen.
void put_mnemonic() {
  if (g.lock) put_lower("LOCK ");
  const char* name = g.row->name;
  if (name[0] == '&' || name[0] == '$') {
    const uint32_t select = name[0] == '&' ? g.opsize : g.addrsize;
    const uint32_t start = g.text_len;
    for (const char* p = name + 1; *p; ++p) {
      if (*p == ':') {
        if (select != 4) break;
        g.text_len = start;  // the 32-bit form follows
      } else if (*p == '*') {
        if (select == 4) put_char('d');
      } else {
        put_char(lower(*p));
      }
    }
    return;
  }
  const char* space = nullptr;
  if (g.rep && AlignOperands) space = std::strchr(name, ' ');
  for (const char* p = name; *p && *p != ','; ++p) {
    if (p == space) {
      put_char(' ');
      while (g.text_len < ALIGN_COLUMN) put_char(' ');
      continue;
    }
    put_char(lower(*p));
  }
}

// ---------------------------------------------------------------------------------------------
// 4. Operands
// ---------------------------------------------------------------------------------------------

// Fewer than n bytes from the last opcode byte: the decode fails as short.
inline bool need(uint32_t n) {
  if (g.left >= n) return true;
  g.failure = FAIL_SHORT;
  return false;
}

inline uint8_t at(uint32_t offset) { return g.bytes[g.pos + offset]; }

uint32_t read_le(uint32_t offset, uint32_t size) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < size; ++i) v |= static_cast<uint32_t>(at(offset + i)) << (8 * i);
  return v;
}

inline uint32_t sign_extend(uint32_t v, uint32_t size) {
  if (size == 1) return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
  if (size == 2) return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
  return v;
}

inline uint32_t cut_to_opsize(uint32_t v) {
  if (g.opsize == 2) return v & 0xFFFF;
  if (g.opsize == 1) return v & 0xFF;
  return v;
}

inline const char* general_register(uint32_t size, uint32_t n) {
  return RegisterNames[size == 1 ? 0 : size == 2 ? 1 : 2][n & 7];
}

void put_mm(uint32_t n) {
  put_lower("MM");
  put_char(static_cast<char>('0' + (n & 7)));
}

void put_xmm(uint32_t n) { put_lower(XmmRegisterNames[n & 7]); }

inline bool is_xmm_rm(uint8_t k) { return k >= XMM_RM && k <= XMM_REG; }

// Memory size a ModRM kind shows in its size keyword.
uint32_t memory_size(uint8_t kind) {
  switch (kind) {
    case RM8:
    case M_BYTE:
    case R32_M8:
      return 1;
    case RM16:
    case M_INT16:
    case M_WORD:
    case XMM_RM16:
    case R32_M16:
      return 2;
    case RM32:
    case R32_RM:
    case M_INT32:
    case M_FLOAT32:
    case XMM_RM32:
    case M_DWORD:
      return 4;
    case XMM_RM:
    case XMM_REG:
    case M_XMM:
      return 16;
    case M_SEGPTR:
    case M_FARJUMP:
      return g.opsize + 2;
    case M_DESC:
      return 6;
    case M_BOUND:
      return 2 * g.opsize;
    case MM_RM:
    case MM_REG:
    case K3_RM:
    case K3_REG:
    case M_QWORD:
    case M_FLOAT64:
    case XMM_RM64:
      return 8;
    case M_BCD:
    case M_FLOAT80:
      return 10;
    case M_FPUENV:
      return 28;
    case M_FPUSTATE:
      return 108;
    case M_FXSTATE:
      return 512;
    default:
      return g.opsize;  // RM, RM_JUMP, M_ADDR, M_DATA
  }
}

// A ModRM operand (kinds RM ... M_FXSTATE): register with mod 3, else the address form.
void decode_modrm_operand(uint8_t kind) {
  if (!need(2)) return;
  g.has_modrm = true;
  const uint8_t modrm = at(1);
  const uint32_t mod = modrm >> 6, rm = modrm & 7;
  if (mod == 3) {
    if (!g.want_text) return;
    begin_operand();
    if (kind == MM_RM || kind == MM_REG || kind == K3_RM || kind == K3_REG) {
      put_mm(rm);
    } else if (is_xmm_rm(kind)) {
      put_xmm(rm);
    } else {
      uint32_t size = kind == RM8    ? 1
                      : kind == RM16 ? 2
                      : (kind == RM32 || kind == R32_RM || kind == R32_M8 || kind == R32_M16)
                          ? 4
                          : g.opsize;
      put_lower(general_register(size, rm));
    }
    return;
  }
  char base[24];  // "ESP+ECX*8" at most
  uint32_t blen = 0;
  uint8_t default_segment = SEG_DS;
  uint32_t disp = 0;
  const bool disp16 = g.addrsize == 2;
  auto add = [&](const char* s) {
    while (*s && blen < sizeof base - 1) base[blen++] = *s++;
  };
  if (g.addrsize == 2) {
    if (mod == 0 && rm == 6) {
      if (!need(4)) return;
      g.disp_size = 2;
      disp = read_le(2, 2);
    } else {
      if (mod == 1) {
        if (!need(3)) return;
        g.disp_size = 1;
        disp = sign_extend(at(2), 1) & 0xFFFF;
      } else if (mod == 2) {
        if (!need(4)) return;
        g.disp_size = 2;
        disp = read_le(2, 2);
      }
      add(AddressModes16[rm].base);
      default_segment = AddressModes16[rm].segment;
    }
  } else if (rm != 4) {
    if (mod == 0 && rm == 5) {
      if (!need(6)) return;
      g.disp_size = 4;
      disp = read_le(2, 4);
    } else {
      if (mod == 1) {
        if (!need(3)) return;
        g.disp_size = 1;
        disp = sign_extend(at(2), 1);
      } else if (mod == 2) {
        if (!need(6)) return;
        g.disp_size = 4;
        disp = read_le(2, 4);
      }
      add(AddressModes32[rm].base);
      default_segment = AddressModes32[rm].segment;
    }
  } else {
    if (!need(3)) return;  // the SIB byte itself must be there
    g.has_sib = true;
    const uint8_t sib = at(2);
    const uint32_t sbase = sib & 7, index = (sib >> 3) & 7, scale = sib >> 6;
    const bool no_base = mod == 0 && sbase == 5;
    if (no_base || mod == 2) {
      if (!need(7)) return;
      g.disp_size = 4;
      disp = read_le(3, 4);
    } else if (mod == 1) {
      if (!need(4)) return;
      g.disp_size = 1;
      disp = sign_extend(at(3), 1);
    }
    if (!no_base) {
      add(RegisterNames[2][sbase]);
      default_segment = AddressModes32[sbase].segment;
    }
    if (index != 4) {
      if (blen) add("+");
      add(RegisterNames[2][index]);
      if (scale) add(scale == 1 ? "*2" : scale == 2 ? "*4" : "*8");
    }
  }
  if (!g.want_text) return;
  base[blen] = 0;
  begin_operand();
  put_memory(memory_size(kind), base, default_segment, disp, disp16);
}

// Reads an immediate of `size` bytes after everything read so far; answers false when short.
bool take_immediate(uint32_t size, uint32_t* value) {
  const uint32_t offset = 1 + g.has_modrm + g.has_sib + g.disp_size + g.imm_size;
  if (!need(offset + size)) return false;
  *value = read_le(offset, size);
  g.imm_size += size;
  return true;
}

void note_immediate(uint32_t v) {
  if (g.want_analysis && g.record->immediate == 0) g.record->immediate = v;
}

void put_register_operand(const char* name) {
  if (!g.want_text) return;
  begin_operand();
  put_lower(name);
}

void decode_operand(uint8_t kind) {
  const uint8_t last = at(0);
  switch (kind) {
    case R_MODRM:
    case R32_MODRM:
    case MM_MODRM:
    case K3_MODRM:
    case SEG_MODRM:
    case CR_MODRM:
    case DR_MODRM:
    case XMM_MODRM: {
      if (!need(2)) return;
      g.has_modrm = true;
      if (!g.want_text) return;
      const uint32_t reg = (at(1) >> 3) & 7;
      begin_operand();
      if (kind == R_MODRM)
        put_lower(general_register(g.opsize, reg));
      else if (kind == R32_MODRM)
        put_lower(general_register(4, reg));
      else if (kind == MM_MODRM || kind == K3_MODRM)
        put_mm(reg);
      else if (kind == XMM_MODRM)
        put_xmm(reg);
      else if (kind == SEG_MODRM)
        put_lower(SegmentNames[reg]);
      else if (kind == CR_MODRM)
        put_lower(ControlRegisterNames[reg]);
      else
        put_lower(DebugRegisterNames[reg]);
      return;
    }
    case R_LOW3:
      put_register_operand(general_register(g.opsize, last & 7));
      return;
    case ACC:
      put_register_operand(general_register(g.opsize, 0));
      return;
    case AX16:
      put_register_operand("AX");
      return;
    case DX_PORT:
      put_register_operand("DX");
      return;
    case CL_COUNT:
      put_register_operand("CL");
      return;
    case ST_TOP:
    case ST_LOW3:
      if (g.want_text) {
        begin_operand();
        put_lower("ST(");
        put_char(static_cast<char>('0' + (kind == ST_TOP ? 0 : last & 7)));
        put_char(')');
      }
      return;
    case SEG_OPCODE:
      put_register_operand(SegmentNames[(last >> 3) & 7]);
      return;
    case XLAT_TABLE:
      if (g.want_text) {
        begin_operand();
        put_memory(1, g.addrsize == 2 ? "BX+AL" : "EBX+AL", SEG_DS, 0, false);
      }
      return;
    case CONST_ONE:
      if (g.want_analysis) g.record->immediate = 1;
      if (g.want_text) {
        begin_operand();
        put_char('1');
      }
      return;
    case IMM:
    case IMM_BITS:
    case IMM_SBYTE:
    case IMM_SHIFT:
    case IMM_BYTE:
    case IMM_WORD: {
      uint32_t v = 0;
      if (kind == IMM_SBYTE ||
          ((kind == IMM || kind == IMM_BITS) && (g.row->flags & FLAG_S) && (last & 2))) {
        if (!take_immediate(1, &v)) return;
        v = cut_to_opsize(sign_extend(v, 1));
      } else if (kind == IMM || kind == IMM_BITS) {
        if (!take_immediate(g.opsize, &v)) return;
      } else if (kind == IMM_WORD) {
        if (!take_immediate(2, &v)) return;
      } else {
        if (!take_immediate(1, &v)) return;
      }
      note_immediate(v);
      if (g.want_text) {
        begin_operand();
        put_number(v, kind);
      }
      return;
    }
    case M_OFFSET: {
      if (!need(g.addrsize + 1)) return;
      g.disp_size = g.addrsize;
      const uint32_t disp = read_le(1, g.addrsize);
      if (g.want_text) {
        begin_operand();
        put_memory(g.opsize, "", SEG_DS, disp, false);
      }
      return;
    }
    case JUMP8:
    case JUMP_FULL: {
      const uint32_t size = kind == JUMP8 ? 1 : g.opsize;
      if (!need(1 + size)) return;
      g.disp_size = size;
      const uint32_t offset = sign_extend(read_le(1, size), size);
      uint32_t target = g.run_address + 1 + size + offset;
      if (g.opsize == 2) target &= 0xFFFF;
      if (g.want_analysis) g.record->jump_target = target;
      if (g.want_text) {
        begin_operand();
        if (!put_symbol(target, false)) put_hex_number(target);
      }
      return;
    }
    case FAR_IMM: {
      if (!need(g.opsize + 3)) return;
      g.disp_size = g.opsize;
      g.imm_size += 2;
      const uint32_t offset = read_le(1, g.opsize);
      const uint32_t selector = read_le(1 + g.opsize, 2);
      if (g.want_analysis) {
        g.record->jump_target = offset;
        if (g.record->immediate == 0) g.record->immediate = selector;
      }
      if (g.want_text) {
        begin_operand();
        put_lower("FAR 0x");
        put_hex_fixed(selector, 4);
        put_char(':');
        put_hex_fixed(offset, 8);
      }
      return;
    }
    default:
      if (IsModrmKind(kind)) decode_modrm_operand(kind);
      // VXD_SERVICE is reached only by the assembler (INT CD comes first); string kinds only on
      // rows the decoder passes over.
      return;
  }
}

// 3DNow! suffix offset from the first 0F, or 0 when the bytes it depends on are missing.
uint32_t suffix_offset() {
  if (g.left < 3) return 0;
  const uint8_t modrm = g.bytes[g.pos + 2];
  const uint32_t mod = modrm >> 6, rm = modrm & 7;
  if (mod == 3) return 3;
  if (g.addrsize == 2) {
    if (mod == 1) return 4;
    if (mod == 2) return 5;
    return rm == 6 ? 5 : 3;
  }
  if (rm == 4) {
    if (g.left < 4) return 0;
    const uint32_t sbase = g.bytes[g.pos + 3] & 7;
    if (mod == 1) return 5;
    if (mod == 2) return 8;
    return sbase == 5 ? 8 : 4;
  }
  if (mod == 1) return 4;
  if (mod == 2) return 7;
  return rm == 5 ? 7 : 3;
}

void consume(bool to_hex) {
  if (to_hex && g.want_text) hex_byte(g.bytes[g.pos]);
  ++g.pos;
  --g.left;
}

// ---------------------------------------------------------------------------------------------
// 5. DecodeInstruction
// ---------------------------------------------------------------------------------------------

const char* prefix_name(uint8_t b) {
  switch (b) {
    case 0x26:
      return SegmentNames[SEG_ES];
    case 0x2E:
      return SegmentNames[SEG_CS];
    case 0x36:
      return SegmentNames[SEG_SS];
    case 0x3E:
      return SegmentNames[SEG_DS];
    case 0x64:
      return SegmentNames[SEG_FS];
    case 0x65:
      return SegmentNames[SEG_GS];
    case PREFIX_OPSIZE:
      return "DATASIZE";
    case PREFIX_ADDRSIZE:
      return "ADDRSIZE";
    case PREFIX_LOCK:
      return "LOCK";
    case PREFIX_REPNE:
      return "REPNE";
    default:
      return "REPE";
  }
}

// Segment number of an override prefix byte, or SEG_NONE.
inline uint8_t segment_of(uint8_t b) {
  switch (b) {
    case 0x26:
      return SEG_ES;
    case 0x2E:
      return SEG_CS;
    case 0x36:
      return SEG_SS;
    case 0x3E:
      return SEG_DS;
    case 0x64:
      return SEG_FS;
    case 0x65:
      return SEG_GS;
    default:
      return SEG_NONE;
  }
}

void finish_text() {
  g.record->text[g.text_len] = 0;
  g.record->hex[g.hex_len] = 0;
}

void set_text(const char* s) {
  g.text_len = 0;
  put_lower(s);
}

}  // namespace

uint32_t DecodeInstruction(const uint8_t* bytes, uint32_t available, uint32_t address,
                           InstrRecord* record, uint32_t level) {
  ensure_ready();
  g = DecodeState{};
  g.bytes = bytes;
  g.available = available;
  g.left = available;
  g.run_address = address;
  g.opsize = 4;
  g.addrsize = 4;
  g.segment = SEG_NONE;
  g.record = record;
  g.want_analysis = level >= DECODE_ANALYSE;
  g.want_text = level >= 2;
  g.want_symbols = level >= DECODE_SYMBOLIC && SymbolicOperands && g_symbol_hook != nullptr;
  g_last_row = NO_ROW;
  record->address = address;
  record->kind = CMD_INVALID;
  record->jump_target = 0;
  record->immediate = 0;
  record->hex[0] = 0;
  record->text[0] = 0;
  if (available == 0) {
    if (g.want_text) set_text("???"), finish_text();
    return 0;
  }

  // Prefixes; a second one of a group makes the prefix pseudo-instruction.
  bool duplicate = false;
  while (g.left) {
    const uint8_t b = bytes[g.pos];
    const uint8_t seg = segment_of(b);
    bool accepted;
    if (seg != SEG_NONE) {
      accepted = g.segment == SEG_NONE;
      if (accepted) g.segment = seg;
    } else if (b == PREFIX_OPSIZE) {
      accepted = !g.opsize_prefix;
      g.opsize_prefix = true;
      g.opsize = 2;
    } else if (b == PREFIX_ADDRSIZE) {
      accepted = g.addrsize == 4;
      g.addrsize = 2;
    } else if (b == PREFIX_LOCK) {
      accepted = !g.lock;
      g.lock = true;
    } else if (b == PREFIX_REPNE || b == PREFIX_REPE) {
      accepted = g.rep == 0;
      if (accepted) g.rep = b;
    } else {
      break;
    }
    if (!accepted) {
      duplicate = true;
      break;
    }
    if (g.want_text) {
      hex_byte(b);
      hex_char(':');
    }
    ++g.run_address;
    ++g.pos;
    --g.left;
  }
  if (duplicate) {
    record->kind = CMD_PREFIX;
    if (g.want_text) {
      g.hex_len = 3;
      set_text("PREFIX ");
      put_lower(prefix_name(bytes[0]));
      put_char(':');
      finish_text();
    }
    return 1;
  }

  // The match code: up to three bytes after the prefixes, the REP byte below them.
  uint32_t m = 0;
  for (uint32_t i = 0; i < 3 && i < g.left; ++i)
    m |= static_cast<uint32_t>(bytes[g.pos + i]) << (8 * i);
  if (g.rep) m = (m << 8) | g.rep;

  const Candidates cands = candidates_for(m);
  int n = 0;
  int row = g.opsize_prefix ? scan_mandatory66(cands, m) : NO_ROW;
  if (row == NO_ROW) row = scan_from(cands, &n, m);
  if (row != NO_ROW && (CommandTable[row].kind & CMD_CLASS_MASK) == CMD_3DNOW) {
    const uint32_t offset = suffix_offset();
    if (offset == 0 || offset >= g.left) {
      record->kind = CommandTable[row].kind;
      g.failure = FAIL_SHORT;
    } else {
      const uint8_t suffix = bytes[g.pos + offset];
      for (;;) {
        if (((CommandTable[row].code >> 16) & 0xFF) == suffix) break;
        ++n;
        row = scan_from(cands, &n, m);
        if (row == NO_ROW) break;
      }
      if (row == NO_ROW) g.failure = FAIL_UNMATCHED;
    }
  } else if (row == NO_ROW) {
    g.failure = g.left < 2 ? FAIL_SHORT : FAIL_UNMATCHED;
  }

  if (g.failure == FAIL_NONE && g.left == 0) {
    // Only prefixes were available: the zeros standing for the missing bytes matched a row.
    record->kind = CommandTable[row].kind;
    g.failure = FAIL_SHORT;
  }
  if (g.failure == FAIL_NONE) {
    g_last_row = row;
    g.row = &CommandTable[row];
    record->kind = g.row->kind;
    // The 66 of a short string form or an SSE row was taken as a prefix already; for an SSE row
    // it is part of the opcode and says nothing about the operand size.
    const uint32_t opcode_len = (g_traits[row] & ROW_OPSIZE66) ? g.row->len - 1 : g.row->len;
    if (g_traits[row] & ROW_MANDATORY66) g.opsize = 4;
    for (uint32_t k = 1; k < opcode_len && g.failure == FAIL_NONE; ++k) {
      consume(true);
      ++g.run_address;
      if (g.left == 0) g.failure = FAIL_SHORT;
    }
  }
  if (g.failure == FAIL_NONE) {
    const uint8_t last = bytes[g.pos];
    const uint8_t flags = g.row->flags;
    if (((flags & FLAG_W) && !(last & 1)) || ((flags & FLAG_W3) && !(last & 8)))
      g.opsize = 1;
    else if (flags & FLAG_16)
      g.opsize = 2;
    if (g.want_text) put_mnemonic();
    if (g_traits[row] & ROW_FIXED_MODRM) {
      if (need(2)) g.has_modrm = true;
    }
    const uint8_t args[3] = {g.row->arg1, g.row->arg2, g.row->arg3};
    for (int i = 0; i < 3 && args[i] != NO_OPERAND && g.failure == FAIL_NONE; ++i)
      if (args[i] < IMPLIED_FIRST) decode_operand(args[i]);
    if ((g.row->kind & CMD_CLASS_MASK) == CMD_3DNOW) g.imm_size = 1;
  }

  if (g.failure == FAIL_NONE) {
    // Everything decoded was checked against `left`; this guards the sum once more.
    const uint32_t total = 1 + g.has_modrm + g.has_sib + g.disp_size + g.imm_size;
    if (total > g.left) g.failure = FAIL_SHORT;
  }
  if (g.failure == FAIL_NONE) {
    consume(true);
    if (g.has_modrm) consume(true);
    if (g.has_sib) consume(true);
    if (g.disp_size) {
      if (g.want_text) hex_char(' ');
      for (uint32_t i = 0; i < g.disp_size; ++i) consume(true);
    }
    if (g.imm_size) {
      if (g.want_text) hex_char(' ');
      for (uint32_t i = 0; i < g.imm_size; ++i) consume(true);
    }
  } else {
    if (g.failure == FAIL_UNMATCHED && g.left && (bytes[g.pos] == 0x0F || bytes[g.pos] == 0xFF))
      consume(true);
    if (g.left) consume(true);
    if (g.want_text) set_text("???");
  }
  if (g.want_text) finish_text();
  return available - g.left;
}

uint32_t InstructionLengthAt(uint32_t address) {
  uint8_t buffer[MAX_INSTRUCTION_READ];
  uint32_t got = g_memory_reader ? g_memory_reader(address, buffer, sizeof buffer) : 0;
  if (got > sizeof buffer) got = sizeof buffer;
  InstrRecord record;
  const uint32_t length = DecodeInstruction(buffer, got, address, &record, DECODE_ANALYSE);
  return length ? length : 1;
}

void disasm_set_symbol_hook(SymbolTextFn hook) { g_symbol_hook = hook; }

void disasm_set_memory_reader(ReadTargetFn reader) { g_memory_reader = reader; }

bool disasm_init() {
  g_ready = false;
  ensure_ready();
  SymbolicOperands = false;
  AlignOperands = false;
  return g_index_ok;
}

void disasm_done() {
  g_ready = false;
  g_index_ok = false;
  g_symbol_hook = nullptr;
  g_memory_reader = nullptr;
}

int disasm_last_row() { return g_last_row; }

void disasm_set_linear_scan(bool on) { g_linear = on; }
