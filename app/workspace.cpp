// The workspace file's writer and reader, and its load and save for the shell.
#include "app/workspace.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/zone.h"
#include "expr/escape.h"
#include "settings/optfile.h"
#include "settings/settings.h"

namespace {
// Turns the bound lists into text records, one per line, and back, and moves that text to and from
// the program's file. Saving has ws_write build the text in memory before the file is opened.
// Loading clears the lists, reads the file whole, and lets ws_parse cut it into lines, parse_line
// decode each one and add_record pass the fields to the list callbacks. The two tables below are
// indexed by kind, so their order must follow WorkspaceKind. LoadWorkspace leaves the path of an
// oversized file in a shared buffer, which SaveWorkspace checks before writing.
constexpr const char* kKindNames[WS_KINDS] = {"comment", "break", "guard", "watch"};
constexpr int kFieldCounts[WS_KINDS] = {2, 1, 2, 1};
// Larger files are not read, and not written over either: what they hold is not ours to lose.
constexpr size_t MAXWORKSPACEFILE = 16u << 20;

const WorkspaceLists* bound = nullptr;  // the lists the shell bound
char unreadable[260] = "";              // a file too large to read, kept from being overwritten

bool is_word(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// Without the underscore a record name ends there: "watch_x;" reads as the record watch with the
// field _x.
bool is_name(uint8_t c) { return is_word(c) && c != '_'; }
// Appends the text without its NUL.
void append_text(BUFFER* out, const char* text) { buf_append(out, text, (uint32_t)strlen(text)); }
bool is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r'; }
uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? (uint8_t)(c + 32) : c; }

// The kind a record name names, compared without regard to case; -1 for none.
int kind_of(const char* name, size_t size) {
  for (int k = 0; k < WS_KINDS; k++) {
    // The table's names are lower case, so only the input is folded.
    const char* want = kKindNames[k];
    size_t n = strlen(want);
    // The name is a slice of the line with no NUL, so equal lengths keep the loop below inside it
    // and also turn away prefixes such as "wat".
    if (n != size) continue;
    size_t i = 0;
    while (i < n && lower((uint8_t)name[i]) == (uint8_t)want[i]) i++;
    if (i == n) return k;
  }
  return -1;
}

// One field from *cursor into `out` (NUL-terminated); none on success, else why not.
const char* read_field(const char** cursor, const char* end, BUFFER* out) {
  // Works on a copy of the cursor, which moves on only when the whole field was read.
  const char* p = *cursor;
  buf_set_length(out, 0);
  if (p < end && *p == '"') {
    p++;
    for (;;) {
      if (p >= end) return "a quoted field has no closing quote";
      char c = *p++;
      // Tested on the raw character, before any escape is decoded. A quote that belongs to the
      // text is written as an escape, so a plain one ends the field.
      if (c == '"') break;
      uint8_t byte = (uint8_t)c;
      // For an escape, esc_decode moves p past it and replaces the byte; other characters go
      // through as they are.
      if (c == '\\' && !esc_decode(&p, end, &byte)) return "a malformed escape";
      buf_append_byte(out, byte);
    }
  } else {
    const char* start = p;
    while (p < end && is_word((uint8_t)*p)) p++;
    // An empty value has to be written as "", so nothing at all here means a damaged record.
    if (p == start) return "an empty field";
    buf_append(out, start, (uint32_t)(p - start));
  }
  buf_append_byte(out, 0);
  *cursor = p;
  return nullptr;
}

// Reads one line (without its line feed) into `line`.
void parse_line(const char* p, const char* end, BUFFER* fields, WorkspaceLine* line) {
  while (p < end && is_blank((uint8_t)*p)) p++;
  const char* name = p;
  while (p < end && is_name((uint8_t)*p)) p++;
  if (p == name) {
    while (p < end && is_blank((uint8_t)*p)) p++;
    // A blank line is marked bad but carries no reason, and that is how ws_parse knows to pass it
    // over silently.
    line->reason = p == end ? nullptr : "no record name";
    line->kind = WS_Bad;
    return;
  }
  int kind = kind_of(name, (size_t)(p - name));
  if (kind < 0) {
    line->kind = WS_Bad;
    line->reason = "an unknown record";
    return;
  }
  int count = 0;
  for (;;) {
    while (p < end && is_blank((uint8_t)*p)) p++;
    // The third and later fields all land in the spare buffer, each overwriting the one before. In
    // "break a, b, c;" they go to buffers 0, 1 and 2 and count ends at 3, of which only a is kept.
    // Extra fields must still be well formed, or the line is refused.
    BUFFER* into = &fields[count < WS_MAXFIELDS ? count : WS_MAXFIELDS];
    if (const char* why = read_field(&p, end, into)) {
      line->kind = WS_Bad;
      line->reason = why;
      return;
    }
    count++;
    while (p < end && is_blank((uint8_t)*p)) p++;
    // A comma promises another field, so "watch a,;" fails as an empty field.
    if (p < end && *p == ',') {
      p++;
      continue;
    }
    break;
  }
  // A ';' inside quotes was already consumed by read_field, so this one closes the record. What
  // follows it on the line is not looked at.
  if (p >= end || *p != ';') {
    line->kind = WS_Bad;
    line->reason = "no closing ';'";
    return;
  }
  if (count < kFieldCounts[kind]) {
    line->kind = WS_Bad;
    line->reason = "too few fields";
    return;
  }
  // Fields beyond the kind's are passed over: a later writer may add some.
  line->kind = kind;
  // These pointers lead into buffers that the next line overwrites, so the callback must copy
  // whatever it keeps. Entries past the kind's field count are null.
  for (int i = 0; i < WS_MAXFIELDS; i++)
    line->fields[i] = i < kFieldCounts[kind] ? (const char*)buf_data(&fields[i]) : nullptr;
}

struct ReadContext {
  const WorkspaceLists* lists;
  const char* path;
};

void add_record(const WorkspaceLine& line, void* context) {
  const ReadContext* c = (const ReadContext*)context;
  const WorkspaceLists* l = c->lists;
  switch (line.kind) {
    case WS_Bad:
      log_warning("Workspace file '%s', line %i: %s; the line is skipped", c->path,
                  (int)line.number, line.reason);
      break;
    case WS_Comment:
      if (l->add_comment) l->add_comment(line.fields[0], line.fields[1]);
      break;
    case WS_Break:
      if (l->add_breakpoint) l->add_breakpoint(line.fields[0]);
      break;
    case WS_Guard:
      // An empty slot was written as two empty fields and fills nothing.
      if (!l->add_guard || !line.fields[0][0]) break;
      if (l->add_guard(line.fields[0], line.fields[1]) < 0)
        log_warning(
            "Workspace file '%s', line %i: every guard slot is in use; the guard is dropped",
            c->path, (int)line.number);
      break;
    case WS_Watch:
      if (l->add_watch) l->add_watch(line.fields[0]);
      break;
  }
}

// The whole file into `out`. 1 read, 0 missing or unreadable, -1 too large.
int read_file(const char* path, BUFFER* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  char chunk[4096];
  size_t n;
  int result = 1;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
    // Checked before appending, so the buffer never exceeds the limit; a file of exactly 16777216
    // bytes is still read.
    if (buf_length(out) + n > MAXWORKSPACEFILE) {
      result = -1;
      break;
    }
    buf_append(out, chunk, (uint32_t)n);
  }
  // fread returns 0 both at the end of the file and on an error. A file that failed halfway counts
  // as unreadable, so no part of it is loaded.
  if (result == 1 && ferror(f)) result = 0;
  fclose(f);
  return result;
}
}  // namespace

