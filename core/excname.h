// The names of the system's exception codes, shared by the debug engine's stop descriptions and
// the crash reporter.
#pragma once
#include <cstdint>

// The table's text for a code, none when it is not in the table.
const char* exception_name(uint32_t code);
