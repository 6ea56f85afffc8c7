// The code panel's model: the disassembly listing around an anchor address, its jump arrows,
// the page laid out into one RenderDoc, the cursor, the selection and the edits (copy, erase,
// assemble). Platform-free: the program is read through a CodeSource, a table of functions the
// window (or a test) supplies, and everything is drawn through the renderer.
//
//   BuildCodeLines    decode the window [anchor - W, anchor + W] into CodeLines, cut at anchors
//   arrows            one ArrowGroup per jumped-to line, nested by span
//   CodeLayout        top line, the current page and the first line of the previous page
//   RenderCodeLines   one entry after the other into the document
//   CodeTokenize      the instruction text's numbers and names as links
//   cursor, scroll, go-to, selection, copy, erase, assemble, memory change detection
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/tab.h"
#include "ui/rendput.h"

constexpr uint32_t CODE_WINDOW = 1024;      // bytes decoded on each side of the anchor
constexpr uint32_t CODE_GOTO_WINDOW = 100;  // the narrow first build of a go-to
constexpr int32_t CODE_ARROW_REACH = 512;   // no arrow between lines this many or more apart + 1
constexpr uint32_t CODE_STRING_MAX = 259;   // bytes of a referenced string shown
constexpr uint32_t CODE_COMMENT_SIZE = 260;
constexpr uint32_t CODE_COPY_MAX = 1 << 20;  // copied text is cut at this many bytes

// Colours (0x00BBGGRR).
constexpr uint32_t CODE_RED = 0x0000FF;        // labels
constexpr uint32_t CODE_DARK_RED = 100;        // addresses, numbers that are no links
constexpr uint32_t CODE_DARK_BLUE = 0x780000;  // links
constexpr uint32_t CODE_GREEN = 0x00A000;      // comments, strings
constexpr uint32_t CODE_SEP_GREEN = 0x00A000;  // separators
constexpr uint32_t CODE_GREY = 0xAAAAAA;       // bytes column
constexpr uint32_t CODE_YELLOW = 0x00FFFF;     // region line paper
constexpr uint32_t CODE_CUT_TINT = 0xC8FFFF;   // cut lines blend towards it
constexpr int CODE_CUT_ALPHA = 160;

extern const char CODE_SEPARATOR[];

struct ArrowGroup;

struct CodeLine {
  uint32_t address;
  uint8_t cls;  // the decoded kind AND 0xF0
  uint32_t jump_target;
  ArrowGroup* target_group;  // the group whose target is this line
  ArrowGroup* source_group;  // the group this line's own jump belongs to
  int32_t rendered;          // first document line of this entry, -1 when not on the page
  uint8_t cut;               // the instruction runs past the next anchor
};

struct ArrowGroup {
  int16_t target;
  int16_t lowest, highest;
  uint16_t count;
  uint16_t* lines;  // ascending: the target and every source line
  int16_t offset;   // nesting offset in pixels
};

// One operand of the cursor line's instruction as the expression language sees it.
struct CodeOperand {
  bool memory;        // a memory reference
  bool register_ref;  // a register (in brackets or alone): its address shows as a number
  uint32_t address;   // where the value lives, 0 when it has none
  uint64_t value;
  bool formats;          // `text` holds the formatted value
  bool printable;        // the value's type prints
  char text[48];         // the formatted value, at most 40 characters
};

// The program as the panel sees it. Every member may be null (nothing there).
struct CodeSource {
  // All or nothing, as the engine's ReadMemory: `count` bytes or 0.
  uint32_t (*read)(uint32_t address, void* dst, uint32_t count);
  uint32_t (*write)(uint32_t address, const void* data, uint32_t count);  // checked write
  uint32_t (*anchor_distance)(uint32_t address, uint32_t length);         // 0 .. length
  // A module's allocation starts here: its full path into `path`.
  bool (*module_start)(uint32_t address, char* path, size_t size);
  bool (*in_module)(uint32_t address);
  // A region starts exactly here: its description into `text` (260 bytes).
  bool (*region_start)(uint32_t address, char* text);
  bool (*label_at)(uint32_t address, char* name, size_t size);
  bool (*source_line_at)(uint32_t address);
  bool (*breakpoint_at)(uint32_t address);
  bool (*comment_at)(uint32_t address, uint32_t length, char* text, size_t size);
  bool (*symbol_named)(const char* name, uint32_t* address);
  // The hint box: an operand's value (false when it does not evaluate) and an address's
  // symbolic text (false when it has none).
  bool (*evaluate)(const char* operand, CodeOperand* out);
  bool (*symbol_text)(uint32_t address, char* out, size_t size);
};

// The pictures the page uses (0: none).
struct CodeImages {
  uint32_t breakpoint;  // the breakpoint mark
  uint32_t source;      // the source line mark
};

struct CodePanel {
  const CodeSource* src;
  CodeImages images;
  RenderDoc* doc;
  RenderDoc* hint;        // the hint box's own document
  int32_t width, height;  // client size
  bool view_bytes;        // the bytes column

  uint32_t anchor;
  uint32_t pin;  // the last go-to target: kept an instruction start in every build
  CodeLine* lines;
  int32_t count, cap;
  ArrowGroup* groups;
  int32_t group_count;
  uint16_t* group_pool;

  int32_t cursor, top, last, prev_first;
  uint32_t sel_anchor, sel_moving;  // selection ends (0, 0 at start)
  int32_t hscroll;
  uint32_t follow;

