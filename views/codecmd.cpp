/*
 * Ties the code panel's command ids to their keys, menu labels and help texts, as constant tables
 * and one lookup. The ids are the link between the tables and the switch in the panel's window
 * code that carries the commands out. A new command therefore needs a help entry, a key row, a
 * higher CODE_COMMAND_COUNT and a case in that switch.
 */
#include "views/codecmd.h"

namespace {
// Virtual-key codes of the keys the table names.
enum : uint16_t {
  // Values of the Windows virtual keys, given here so that no platform header is needed. The
  // trailing underscore keeps them apart from the macros of windows.h.
  VK_BACK_ = 0x08,
  VK_RETURN_ = 0x0D,
  VK_SPACE_ = 0x20,
  VK_PRIOR_ = 0x21,
  VK_NEXT_ = 0x22,
  VK_END_ = 0x23,
  VK_HOME_ = 0x24,
  VK_LEFT_ = 0x25,
  VK_UP_ = 0x26,
  VK_RIGHT_ = 0x27,
  VK_DOWN_ = 0x28,
  VK_INSERT_ = 0x2D,
  VK_DELETE_ = 0x2E,
};

struct Help {
  int id;
  const char* text;
};
// The size is fixed by the command count: an extra entry does not compile, but a missing one
// leaves an empty row at the end.
const Help kHelp[CODE_COMMAND_COUNT] = {
    {10022, "Move page up"},
    {10017, "Move page down"},
    {10019, "Move cursor to the begining of the current page"},
    {10018, "Move cursor to the end of the current page"},
    {10015, "Move cursor one line up"},
    {10014, "Move cursor one line down"},
    {10020, "Scroll the page to the left"},
    {10021, "Scroll the page to the right"},
    {10007, "Set breakpoint at the current address"},
    {10011, "Follow the context value of current instruction"},
    {10023, "Go to previous address"},
    {10010, "Replace selected instructions by NOP's"},
    {10006, "Change assembly code of current instruction"},
    {10029, "Search backward for instruction"},
    {10028, "Search forward for instruction"},
    {10024, "Run until cursor position"},
    {10031, "Move position to the previous section"},
    {10030, "Move position to the next section"},
    {10026, "Scroll the page up"},
    {10025, "Scroll the page down"},
    {10009, "Copy text of selected instructions into clipboard"},
    {10032, "Show/hide bytes of instructions"},
    {10013, "Go to the value of EIP"},
    {10016, "Set EIP register to the current address"},
    {10012, "Go to the address specified in expression"},
    {10027, "Search for a new instruction"},
    {10008, "Add or edit comments at the current address"},
};
}  // namespace

// The same key may appear with different modifiers: Up alone is 10015, with Alt 10029, with Ctrl
// 10026. Letters must be upper case, since their virtual-key codes equal the capital's character
// code; a small 'f' would be the code of a numpad key.
const KeyEntry CodeKeyTable[] = {
    {0, VK_PRIOR_, 10022, "Page up"},
    {0, VK_NEXT_, 10017, "Page down"},
    {0, VK_HOME_, 10019, "Page home"},
    {0, VK_END_, 10018, "Page end"},
    {0, VK_UP_, 10015, "Line up"},
    {0, VK_DOWN_, 10014, "Line down"},
    {0, VK_LEFT_, 10020, "Page left"},
    {0, VK_RIGHT_, 10021, "Page right"},
    {0, VK_SPACE_, 10007, "Set breakpoint"},
    {0, VK_RETURN_, 10011, "Follow"},
    {KEYS_CTRL, 'F', 10011, "Follow"},
    {0, VK_BACK_, 10023, "Previous"},
    {0, VK_DELETE_, 10010, "Erase"},
    {KEYS_CTRL, 'E', 10010, "Erase"},
    {0, VK_INSERT_, 10006, "Assemble.."},
    {KEYS_CTRL, 'A', 10006, "Assemble.."},
    {KEYS_ALT, VK_UP_, 10029, "Search up"},
    {KEYS_ALT, VK_DOWN_, 10028, "Search down"},
    {KEYS_CTRL, VK_RETURN_, 10024, "Run until"},
    {KEYS_CTRL, VK_PRIOR_, 10031, "Section up"},
    {KEYS_CTRL, VK_NEXT_, 10030, "Section down"},
    {KEYS_CTRL, VK_UP_, 10026, "Scroll up"},
    {KEYS_CTRL, VK_DOWN_, 10025, "Scroll down"},
    {KEYS_CTRL, VK_INSERT_, 10009, "Copy"},
    {KEYS_CTRL, 'D', 10032, "View codes"},
    {KEYS_CTRL, 'O', 10013, "Goto origin"},
    {KEYS_CTRL, 'N', 10016, "New origin"},
    {KEYS_CTRL, 'G', 10012, "Goto.."},
    {KEYS_CTRL, 'S', 10027, "Search.."},
    {KEYS_CTRL, 'C', 10008, "Comment line.."},
    {0, 0, 0, nullptr},
};

const int CodeMenuIds[] = {10027, 10012, 10013, 10007, 10011, 10010, 10008, 10006, 10016, 10032, 0};

// A linear search through the help table; the text is a constant that the caller must not free.
const char* CodeCommandHelp(int id) {
  for (const Help& h : kHelp)
    if (h.id == id) return h.text;
  return nullptr;
}
