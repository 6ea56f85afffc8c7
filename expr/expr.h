// The expression parser: one small C-like language for every address and value the user
// types (watches, inspectors, go-to, breakpoint and guard addresses, guard conditions, memory
// search patterns) and for the type texts of QK_GetType.
//
// It evaluates while it parses: each term is resolved against the debugged program at once
// (registers of the current thread, symbols, memory through the installed ExprTarget), and the
// result is one typed value (exprval.h). Evaluations must not be nested: the tokenizer and the
// parser keep their state in this module.
#pragma once
#include <cstdint>

#include "expr/exprval.h"
#include "expr/type.h"

constexpr int32_t EXPR_TOKEN_MAX = 255;  // longest token text (names, module texts)
constexpr int32_t EXPR_ERROR_MAX = 255;  // longest error text

// Evaluates the text into `value`; false on failure, with the message in expr_error (a none
// text, or one that starts with no term, fails without a message).
bool expr_evaluate(ExprValue* value, const char* text);
// The message of the last failure, or none when the last evaluation succeeded.
const char* expr_error();
// The shape of the last expression, for the code panel: 7 for a register in brackets, 4 for
// other expressions that begin with a memory reference, 3 for a register alone, 1 for a
// number alone.
int32_t expr_shape();
// A type name with "*" and "[]" suffixes, as QK_GetType reads it; none on any error. Types made
// have owner none.
HTYPE expr_type_spec(const char* text);

// ---- for the value module -----------------------------------------------------------------

// Sets the error text unless one is set already (the first error stands).
void expr_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void expr_clear_error();
// The address symbols and dwords are shown from: the current EIP.
uint32_t expr_context();