const char* ws_kind_name(int kind) { return kind >= 0 && kind < WS_KINDS ? kKindNames[kind] : ""; }
int ws_field_count(int kind) { return kind >= 0 && kind < WS_KINDS ? kFieldCounts[kind] : 0; }

void ws_append_field(BUFFER* out, const char* field) {
  if (!field) field = "";
  bool bare = field[0] != 0;
  // Both "eax" and "00401000" stay bare, while "eax+4" stops at the plus and is quoted. An empty
  // text starts out as not bare, because read_field refuses an empty bare field.
  for (const char* p = field; *p && bare; p++) bare = is_word((uint8_t)*p);
  if (bare) {
    append_text(out, field);
    return;
  }
  buf_append_byte(out, '"');
  char escaped[ESC_CHAR_MAX];
  for (const char* p = field; *p; p++) {
    int32_t n = esc_char((uint8_t)*p, escaped);
    buf_append(out, escaped, (uint32_t)n);
  }
  buf_append_byte(out, '"');
}

void ws_append_record(BUFFER* out, int kind, const char* const* fields) {
  append_text(out, ws_kind_name(kind));
  buf_append_byte(out, ' ');
  // The array must hold at least as many entries as the kind has fields; a null entry is written
  // as "".
  for (int i = 0; i < ws_field_count(kind); i++) {
    if (i) append_text(out, ", ");
    ws_append_field(out, fields[i]);
  }
  append_text(out, ";\n");
}

int32_t ws_parse(const char* text, size_t size, WorkspaceLineFn fn, void* context) {
  BUFFER fields[WS_MAXFIELDS + 1];  // the last takes the fields a record has beyond its kind's
  for (BUFFER& b : fields) buf_init(&b);
  int32_t records = 0;
  int32_t number = 0;
  const char* p = text;
  const char* end = text + size;
  while (p < end) {
    // The last line may lack its line feed; it then runs to the end of the text.
    const char* feed = (const char*)memchr(p, '\n', (size_t)(end - p));
    const char* stop = feed ? feed : end;
    // Blank and bad lines are numbered too, so the number in the log matches the line in the file.
    WorkspaceLine line = {WS_Bad, ++number, {nullptr, nullptr}, nullptr};
    parse_line(p, stop, fields, &line);
    // Counts what was parsed, even when the callback drops the record or its list is not bound.
    if (line.kind != WS_Bad) records++;
    if (line.kind != WS_Bad || line.reason) fn(line, context);
    p = feed ? feed + 1 : end;
  }
  for (BUFFER& b : fields) buf_free(&b);
  return records;
}

