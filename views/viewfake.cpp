// The made-up program of the models' tests (see viewfake.h).
#include "views/viewfake.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/modules.h"
#include "views/viewtarget.h"

namespace {
// Answers the models' questions about a debugged program from a FakeProgram. FakeInstall keeps a
// pointer to the caller's object, builds module records from it and installs a table of the
// functions here, which models reach through the vt_ functions. All but find_module read the
// caller's object afresh, so changed regions or registers show at once, while changed modules need
// another FakeInstall. The functions rely on program being set while the table is installed.
FakeProgram* program = nullptr;
std::vector<std::unique_ptr<ModuleRecord>> records;  // ModuleRecord is not copyable
std::vector<std::vector<SectionEntry>> sections;

// The region whose base is at or below the address (it may end below it).
const FakeRegion* containing(uint32_t a) {
  const FakeRegion* found = nullptr;
  for (const FakeRegion& r : program->regions)
    if (r.base <= a) found = &r;
  return found;
}

// Checks the whole range region by region before copying, so a failed read writes nothing. With
// two regions meeting at 0x2000, a read of 0x20 bytes from 0x1FF0 needs both to be readable.
uint32_t read(uint32_t address, uint32_t size, void* out) {
  program->reads++;
  // 64 bits wide, so a range that runs past 4 GB does not wrap but fails in the check below.
  uint64_t end = (uint64_t)address + size;
  for (uint64_t a = address; a < end;) {
    const FakeRegion* r = containing((uint32_t)a);
    if (!r || !r->readable || a >= (uint64_t)r->base + r->size) return 0;
    a = (uint64_t)r->base + r->size;
  }
  for (uint64_t a = address; a < end; a++) {
    const FakeRegion* r = containing((uint32_t)a);
    uint32_t off = (uint32_t)a - r->base;
    ((uint8_t*)out)[a - address] = off < r->bytes.size() ? r->bytes[off] : 0;
  }
  program->bytes_read += size;
  return size;
}

// The region list as the engine keeps it: the gaps between regions are free regions too.
std::vector<uint32_t> bases() {
  // Regions at 0x1000 and 0x3000, each 0x1000 long, give 0, 0x1000, 0x2000, 0x3000 and 0x4000.
  // This needs the regions in ascending order.
  std::vector<uint32_t> b;
  uint64_t next = 0;
  for (const FakeRegion& r : program->regions) {
    if (r.base > next) b.push_back((uint32_t)next);
    b.push_back(r.base);
    next = (uint64_t)r.base + r.size;
  }
  if (next < 0x100000000ull) b.push_back((uint32_t)next);
  return b;
}

uint32_t region_start(uint32_t a) {
  uint32_t s = 0;
  for (uint32_t b : bases())
    if (b <= a) s = b;
  return s;
}
uint32_t next_region_start(uint32_t a) {
  for (uint32_t b : bases())
    if (b > a) return b;
  return 0;
}
uint32_t previous_region_start(uint32_t a) {
  uint32_t s = 0;
  for (uint32_t b : bases())
    if (b < a) s = b;
  return s;
}
// The list starts at 0, so a region above 0 always has one before it.
uint32_t step_back(uint32_t a) {
  // Goes to the region's start first, because previous_region_start of an address inside a region
  // is that region's own start.
  uint32_t start = region_start(a);
  return start > 0 ? previous_region_start(start) : a;
}
uint32_t step_forward(uint32_t a) {
  uint32_t n = next_region_start(a);
  return n ? n : a;
}
bool executable(uint32_t a) {
  const FakeRegion* r = containing(a);
  return r && a < (uint64_t)r->base + r->size && r->executable;
}

const ModuleRecord* find_module(uint32_t a) {
  for (const auto& m : records)
    if (a >= m->base && a < m->end) return m.get();
  return nullptr;
}

// The handle is a pointer into the breakpoint vector, so the vector must not change during a walk.
const void* next_breakpoint(const void* previous, uint32_t* address) {
  const uint32_t* first = program->breakpoints.data();
  const uint32_t* p = previous ? (const uint32_t*)previous + 1 : first;
  if (p >= first + program->breakpoints.size()) return nullptr;
  *address = *p;
  return p;
}

uint32_t address_of(const char* text) {
  for (auto& [name, address] : program->names)
    if (name == text) return address;
  char* end = nullptr;
  // Base 0 accepts decimal, 0x and octal forms, and the number must use up the whole text: 0x20
  // gives 32, 0x20z gives 0.
  unsigned long v = std::strtoul(text, &end, 0);
  return end && *end == 0 && end != text ? (uint32_t)v : 0;
}

bool symbol_text(uint32_t, uint32_t address, bool, char* out) {
  for (auto& [name, a] : program->names)
    if (a == address) {
      std::snprintf(out, 260, "%s", name.c_str());
      return true;
    }
  return false;
}

bool registers(RegisterSnapshot* out) {
  *out = program->registers;
  return program->run_state != 0;
}
int run_state() { return program->run_state; }

// The title is recorded even when no answer is left. An empty answer is used up and cancels,
// leaving value untouched.
bool ask(int title, char* value, char*) {
  program->asked.push_back(title);
  if (program->answers.empty()) return false;
  std::string answer = program->answers.front();
  program->answers.erase(program->answers.begin());
  if (answer.empty()) return false;
  std::snprintf(value, 260, "%s", answer.c_str());
  return true;
}
}  // namespace

void FakeInstall(FakeProgram* p) {
  program = p;
  records.clear();
  sections.clear();
  sections.reserve(p->modules.size());
  for (const FakeModule& m : p->modules) {
    std::vector<SectionEntry> s;
    for (const FakeSection& f : m.sections) {
      SectionEntry e = {};
      std::snprintf(e.name, sizeof e.name, "%s", f.name.c_str());
      e.address = f.address, e.size = f.size, e.characteristics = f.characteristics;
      s.push_back(e);
    }
    sections.push_back(std::move(s));
  }
  // Runs after all sections are stored, as the records keep bare pointers into them and into the
  // caller's module names.
  for (size_t i = 0; i < p->modules.size(); i++) {
    auto r = std::make_unique<ModuleRecord>();
    r->base = p->modules[i].base;
    r->end = p->modules[i].end;
    r->name = const_cast<char*>(p->modules[i].name.c_str());
    r->section_count = (uint32_t)sections[i].size();
    r->sections = sections[i].data();
    records.push_back(std::move(r));
  }
  // Positional, so the order must follow ViewTarget's members. The null decode makes vt_decode use
  // the real decoder.
  const ViewTarget t = {
      read,         nullptr,           symbol_text,           registers,  run_state,
      region_start, next_region_start, previous_region_start, step_back,  step_forward,
      executable,   find_module,       next_breakpoint,       address_of, ask};
  view_install_target(&t);
}

void FakeUninstall() {
  view_install_target(nullptr);
  program = nullptr;
  records.clear();
  sections.clear();
}
