// The shell's small modal dialogs. For now the input dialog that one-line prompts and plug-ins
// (QK_Input) use: a caption, a prompt and a combo box filled with the value and its history.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "app/dlgtext.h"

// `titles` is a text, or a string-table id below 0x10000; formatted with `args` and split at its
// first line feed into caption and prompt. `value` (260 bytes) is edited in place; `history`
// (a 260-byte setting text of earlier values, one per line, or none) takes the new value in
// front. True on OK.
bool InputDialogV(const char* titles, char* value, char* history, va_list args);

// Options dialog 1220: every bound control, Apply, "Flush Into Config File" and the hot-key edit.
// The caller takes the hot key off around it.
void OptionsDialog();
// Just-in-time setup 1190: OK registers this debugger under the machine's AeDebug key. A write
// the system refuses is said in the dialog and the log, and the dialog stays open.
void JitDialog();
// "No symbolic debug information" notice 1160.
void NoDebugInfoDialog();
// "Data guards" 1170: the four slots; a proposal (or none) goes into an empty slot or, asked,
// into the slot of the last proposal.
void GuardsDialog(const char* proposal);
// The title of the AeDebug failure, for tests that look for it.
constexpr const char* JIT_FAILED_TEXT = "Cannot register the just-in-time debugger";