void SetWorkspaceLists(const WorkspaceLists* lists) { bound = lists; }
const WorkspaceLists* WorkspaceListsBound() { return bound; }

void ws_write(BUFFER* out, const WorkspaceLists* l) {
  if (l->next_comment) {
    const char* f[2];
    for (const void* c = l->next_comment(nullptr, &f[0], &f[1]); c;
         c = l->next_comment(c, &f[0], &f[1]))
      ws_append_record(out, WS_Comment, f);
  }
  if (l->next_breakpoint) {
    const char* f[1];
    for (const void* b = l->next_breakpoint(nullptr, &f[0]); b; b = l->next_breakpoint(b, &f[0]))
      ws_append_record(out, WS_Break, f);
  }
  if (l->get_guard) {
    char expression[WS_GUARD_TEXT], condition[WS_GUARD_TEXT];
    for (int slot = 0; slot < WS_GUARD_SLOTS; slot++) {
      // Emptied for each slot, so one that get_guard leaves alone is written as two empty fields
      // and not with the previous slot's texts.
      expression[0] = condition[0] = 0;
      l->get_guard(slot, expression, condition);
      const char* f[2] = {expression, condition};
      ws_append_record(out, WS_Guard, f);
    }
  }
  if (l->watch_count && l->watch_at) {
    for (int32_t i = 0, n = l->watch_count(); i < n; i++) {
      const char* f[1] = {l->watch_at(i)};
      ws_append_record(out, WS_Watch, f);
    }
  }
}

int32_t ws_read(const char* text, size_t size, const WorkspaceLists* lists, const char* path) {
  ReadContext c{lists, path ? path : ""};
  return ws_parse(text, size, add_record, &c);
}

bool WorkspacePath(const char* program_path, char* out, size_t size) {
  return opt_full_path(WorkspaceFilename, program_path ? program_path : "", out, size);
}

void ClearWorkspace() {
  if (bound && bound->clear) bound->clear();
}

bool LoadWorkspace(const char* program_path) {
  // Runs before anything can fail, so the previous program's entries are gone even when this load
  // returns false.
  ClearWorkspace();
  // Only the latest load counts: the mark left by an earlier oversized file is dropped here.
  unreadable[0] = 0;
  char path[260];
  if (!WorkspacePath(program_path, path, sizeof path)) {
    log_warning("The workspace file name '%s' is too long for '%s'", WorkspaceFilename,
                program_path);
    return false;
  }
  log_printf("Loading user info from '%s'\n", path);
  if (!bound) return false;
  BUFFER text;
  buf_init(&text);
  int got = read_file(path, &text);
  if (got < 0) {
    log_warning("Workspace file '%s' is larger than %u bytes; not read, and kept as it is", path,
                (unsigned)MAXWORKSPACEFILE);
    snprintf(unreadable, sizeof unreadable, "%s", path);
  } else if (got > 0) {
    ws_read((const char*)buf_data(&text), buf_length(&text), bound, path);
  }
  buf_free(&text);
  // True once the file was read, even if it was empty or some of its lines were skipped.
  return got > 0;
}

bool SaveWorkspace(const char* program_path) {
  char path[260];
  if (!WorkspacePath(program_path, path, sizeof path)) {
    log_warning("The workspace file name '%s' is too long for '%s'", WorkspaceFilename,
                program_path);
    return false;
  }
  log_printf("Saving user info into '%s'\n", path);
  if (!bound) return false;
  // Compares the full path, so saving to a different file is not held back.
  if (unreadable[0] && strcmp(unreadable, path) == 0) {
    log_warning("Workspace file '%s' was not read; it is not written over", path);
    return false;
  }
  BUFFER text;
  buf_init(&text);
  // Built before the file is opened, since opening with "wb" already empties the old one.
  ws_write(&text, bound);
  // Written as bytes: every record ends with a line feed on every system, so a file reads back
  // and saves again byte for byte.
  FILE* f = fopen(path, "wb");
  bool ok = f != nullptr;
  if (f) {
    ok = fwrite(buf_data(&text), 1, buf_length(&text), f) == buf_length(&text);
    // fclose stands first so that the file is closed even after a short write. Buffered bytes may
    // fail only at the close, so its result counts as well.
    ok = fclose(f) == 0 && ok;
  }
  buf_free(&text);
  if (!ok) {
    log_warning("Cannot write the workspace file '%s'", path);
    return false;
  }
  ClearWorkspace();
  return true;
}
