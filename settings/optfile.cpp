// The options file's format: entries with continuation lines, foreign lines kept as they stand,
// and the mask that names the file relative to the debugged program.
#include "settings/optfile.h"

#include <cstring>

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// End of the physical line that starts at p: the next line feed or the end of the text.
const char* line_end(const char* p, const char* end) {
  const char* lf = (const char*)memchr(p, '\n', (size_t)(end - p));
  return lf ? lf : end;
}

bool is_continuation(const char* p, const char* end) {
  return end - p >= 2 && p[0] == '\t' && p[1] == '\\';
}

// The part of a physical line that counts: up to its first carriage return.
const char* cut_at_cr(const char* p, const char* end) {
  const char* cr = (const char*)memchr(p, '\r', (size_t)(end - p));
  return cr ? cr : end;
}

}  // namespace

void opt_scan(const char* text, size_t size, OptEntryFn fn, void* context) {
  const char* end = text + size;
  const char* p = text;
  while (p < end) {
    OptEntry e{p, 0, nullptr, 0};
    const char* stop = line_end(p, end);
    // Further lines of the same value follow directly.
    while (stop < end && is_continuation(stop + 1, end)) stop = line_end(stop + 1, end);
    e.size = (size_t)(stop - p);
    const char* first = cut_at_cr(p, line_end(p, end));
    const char* q = p;
    while (q < first && is_name_char(*q)) q++;
    if (q > p && q < first && (*q == '=' || *q == ':')) {
      e.name = p;
      e.name_size = (size_t)(q - p);
    }
    fn(e, context);
    p = stop < end ? stop + 1 : end;
  }
}

size_t opt_value(const OptEntry& entry, char* out, size_t out_size) {
  size_t n = 0;
  auto put = [&](const char* from, const char* to) {
    for (; from < to; from++, n++)
      if (out_size && n + 1 < out_size) out[n] = *from;
  };
  if (out_size) out[0] = 0;
  if (!entry.name) return 0;
  const char* end = entry.text + entry.size;
  const char* p = entry.name + entry.name_size + 1;  // past "=" or ":"
  const char* stop = line_end(p, end);
  put(p, cut_at_cr(p, stop));
  while (stop < end) {
    p = stop + 1 + 2;  // past the line feed, the tab and the backslash
    stop = line_end(p, end);
    const char lf = '\n';
    put(&lf, &lf + 1);
    put(p, cut_at_cr(p, stop));
  }
  if (out_size) out[n + 1 < out_size ? n : out_size - 1] = 0;
  return n;
}

void opt_append_entry(BUFFER* out, const char* name, const char* value) {
  buf_append(out, name, (uint32_t)strlen(name));
  buf_append_byte(out, '=');
  for (const char* p = value; *p; p++) {
    buf_append_byte(out, (uint8_t)*p);
    if (*p == '\n') buf_append(out, "\t\\", 2);
  }
  buf_append_byte(out, '\n');
}

void opt_append_raw(BUFFER* out, const OptEntry& entry) {
  buf_append(out, entry.text, (uint32_t)entry.size);
  buf_append_byte(out, '\n');
}

bool opt_full_path(const char* mask, const char* program_path, char* out, size_t size) {
  if (!size) return false;
  // The program's folder (with its last separator) and its file name without the extension.
  const char* name = program_path;
  for (const char* p = program_path; *p; p++)
    if (*p == '\\' || *p == '/') name = p + 1;
  const char* dot = strrchr(name, '.');
  size_t name_len = dot ? (size_t)(dot - name) : strlen(name);
  size_t folder_len = (size_t)(name - program_path);
  bool absolute = mask[0] == '\\' || mask[0] == '/' ||
                  (((mask[0] | 0x20) >= 'a' && (mask[0] | 0x20) <= 'z') && mask[1] == ':' &&
                   (mask[2] == '\\' || mask[2] == '/'));
  size_t n = 0;
  auto put = [&](const char* from, size_t count) {
    if (n + count >= size) return false;
    memcpy(out + n, from, count);
    n += count;
    return true;
  };
  bool ok = absolute || put(program_path, folder_len);
  for (const char* p = mask; ok && *p; p++) ok = *p == '*' ? put(name, name_len) : put(p, 1);
  out[ok ? n : 0] = 0;
  return ok;
}