  // Memory change detection.
  uint32_t cache_start, cache_len;
  uint8_t* cache;
};

void CodeInit(CodePanel* p, const CodeSource* src);
void CodeFree(CodePanel* p);

// Reads up to `count` bytes at `address`: all of them, or those up to the end of the page when
// the rest is unreadable, or 0.
uint32_t CodeRead(const CodeSource* src, uint32_t address, void* dst, uint32_t count);

void BuildCodeLines(CodePanel* p, uint32_t anchor, uint32_t window = CODE_WINDOW);
// Index of the last line whose address is not above `address`; -1 when there is none.
int32_t CodeLineAtOrBefore(const CodePanel* p, uint32_t address);
// Index of the line starting exactly at `address`, -1 when none.
int32_t CodeLineAt(const CodePanel* p, uint32_t address);

// Renders entries first, first + step, ... while the document is lower than `height`; returns
// the last entry rendered (first - step when none).
int32_t RenderCodeLines(CodePanel* p, int32_t first, int32_t step, int32_t height);
void CodeLayout(CodePanel* p);
// Lines of the current page: top .. last (last partly visible).
int32_t CodeLastFullLine(CodePanel* p);

void CodeScroll(CodePanel* p, int32_t n);
void CodeMoveCursor(CodePanel* p, int32_t n);
// Also rebuilds the hint box of the new cursor line and its follow address.
void CodeSetCursor(CodePanel* p, int32_t line);
// The hint box's document for the instruction at `address`; answers the follow address.
uint32_t CodeBuildHint(const CodeSource* src, RenderDoc* hint, uint32_t address);
void CodeGoto(CodePanel* p, uint32_t address);
uint32_t CodeCursorAddress(const CodePanel* p);
// The address where the line after `line` starts (the instruction's end).
uint32_t CodeLineEnd(const CodePanel* p, int32_t line);
// Lower and higher selection end; answers higher - lower.
uint32_t CodeSelection(const CodePanel* p, uint32_t* lower, uint32_t* higher);
// Entry index of the document line at panel coordinates, -1 when none.
int32_t CodeHitLine(CodePanel* p, int x, int y);
// The rectangle of entry `line` on the page (all its document lines); false when not on it.
bool CodeLineRect(CodePanel* p, int32_t line, RendRect* out);

// Link tokens of an instruction text.
enum CodeTokenKind : uint8_t {
  CTK_PLAIN,   // as it is
  CTK_NUMBER,  // a number or digit word that is no link (dark red)
  CTK_LINK,    // a number inside a module or a known symbol (dark blue tag with `address`)
};
struct CodeToken {
  CodeTokenKind kind;
  uint16_t start, length;
  uint32_t address;
};
// Splits `text` into tokens; answers how many (at most `max`; the rest joins the last plain).
int32_t CodeTokenize(const CodeSource* src, const char* text, CodeToken* tokens, int32_t max);

// The copy text of [lower, higher): "%X\t\t%s\r\n" per instruction, each at least one byte,
// the text cut at CODE_COPY_MAX. A zone block the caller frees; never null.
char* CodeCopyText(const CodeSource* src, uint32_t lower, uint32_t higher);
// Fills [lower, higher) with 0x90 through the checked write; answers the bytes written.
uint32_t CodeErase(const CodeSource* src, uint32_t lower, uint32_t higher);

// The outcome of an assemble over the instruction at `address`.
struct CodePatch {
  uint8_t bytes[16];
  uint32_t count;       // bytes to write (the code padded to the old length)
  uint32_t old_length;  // the instruction written over
  char error[256];      // the assembler's message when it failed
};
// Assembles `text` for `address` with the shortest encoding, padded with 0x90 to the old
// instruction's length. False with the message in patch->error on an assembler error.
bool CodePrepareAssemble(const CodeSource* src, uint32_t address, const char* text,
                         CodePatch* patch);
// Writes a prepared patch and logs the following instructions a longer patch overwrote.
// Answers the bytes written.
uint32_t CodeWritePatch(const CodeSource* src, uint32_t address, const CodePatch* patch);

// The instruction text decoded for the panel's dialogs (symbols on, alignment off).
uint32_t CodeInstructionText(const CodeSource* src, uint32_t address, char* text, size_t size);

// Does the instruction decoded from these bytes contain `needle` (case-sensitive)?
bool CodeSearchMatch(const uint8_t* bytes, uint32_t available, uint32_t address,
                     const char* needle);
// The memory scan ("Search: %s") for the first position after (direction > 0) or before `start`
// whose instruction text holds `needle`; its address and length. False when none is found or
// the scan is cancelled.
bool CodeSearchScan(const char* needle, uint32_t start, int32_t direction, uint32_t* found,
                    uint32_t* length);

// Reads the window's memory again; when it differs from the copy kept, takes the new copy,
// rebuilds around the anchor and lays out. Answers whether it did.
bool CodeRefreshIfChanged(CodePanel* p);

// The arrow pieces of the page, from the sprite image (40 x 190): copy source rectangle
// (sx, sy, sw, sh) stretched onto (dx, dy, dw, dh).
struct CodeArrowPiece {
  int16_t sx, sy, sw, sh;
  int32_t dx, dy, dw, dh;
};
// Appends the pieces of every group (last group first) to `out` (a BUFFER of CodeArrowPiece);
// answers how many.
int32_t CodeArrowPieces(CodePanel* p, BUFFER* out);
