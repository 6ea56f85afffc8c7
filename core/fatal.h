// The fatal-error path every module ends in. FatalError formats the message and hands it to the
// installed handler (the crash reporter, which writes the report and ends the process). With no
// handler installed it logs the message as an unhandled exception and ends the process with
// exit code 0xFFFFFFFF.
#pragma once
#include <cstdint>

[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A handler receives the formatted message and must not return.
using FatalHandler = void (*)(const char* message);
void fatal_set_handler(FatalHandler handler);

// "Assertion %s %i: %s" with the module (the source file's name without folder and extension),
// the line and the expression.
[[noreturn]] void qk_assert_failed(const char* file, int line, const char* expression);

#define QK_ASSERT(expr) ((expr) ? (void)0 : qk_assert_failed(__FILE__, __LINE__, #expr))
// For the few checks whose module and line are part of a documented message.
#define QK_ASSERT_AT(module, line, expr) ((expr) ? (void)0 : qk_assert_failed(module, line, #expr))
