// The code panel's key table: its 27 commands with their keys and labels (the help texts are
// the string table's entries of the same ids, res/qk.rc). Platform-free data.
#pragma once
#include "ui/keyb.h"

constexpr int CODE_COMMAND_COUNT = 27;
// Rows in the key table's format, ended by a row without a label; a command with two keys has
// two rows.
extern const KeyEntry CodeKeyTable[];
// The help text of a code panel command, null for other ids (the same texts as the resources).
const char* CodeCommandHelp(int id);
// The ids of the "Code" menu, in menu order, ended by 0.
extern const int CodeMenuIds[];
