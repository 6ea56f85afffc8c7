// The shell's small modal dialogs. For now the input dialog that one-line prompts and plug-ins
// (QK_Input) use: a caption, a prompt and a combo box filled with the value and its history.
#pragma once
#include <cstdarg>
#include <cstdint>

constexpr uint32_t INPUT_VALUE_SIZE = 260;  // the value buffer and the history text

// `titles` is a text, or a string-table id below 0x10000; formatted with `args` and split at its
// first line feed into caption and prompt. `value` (260 bytes) is edited in place; `history`
// (a 260-byte setting text of earlier values, one per line, or none) takes the new value in
// front. True on OK.
bool InputDialogV(const char* titles, char* value, char* history, va_list args);

// The history after OK: the new value, then each earlier item that differs from it, in the
// combo box's order, each put in front followed by a line feed while the text stays within
// 260 bytes. Platform-free so it can be tested on its own.
void StoreHistory(const char* value, const char* const* items, int count, char* history);
