// The data panel's model: the program's memory as a hex dump from the page address downward, up
// to 16 bytes a line cut at region starts, symbols and comments, with header lines for modules,
// regions, every kilobyte of a module and every symbol; the selection, the register labels and
// their blink, and the panel's commands as actions (fill, insert, copy, follow, comment, guard,
// search, change detection). Platform-free: the program comes in through DataHost, the page is a
// RenderDoc; views/datawin wraps it in a window.
//
//   building   DataBuildLine, DataBuildPage, DataRelayout, DataGoTo, DataMove
//   selection  DataCurrentCell, DataMouseDown/Move/Up, DataMarkSelection
//   editing    DataFillPattern, DataInsertPattern, DataFill, DataInsert, DataCopyText
//   the rest   DataBlinkStep, DataLabelOpacity, DataChanged, DataCommand
#pragma once
#include <cstdint>

#include "ui/cmdids.h"
#include "ui/keyb.h"
#include "ui/rendput.h"
#include "x86/regsnap.h"

struct ModuleRecord;

// One byte shown: once in the hex column and once more in the character column.
struct DataCell {
  int32_t tag;       // the renderer tag holding the cell's text
  uint32_t address;  // the byte's address
  RendRect label;    // where a register label was drawn over the cell at the last paint
};

constexpr uint32_t DATA_HEX_CELL = 0x10000;   // tag parameter: cell index | kind
constexpr uint32_t DATA_CHAR_CELL = 0x20000;  //
constexpr int32_t DATA_LINE_BYTES = 16;
constexpr int32_t DATA_TEXT = 260;
// The most bytes one Copy puts on the clipboard: a drag while the page scrolls can select
// megabytes, and the text of one byte takes up to five characters.
constexpr uint32_t DATA_COPY_MAX = 0x10000;
constexpr int32_t DATA_LABELS = 9;

// Colours (0x00BBGGRR).
constexpr uint32_t DATA_UNREAD = 0xE6E6E6;
constexpr uint32_t DATA_HIGH_CHAR = 0xB4B4B4;
constexpr uint32_t DATA_COMMENT = 0x00A000;

// What the model asks of the program and of the rest of the debugger. A null member answers
// "nothing" (no bytes, no region, no module, no symbol, no comment, a refused dialog).
struct DataHost {
  uint32_t (*read)(uint32_t address, uint32_t size, void* buffer);  // bytes read, 0 on failure
  uint32_t (*write_checked)(uint32_t address, uint32_t size, const void* data);
  bool (*registers)(RegisterSnapshot* out);
  uint32_t (*region_start)(uint32_t address);
  bool (*is_module_allocation_start)(uint32_t address);
  bool (*region_description)(uint32_t address, char* text);  // DATA_TEXT bytes
  int32_t (*distance_to_boundary)(uint32_t address, int32_t count);
  uint32_t (*step_region_back)(uint32_t address);
  uint32_t (*step_region_forward)(uint32_t address);
  const ModuleRecord* (*find_module)(uint32_t address);
  // The symbol entry that lies exactly at the address: its name and the text of its type.
  bool (*entry_at)(uint32_t address, char* name, char* type_text);  // DATA_TEXT bytes each
  bool (*comment_at)(uint32_t address, uint32_t length, char* text, uint32_t size);
  void (*set_comment)(uint32_t address, const char* text);
  bool (*symbol_text)(uint32_t context, uint32_t address, bool allow_offset, char* out);
  // The input dialog: the title string, the text edited in place (DATA_TEXT bytes) and its
  // history setting's text. True when confirmed.
  bool (*ask_text)(int title_id, char* value, char* history);
  // A byte pattern's bytes (at most `max`), 0 when the text gives none.
  int32_t (*bytes_of)(const char* text, uint8_t* out, int32_t max);
  char* (*character_escape)(uint8_t byte, char* out);  // ESC_CHAR_MAX bytes
  void (*clipboard)(const char* text);
  void (*guard_dialog)(const char* proposal);
  // The data view (view 1): set without history, push the current one, jump where suitable.
  void (*view_set)(uint32_t address);
  uint32_t (*view_address)();
  void (*view_push)();
  void (*view_goto_dialog)();
  void (*goto_auto)(uint32_t address);
  uint32_t (*data_start)();  // the program image's data start
  // The memory scan: open at a start address, step (true while it goes on; the bytes at the
  // position, how many follow it, the position), close.
  void* (*scan_open)(const char* caption, uint32_t start);
  bool (*scan_step)(void* scan, int direction, uint32_t need, const uint8_t** bytes,
                    uint32_t* available, uint32_t* position);
  void (*scan_close)(void* scan);
  void (*invalidate)(const RendRect* rect);  // null rectangle: the whole window
};

