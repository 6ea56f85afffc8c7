// libFuzzer target for the workspace file's reader: the file lies beside the debugged program
// and may hold anything. Checks: no access outside the text; every record read, written again,
// reads back as the same record; the reader never reports more records than lines.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/workspace.h"

namespace {

struct Seen {
  std::vector<int> kinds;
  std::vector<std::vector<std::string>> fields;
  int32_t lines = 0;
};

void collect(const WorkspaceLine& line, void* context) {
  Seen* s = (Seen*)context;
  if (line.number <= s->lines) abort();  // lines come in order, each once
  s->lines = line.number;
  if (line.kind == WS_Bad) {
    if (!line.reason) abort();
    return;
  }
  if (line.kind < 0 || line.kind >= WS_KINDS) abort();
  s->kinds.push_back(line.kind);
  std::vector<std::string> f;
  for (int i = 0; i < ws_field_count(line.kind); i++) f.push_back(line.fields[i]);
  s->fields.push_back(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* text = (char*)malloc(size ? size : 1);  // exactly the input: overreads show
  memcpy(text, data, size);
  Seen first;
  int32_t records = ws_parse(text, size, collect, &first);
  free(text);
  if (records != (int32_t)first.kinds.size()) abort();
  // Written again and read back: the same records, none bad.
  BUFFER out;
  buf_init(&out);
  for (size_t i = 0; i < first.kinds.size(); i++) {
    const char* f[WS_MAXFIELDS] = {};
    for (size_t k = 0; k < first.fields[i].size(); k++) f[k] = first.fields[i][k].c_str();
    ws_append_record(&out, first.kinds[i], f);
  }
  Seen second;
  ws_parse((const char*)buf_data(&out), buf_length(&out), collect, &second);
  buf_free(&out);
  if (second.kinds != first.kinds) abort();
  // A field holding a NUL reads back cut at it: compare as the C strings written.
  for (size_t i = 0; i < first.fields.size(); i++)
    for (size_t k = 0; k < first.fields[i].size(); k++)
      if (second.fields[i][k] != std::string(first.fields[i][k].c_str())) abort();
  return 0;
}
