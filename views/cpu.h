// The CPU panel's model: one document with the general registers, the flags with the segment
// registers beside them, TIB and ERR, the FPU, MMX or SSE registers, and the call stack with a
// symbol for every code address. Values that changed since the previous stop are drawn in the
// changed colour. Register values come through the register table (expr/regtable), as the
// expression language takes them, and edits go back through it. Platform-free: the program
// comes in through CpuHost; views/cpuwin wraps it in a window.
//
// The numbers are written by the project's own formatter (CpuFormatGeneral), so the text is the
// same whichever C library the build links.
#pragma once
#include <cstdint>

#include "ui/cmdids.h"
#include "ui/keyb.h"
#include "ui/rendput.h"
#include "x86/regsnap.h"

constexpr uint32_t CPU_CHANGED = 0xAEFF;   // COLORREF of a value that changed
constexpr uint32_t CPU_NAME = 0xC8C8C8;    //
constexpr uint32_t CPU_HEADER = 0x646464;  // " FPU:", " MMX:", " SSE:", " STACK:"
constexpr uint32_t CPU_STACK = 0x500000;
constexpr uint32_t CPU_BACKGROUND = 0x5A5A96;
constexpr int32_t CPU_TEXT = 260;
constexpr uint32_t CPU_LOGO = 0xFFFF;

// Tag kinds (high 16 bits of a tag's parameter).
enum : uint32_t {
  CPU_TAG_NAME = 1,
  CPU_TAG_VALUE = 2,
  CPU_TAG_FRAME = 3,
  CPU_TAG_CODE = 4,
  CPU_TAG_LOGO = 5,
  CPU_TAG_SSE_FORM = 6,  // the SSE header: switches dwords, floats and doubles
};

// What the lower section shows; 10156 steps through them in this order.
enum CpuSection : int32_t { CPU_FPU, CPU_MMX, CPU_SSE };
// How an XMM register is written.
enum CpuSseForm : int32_t { SSE_DWORDS, SSE_FLOATS, SSE_DOUBLES, SSE_FORMS };

struct CpuHost {
  bool (*loaded)();
  bool (*registers)(RegisterSnapshot* out);
  bool (*write_registers)(const RegisterSnapshot* in);
  bool (*sse)(SseSnapshot* out);
  bool (*write_sse)(const SseSnapshot* in);
  // The call-frame list: its count, and entry i's code address and frame pointer.
  uint32_t (*frames)(const uint32_t** code, const uint32_t** frame);
  bool (*symbol_text)(uint32_t context, uint32_t address, bool allow_offset, char* out);
  const void* (*nearest_entry)(uint32_t address);  // an opaque handle; none: null
  uint32_t (*code_view_address)();
  bool (*executable)(uint32_t address);
  void (*goto_code)(uint32_t address);  // a history entry, then the jump
  void (*goto_data)(uint32_t address);
  // The value input: the title string with its placeholders taking the name, the text edited
  // in place, its history.
  bool (*ask_text)(int title_id, const char* name, char* value, char* history);
  void (*config_dialog)();
  void (*invalidate)();
};

struct CpuFonts {
  uint32_t fixed, small, stack_image;
};

struct CpuPanel {
  const CpuHost* host;
  CpuFonts fonts;
  RenderDoc* doc;
  RegisterSnapshot current, previous;
  SseSnapshot sse, sse_previous;
  uint32_t stack_count;
  uint32_t* code;   // zone arrays of stack_count entries
  uint32_t* frame;  //
  int32_t scroll_x, scroll_y;
  int32_t width, height;
  int32_t pressed;  // tag pressed at button-down, -1 none
  bool registers_shown;
  bool small_font;
  int32_t section;   // CpuSection
  int32_t sse_form;  // CpuSseForm
};

void CpuInit(CpuPanel* p, const CpuHost* host, const CpuFonts* fonts);
void CpuDone(CpuPanel* p);

// The FPU number text of a double: "0.0", "%#.16lg" with at least two exponent digits, or
// "+INF 7FF00000 00000000" / "-NAN FFF80000 00000000".
void CpuFpuText(double value, char* out);  // CPU_TEXT bytes
// "%#.*g" written by the project itself: correctly rounded (to nearest, ties to even), trailing
// zeros kept, the exponent with at least two digits. Finite values only.
void CpuFormatGeneral(double value, int32_t precision, char* out);
// The value text of register `reg` (RG_*, RG_XMM0..RG_MXCSR) in the panel's current state.
void CpuValueText(const CpuPanel* p, int32_t reg, char* out);
bool CpuChanged(const CpuPanel* p, int32_t reg);

void CpuRebuild(CpuPanel* p);
// NTF_Registers: the call frames, the current snapshot becomes the previous one, a new one is
// read; then a rebuild.
void CpuRegistersChanged(CpuPanel* p);

extern const KeyEntry CpuKeyTable[];
bool CpuCommand(CpuPanel* p, int id);
void CpuScroll(CpuPanel* p, int32_t dx, int32_t dy);
void CpuWheel(CpuPanel* p, int32_t delta);
// The click on a tag (found by the window at button-up).
void CpuClick(CpuPanel* p, int32_t tag);
// Stores a typed text into a register (through the register table) and writes it to the
// thread; false when it does not evaluate.
bool CpuStoreRegister(CpuPanel* p, int32_t reg, const char* text);
// The help text of a tag for the status bar; false without one.
bool CpuHelpText(CpuPanel* p, int32_t tag, char* out);
