// The debugger's command line.
//
// The tokens: a double-quoted token runs to the next double quote (both dropped). A parameter
// name runs up to "-", "/", "=", ":", a double quote or white space. A value and a bare token
// run up to white space or a double quote, so a path keeps its drive colon and its dashes.
// The debugger's own name, first on the line, ends at white space as Windows quotes it.
#include "app/cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"

CommandLineState CmdLine;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool ends_name(char c) {
  return c == '-' || c == '/' || c == '=' || c == ':' || c == '"' || is_blank(c);
}
bool ends_value(char c) { return c == '"' || is_blank(c); }

void skip_blanks(const char** p) {
  while (is_blank(**p)) (*p)++;
}

// Reads one token at *p into out (at most size - 1 bytes and a NUL) and skips the white space
// after it. False when the token did not fit (out then holds its start).
bool read_token(const char** p, bool (*ends)(char), char* out, size_t size) {
  skip_blanks(p);
  const char* q = *p;
  size_t n = 0;
  bool fits = true;
  auto put = [&](char c) {
    if (n + 1 < size)
      out[n++] = c;
    else
      fits = false;
  };
  if (*q == '"') {
    for (q++; *q && *q != '"'; q++) put(*q);
    if (*q == '"') q++;
  } else {
    for (; *q && !ends(*q); q++) put(*q);
  }
  out[n] = 0;
  *p = q;
  skip_blanks(p);
  return fits;
}

// A value in C notation: decimal, 0x hexadecimal or 0 octal.
uint32_t c_number(const char* text) { return (uint32_t)strtoul(text, nullptr, 0); }

void apply_parameter(const char* name, const char* value, CommandLineState* out) {
  if (!strcmp(name, "pid")) {
    out->pid = c_number(value);
  } else if (!strcmp(name, "event")) {
    out->event = c_number(value);
  } else if (!strcmp(name, "file")) {
    strcpy(out->program_path, value);  // both hold 260 bytes
  } else if (!strcmp(name, "run")) {
    out->run = 1;
    strcpy(out->run_target, value);
  } else if (!strcmp(name, "maximize")) {
    out->maximize = 1;
  } else if (!strcmp(name, "quiet")) {
    out->quiet = 1;
  } else {
    log_warning("Unknown parameter name '%s'", name);
  }
}

}  // namespace

void ParseCommandLine(const char* text, CommandLineState* out) {
  *out = CommandLineState{};
  out->pid = NO_PROCESS;
  char line[MAXCMDLINE + 1];
  size_t len = strnlen(text, MAXCMDLINE);
  memcpy(line, text, len);
  line[len] = 0;
  log_printf("cmdline='%s'\n", line);
  // What lies past the bound is not looked at; a user must learn what that dropped.
  if (text[len]) {
    constexpr int kShown = 200;
    const char* lost = text + len;
    log_warning("The command line is longer than %d bytes; cut, losing '%.*s%s'", MAXCMDLINE,
                kShown, lost, strnlen(lost, kShown + 1) > kShown ? "..." : "");
  }

  const char* p = line;
  char token[260];
  read_token(&p, is_blank, token, sizeof token);  // the debugger's own name
  while (*p) {
    if (*p == '-' || *p == '/') {
      p++;
      char name[260], value[260] = "";
      read_token(&p, ends_name, name, sizeof name);
      log_printf("param name='%s'\n", name);
      bool fits = true;
      if (*p == ':' || *p == '=') {
        p++;
        fits = read_token(&p, ends_value, value, sizeof value);
        log_printf("param value='%s'\n", value);
      }
      if (!fits) {
        log_warning("The value of parameter '%s' is too long; ignored", name);
        // A program named that cannot be held is refused as any other load error is.
        if (!strcmp(name, "file")) {
          out->path_too_long = 1;
          snprintf(out->program_path, sizeof out->program_path, "%s", value);
        }
        continue;
      }
      apply_parameter(name, value, out);
    } else {
      const char* start = p;
      bool fits = read_token(&p, ends_value, token, sizeof token);
      if (p == start) {
        p++;  // nothing a token can start with
        continue;
      }
      if (!token[0]) continue;
      log_printf("default value='%s'\n", token);
      if (!fits) {
        log_warning("The program path is too long; ignored");
        out->path_too_long = 1;
        snprintf(out->program_path, sizeof out->program_path, "%s", token);
      } else {
        strcpy(out->program_path, token);
      }
      // The rest of the line is the program's, word for word, as debuggers take it.
      snprintf(out->program_arguments, sizeof out->program_arguments, "%s", p);
      if (*p) log_printf("program arguments='%s'\n", p);
      break;
    }
  }
}
