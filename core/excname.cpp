/*
 * Maps a 32-bit exception code to a fixed English phrase by a linear scan of a constant table.
 */
#include "core/excname.h"

namespace {
// Rows need no sorting, since the scan tests them one by one; if a code appeared twice, the first
// row would win.
const struct {
  uint32_t code;
  const char* text;
} kExceptionNames[] = {
    {0xC0000005, "Access violation"},
    {0xC000008C, "Array bounds exceeded"},
    {0x80000002, "Datatype misalignment"},
    {0xC000008D, "Flt denormal operand"},
    {0xC000008E, "Flt divide by zero"},
    {0xC000008F, "Flt inexact result"},
    {0xC0000090, "Flt invalid operation"},
    {0xC0000091, "Flt overflow"},
    {0xC0000092, "Flt stack check"},
    {0xC0000093, "Flt underflow"},
    {0xC000001D, "Illegal instruction"},
    {0xC0000006, "In page error"},
    {0xC0000094, "Int divide by zero"},
    {0xC0000095, "Int overflow"},
    {0xC0000026, "Invalid disposition"},
    {0xC0000025, "Noncontinuable exception"},
    {0xC0000096, "Priv instruction"},
    {0xC00000FD, "Stack overflow"},
    {0x80000003, "Breakpoint"},
    {0x80000004, "Single step"},
};
}  // namespace

// The result points at a string literal, so it stays valid for the whole run and must not be
// freed.
const char* exception_name(uint32_t code) {
  for (const auto& e : kExceptionNames)
    if (e.code == code) return e.text;
  return nullptr;
}