// The fonts a page is built with (renderer font references).
struct DataFonts {
  uint32_t fixed, gui, big, small;
};

struct DataPanel {
  const DataHost* host;
  DataFonts fonts;
  RenderDoc* doc;
  int32_t width, height;  // client size
  uint32_t page;          // the first data line's address (the data view's address)
  uint32_t page_length;   // bytes from the page address to the end of the last line built
  DataCell* cells;
  int32_t cell_count, cell_cap;
  uint32_t sel_fixed, sel_moving;  // both included
  int32_t point_x, point_y;        // the last mouse press, drag or release
  bool dragging;
  int32_t hscroll;  // pixels, never below 0
  int32_t blink;    // -255..255
  uint32_t cache_start, cache_length;
  uint8_t* cache;  // the page's bytes at the last relayout (change detection)
  uint32_t cache_cap;
  RegisterSnapshot saved;  // the registers the labels were placed for
  char comment[DATA_TEXT];
  char comment_history[DATA_TEXT];  // the panel's own, kept while the debugger runs
};

struct DataLabel {
  const char* name;
  uint32_t colour;
};
extern const DataLabel kDataLabels[DATA_LABELS];
// The value of label row `row` (EAX .. EIP) in a snapshot.
uint32_t DataLabelValue(const RegisterSnapshot* s, int32_t row);

void DataInit(DataPanel* p, const DataHost* host, const DataFonts* fonts);
void DataDone(DataPanel* p);

void DataBuildLine(DataPanel* p, uint32_t address, int32_t count);
uint32_t DataBuildPage(DataPanel* p, int32_t height);
void DataRelayout(DataPanel* p);
void DataGoTo(DataPanel* p, uint32_t address);
void DataMove(DataPanel* p, int32_t pixels);
// The wheel: -delta / 60 pixels (signed division), so a notch is one line and less than half a
// notch nothing.
void DataWheel(DataPanel* p, int32_t delta);

// The cell under the remembered point (nearest), -1 without one; its address, 0 without one.
int32_t DataCurrentCell(DataPanel* p);
uint32_t DataCurrentAddress(DataPanel* p);
void DataMarkSelection(DataPanel* p);
void DataMouseDown(DataPanel* p, int32_t x, int32_t y);
void DataMouseMove(DataPanel* p, int32_t x, int32_t y);
void DataMouseUp(DataPanel* p, int32_t x, int32_t y);
// The lower and higher end of the selection.
void DataSelection(const DataPanel* p, uint32_t* lower, uint32_t* higher);

// `count` bytes of `pattern` (k bytes) repeated from phase `phase` into out[0..n).
void DataFillPattern(const uint8_t* pattern, int32_t k, uint32_t phase, uint8_t* out, uint32_t n);
// The bytes Insert writes over a selection of `length` bytes whose first `readable` bytes (in
// `old`) could be read: the k pattern bytes, then the selection's first bytes, over at most the
// larger of k and the readable part (and at most the larger of k and the selection); returns
// that count. Nothing unread is ever written, nor anything past what could be read.
uint32_t DataInsertPattern(const uint8_t* pattern, int32_t k, const uint8_t* old, uint32_t length,
                           uint32_t readable, uint8_t* out);
// Fill and Insert with a pattern text (the dialog already answered); bytes written.
uint32_t DataFill(DataPanel* p, const char* text);
uint32_t DataInsert(DataPanel* p, const char* text);
// The copy text of the selection (hex column: "0x0,0x41,0xFF"; character column: the escaped
// characters), a zone block; at most DATA_COPY_MAX bytes, and only those that could be read.
// *copied gets the byte count.
char* DataCopyText(DataPanel* p, bool characters, uint32_t* copied);
// A search with a pattern text from the current address; true on a match (page and selection
// moved).
bool DataSearchFor(DataPanel* p, const char* text, int direction);

// The blink phase after one tick, and the labels' opacity at a phase.
int32_t DataBlinkStep(int32_t phase);
uint8_t DataLabelOpacity(int32_t phase);

// The notifications: the data view's new address for a position change, change detection for a
// run state, memory or register change, and a rebuild where the page is for a comment change.
void DataNotify(DataPanel* p, bool run_memory_registers, bool position, bool comments);

// Change detection at NTF_RunState, NTF_Memory and NTF_Registers: true (and a relayout) when the
// page's bytes changed or a register label must move.
bool DataChanged(DataPanel* p);

// The panel's key table (labels as the menu and balloon show them).
extern const KeyEntry DataKeyTable[];

// The panel's command ids 10039-10061; false for every other id.
bool DataCommand(DataPanel* p, int id);
// Typing a character from 32 to 127 starts Insert with it.
bool DataChar(DataPanel* p, int ch);
