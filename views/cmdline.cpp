// The command-line panel's model.
#include "views/cmdline.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "plugins/commands.h"

namespace {
ShellRunner shell_runner = nullptr;                // none: shell commands are not run
char history[CMDLINE_HISTORY][CMDLINE_TEXT_SIZE];  // newest first
int32_t history_count = 0;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Moves the text to the front, so no text is listed twice. With a, b, c stored, c is found at 2,
// two rows shift down and the list reads c, a, b. The text must not point into the history, whose
// rows move before it is copied.
void remember(const char* text) {
  int32_t at = 0;
  while (at < history_count && strcmp(history[at], text) != 0) at++;
  if (at == history_count && history_count < CMDLINE_HISTORY) history_count++;
  if (at == CMDLINE_HISTORY) at = CMDLINE_HISTORY - 1;  // the oldest goes
  memmove(history[1], history[0], sizeof history[0] * (size_t)at);
  snprintf(history[0], sizeof history[0], "%s", text);
}
}  // namespace

void Cmdline_SetShellRunner(ShellRunner runner) { shell_runner = runner; }

void CmdlineInit() { history_count = 0; }
void CmdlineDone() { history_count = 0; }

// The first word must equal a registered name in length and case. *parameters points into `text`,
// so it lasts no longer than that buffer.
int Cmdline_Classify(const char* text, char* name, const char** parameters) {
  name[0] = 0;
  *parameters = "";
  if (!text || !text[0]) return CMDLINE_None;
  size_t n = 0;
  while (text[n] && !is_blank(text[n])) n++;
  // A name only: a text that starts with white space is a shell command, never the unnamed
  // commands of titles without brackets.
  if (n && n < (size_t)CMDLINE_TEXT_SIZE) {
    for (int32_t i = 0; i < CommandCount(); i++) {
      if (strlen(CommandAt(i)->name) != n || strncmp(CommandAt(i)->name, text, n) != 0) continue;
      memcpy(name, text, n);
      name[n] = 0;
      const char* p = text + n;
      while (is_blank(*p)) p++;
      *parameters = p;
      return CMDLINE_Plugin;
    }
  }
  return CMDLINE_Shell;
}

int Cmdline_Execute(const char* text) {
  char line[CMDLINE_TEXT_SIZE];
  // This copy also lets a caller pass a pointer from Cmdline_HistoryAt, since the rows shift in
  // remember.
  snprintf(line, sizeof line, "%s", text ? text : "");
  char name[CMDLINE_TEXT_SIZE];
  const char* parameters;
  int kind = Cmdline_Classify(line, name, &parameters);
  bool ran = false;
  if (kind == CMDLINE_Plugin) ran = RunCommand(name, parameters);
  if (kind == CMDLINE_Shell) ran = shell_runner && shell_runner(line);
  // A text that failed to run is kept too, so it can be corrected and tried again.
  if (kind != CMDLINE_None) remember(line);
  return ran ? kind : CMDLINE_None;
}

int32_t Cmdline_HistoryCount() { return history_count; }
// The pointer stays put, but the next Cmdline_Execute may change the text behind it.
const char* Cmdline_HistoryAt(int32_t index) {
  return index >= 0 && index < history_count ? history[index] : nullptr;
}
