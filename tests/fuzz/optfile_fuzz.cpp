// libFuzzer target for the options file's format: the file lies beside the debugged program and
// may hold anything. Checks: no access outside the text or the value buffers; the entries put
// back as they stood give the file again (so rewriting loses none of the user's lines); a value
// written as an entry reads back as the same value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/optfile.h"

namespace {

struct Check {
  BUFFER* rebuilt;  // every entry put back as it stood
};

// A value written as an entry scans as one entry of that name and value.

void check_roundtrip(const std::string& name, const std::string& value) {
  BUFFER b;
  buf_init(&b);
  opt_append_entry(&b, name.c_str(), value.c_str());
  int entries = 0;
  struct Ctx {
    const std::string* name;
    const std::string* value;
    int* entries;
  } ctx{&name, &value, &entries};
  opt_scan((const char*)buf_data(&b), buf_length(&b),
           [](const OptEntry& e, void* c) {
             Ctx* x = (Ctx*)c;
             (*x->entries)++;
             if (!e.name || std::string(e.name, e.name_size) != *x->name) abort();
             std::string v(x->value->size() + 1, '\0');
             size_t n = opt_value(e, v.data(), v.size());
             if (n != x->value->size() || v.compare(0, n, *x->value) != 0) abort();
           },
           &ctx);
  if (entries != 1) abort();
  buf_free(&b);
}

void visit(const OptEntry& e, void* context) {
  Check* c = (Check*)context;
  opt_append_raw(c->rebuilt, e);
  if (!e.name) return;
  char small[8];
  size_t whole = opt_value(e, small, sizeof small);
  if (!memchr(small, 0, sizeof small)) abort();
  std::string value(whole + 1, '\0');
  if (opt_value(e, value.data(), value.size()) != whole) abort();
  value.resize(whole);
  if (value.find('\r') != std::string::npos) abort();
  // The writer takes a C string: the value up to its first NUL.
  check_roundtrip(std::string(e.name, e.name_size), value.substr(0, value.find('\0')));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* text = (char*)malloc(size ? size : 1);  // exactly the input: overreads show
  memcpy(text, data, size);
  BUFFER rebuilt;
  buf_init(&rebuilt);
  Check c{&rebuilt};
  opt_scan(text, size, visit, &c);
  std::string expect(text, size);
  if (!expect.empty() && expect.back() != '\n') expect += '\n';
  if (std::string((const char*)buf_data(&rebuilt), buf_length(&rebuilt)) != expect) abort();
  buf_free(&rebuilt);
  free(text);
  // The same bytes as a file-name mask, into a path buffer that most of them overflow.
  char path[64];
  std::string mask((const char*)data, size < 300 ? size : 300);
  mask = mask.substr(0, mask.find('\0'));
  opt_full_path(mask.c_str(), "C:\\work\\app.exe", path, sizeof path);
  if (!memchr(path, 0, sizeof path)) abort();
  return 0;
}
