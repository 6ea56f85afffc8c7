// qkmap: writes the symbol map the crash reporter reads (qk.map beside qk.exe) from what the
// build already has: the linker's map (which input object each piece of code came from) and
// nm's symbol list of the linked image (every routine, static ones included).
//
//   qkmap --exe qk.exe --nm i686-w64-mingw32-nm --linkmap qk.lnkmap --out qk.map [--own PREFIX]
//
// Only the project's own code goes in: routines of objects given to the linker by relative
// path (CMake's way for the project's own objects and libraries) or under an --own prefix.
// The runtime libraries (libstdc++, mingw, the import libraries) come by absolute path and
// stay out, so the map's limits hold as the program grows; only the start of each run of their
// code gets one name, the library's ("libmingw32"), so that a return address into the runtime
// is not taken for the own routine before it. C++ names are shortened to the bare routine name.
// When even the own routines exceed the limits, the smallest ones are dropped and named on stderr.
//
// Output format: the publics header, one blank line, then " SSSS:OOOOOOOO  _name" per routine in
// address order (section numbered from 1, offset within it; the leading underscore is the C
// decoration the reader removes).
#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {
constexpr size_t kMaxSymbols = 3000;  // the reader's symbols per map
constexpr size_t kMaxNames = 50000;   // the reader's bytes of names per map (each with its zero)
constexpr size_t kMaxName = 200;  // a name longer than this is cut: the reader takes 260-byte lines
constexpr char kHeader[] =
    "  Address         Publics by Value              Rva+Base     Lib:Object";

struct Section {
  uint32_t va, size;
};
struct Range {
  uint32_t start, end;
  bool own;             // from the project's own objects
  std::string library;  // the library or object it came from, for the foreign ones
};
struct Symbol {
  uint32_t address;
  std::string name;
  bool marker;  // the start of a run of runtime code, named after its library
};

[[noreturn]] void fail(const std::string& why) {
  fprintf(stderr, "qkmap: %s\n", why.c_str());
  exit(1);
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) fail("truncated image");
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  if (at + 2 > b.size()) fail("truncated image");
  return (uint16_t)(b[at] | b[at + 1] << 8);
}

// The image base and the section table of a PE32 file.
void read_image(const std::string& path, uint32_t* base, std::vector<Section>* sections) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') fail(path + " is not an executable");
  size_t pe = le32(b, 0x3C);
  if (le32(b, pe) != 0x00004550) fail(path + " has no PE header");
  size_t count = le16(b, pe + 6);
  size_t optional = le16(b, pe + 20);
  size_t opt = pe + 24;
  if (le16(b, opt) != 0x10B) fail(path + " is not a 32-bit image");
  *base = le32(b, opt + 28);
  size_t table = opt + optional;
  for (size_t i = 0; i < count; i++) {
    size_t s = table + i * 40;
    uint32_t vsize = le32(b, s + 8), va = le32(b, s + 12), raw = le32(b, s + 16);
    sections->push_back({va, std::max(vsize, raw)});
  }
}

bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// "dir/libstdc++.a(member.o)" -> "libstdc++", "dir/crt2.o" -> "crt2".
std::string library_name(const std::string& object) {
  std::string s = object.substr(0, object.find('('));
  size_t slash = s.find_last_of("/\\");
  if (slash != std::string::npos) s = s.substr(slash + 1);
  size_t dot = s.rfind('.');
  if (dot != std::string::npos && dot > 0) s.erase(dot);
  for (char& c : s)
    if (c == ' ') c = '_';
  return s;
}

// The code ranges of every input object, from the linker's map, in address order.
std::vector<Range> code_ranges(const std::string& path, const std::vector<std::string>& own) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path);
  std::vector<Range> out;
  std::string line, pending;  // pending: an input section whose name filled its line
  bool started = false;
  while (std::getline(in, line)) {
    if (!started) {
      started = starts_with(line, "Linker script and memory map");
      continue;
    }
    std::istringstream ss(line);
    std::string name, addr, size, object;
    if (starts_with(line, " .")) {
      ss >> name >> addr >> size;
      if (addr.empty()) {
        pending = name;
        continue;
      }
    } else if (!pending.empty() && starts_with(line, "                0x")) {
      name = pending;
      ss >> addr >> size;
    } else {
      pending.clear();
      continue;
    }
    pending.clear();
    std::getline(ss >> std::ws, object);
    if (!starts_with(name, ".text") || !starts_with(addr, "0x") || object.empty()) continue;
    bool mine = object[0] != '/';
    for (const std::string& p : own) mine = mine || starts_with(object, p.c_str());
    uint32_t a = (uint32_t)strtoul(addr.c_str(), nullptr, 16);
    uint32_t n = (uint32_t)strtoul(size.c_str(), nullptr, 16);
    if (n && a) out.push_back({a, a + n, mine, library_name(object)});
  }
  if (!started) fail(path + " is not a linker map");
  std::sort(out.begin(), out.end(),
            [](const Range& x, const Range& y) { return x.start < y.start; });
  return out;
}

bool in_own_code(const std::vector<Range>& r, uint32_t a) {
  auto it = std::upper_bound(r.begin(), r.end(), a,
                             [](uint32_t v, const Range& x) { return v < x.start; });
  return it != r.begin() && a < (it - 1)->end && (it - 1)->own;
}

// One name at the start of each run of runtime code of one library, so that an address in it
// is not taken for the own routine before it.
std::vector<Symbol> runtime_markers(const std::vector<Range>& ranges) {
  std::vector<Symbol> out;
  const std::string* last = nullptr;  // library of the run we are in, none inside own code
  for (const Range& r : ranges) {
    if (r.own) {
      last = nullptr;
      continue;
    }
    if (!last || *last != r.library) out.push_back({r.start, r.library, true});
    last = &r.library;
  }
  return out;
}

// The bare routine name of a demangled C++ name: no parameters, template arguments, return
// type, scopes or clone suffixes, and never a blank (the reader's names end at one).
std::string bare_name(std::string s) {
  size_t p;
  while (!s.empty() && s.back() == ']' && (p = s.rfind(" [clone ")) != std::string::npos)
    s.erase(p);
  for (bool again = true; again;) {
    again = false;
    for (const char* q : {" const", " volatile", " &&", " &"}) {
      size_t n = strlen(q);
      if (s.size() > n && s.compare(s.size() - n, n, q) == 0) {
        s.erase(s.size() - n);
        again = true;
      }
    }
  }
  // Matching opener of the bracket that ends s, or npos.
  auto opener = [&](char open, char close) -> size_t {
    int depth = 0;
    for (size_t i = s.size(); i-- > 0;) {
      if (s[i] == close) depth++;
      if (s[i] == open && --depth == 0) return i;
    }
    return std::string::npos;
  };
  if (!s.empty() && s.back() == ')' && (p = opener('(', ')')) != std::string::npos && p > 0)
    s.erase(p);
  if (!s.empty() && s.back() == '>' && s.find("operator") == std::string::npos &&
      (p = opener('<', '>')) != std::string::npos && p > 0)
    s.erase(p);
  int depth = 0;
  size_t start = 0;
  for (size_t i = s.size(); i-- > 0;) {
    char c = s[i];
    if (c == ')' || c == '>' || c == '}' || c == ']') depth++;
    if (c == '(' || c == '<' || c == '{' || c == '[') depth--;
    if (depth == 0 && (c == ' ' || (c == ':' && i > 0 && s[i - 1] == ':'))) {
      start = i + 1;
      break;
    }
  }
  s = s.substr(start);
  for (char& c : s)
    if (c == ' ' || c == '\t') c = '_';
  if (s.size() > kMaxName) s.resize(kMaxName);
  return s;
}

// nm's name of the image (with the target's underscore prefix) as the name the map keeps.
std::string map_name(const std::string& raw) {
  std::string s = raw[0] == '_' ? raw.substr(1) : raw;
  // The stdcall argument size ("WinMain@16", and a WINAPI C++ routine's mangled name).
  size_t at = s.find('@');
  if (at != std::string::npos && at > 0) s.erase(at);
  if (starts_with(s, "_Z")) {
    int status = 0;
    char* d = abi::__cxa_demangle(s.c_str(), nullptr, nullptr, &status);
    if (status == 0 && d) {
      std::string out = bare_name(d);
      free(d);
      if (!out.empty()) return out;
    }
    free(d);
  }
  return bare_name(s);
}

std::vector<Symbol> own_symbols(const std::string& nm, const std::string& exe,
                                const std::vector<Range>& ranges) {
  std::string cmd = "'" + nm + "' '" + exe + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) fail("cannot run " + nm);
  std::vector<Symbol> out;
  char line[8192];
  while (fgets(line, sizeof line, p)) {
    char type;
    char addr[32], name[4096];
    if (sscanf(line, "%31s %c %4095s", addr, &type, name) != 3) continue;
    if (type != 't' && type != 'T') continue;
    if (name[0] == '.') continue;  // section symbols
    uint32_t a = (uint32_t)strtoul(addr, nullptr, 16);
    if (!in_own_code(ranges, a)) continue;
    std::string n = map_name(name);
    if (!n.empty()) out.push_back({a, n, false});
  }
  if (pclose(p) != 0) fail(nm + " failed on " + exe);
  for (const Symbol& m : runtime_markers(ranges)) out.push_back(m);
  std::stable_sort(out.begin(), out.end(),
                   [](const Symbol& x, const Symbol& y) { return x.address < y.address; });
  // One name per address (constructor variants, aliases): an own routine's, the shortest.
  std::vector<Symbol> unique;
  for (const Symbol& s : out) {
    if (!unique.empty() && unique.back().address == s.address) {
      Symbol& u = unique.back();
      if ((u.marker && !s.marker) || (u.marker == s.marker && s.name.size() < u.name.size())) u = s;
      continue;
    }
    unique.push_back(s);
  }
  return unique;
}

size_t name_bytes(const std::vector<Symbol>& v) {
  size_t n = 0;
  for (const Symbol& s : v) n += s.name.size() + 1;
  return n;
}

// Drops the runtime markers, then the smallest own routines, until the map fits the reader's
// limits; says which.
void fit_limits(std::vector<Symbol>* v, const std::vector<Range>& ranges) {
  if (v->size() <= kMaxSymbols && name_bytes(*v) <= kMaxNames) return;
  struct Sized {
    size_t index;
    uint32_t size;
  };
  std::vector<Sized> order;
  for (size_t i = 0; i < v->size(); i++) {
    uint32_t end = i + 1 < v->size() ? (*v)[i + 1].address : ranges.back().end;
    order.push_back({i, end - (*v)[i].address});
  }
  std::stable_sort(order.begin(), order.end(), [&](const Sized& x, const Sized& y) {
    bool mx = (*v)[x.index].marker, my = (*v)[y.index].marker;
    return mx != my ? mx : x.size < y.size;
  });
  std::vector<bool> drop(v->size());
  size_t count = v->size(), bytes = name_bytes(*v), dropped = 0;
  for (const Sized& s : order) {
    if (count <= kMaxSymbols && bytes <= kMaxNames) break;
    drop[s.index] = true;
    count--;
    bytes -= (*v)[s.index].name.size() + 1;
    dropped++;
  }
  fprintf(stderr,
          "qkmap: warning: %zu names exceed the map's limits (%zu symbols, %zu bytes"
          " of names); dropped %zu (runtime markers first, then the smallest routines):\n",
          v->size(), kMaxSymbols, kMaxNames, dropped);
  std::vector<Symbol> kept;
  for (size_t i = 0; i < v->size(); i++) {
    if (drop[i])
      fprintf(stderr, "qkmap:   %08X %s\n", (*v)[i].address, (*v)[i].name.c_str());
    else
      kept.push_back((*v)[i]);
  }
  *v = kept;
}
}  // namespace

int main(int argc, char** argv) {
  std::string exe, nm = "nm", linkmap, out;
  std::vector<std::string> own;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--exe")
      exe = v;
    else if (k == "--nm")
      nm = v;
    else if (k == "--linkmap")
      linkmap = v;
    else if (k == "--out")
      out = v;
    else if (k == "--own")
      own.push_back(v);
    else
      fail("unknown option " + k);
  }
  if (exe.empty() || linkmap.empty() || out.empty())
    fail("usage: qkmap --exe IMAGE --linkmap LINKER.map --out OUT.map [--nm NM] [--own PREFIX]");
  uint32_t base = 0;
  std::vector<Section> sections;
  read_image(exe, &base, &sections);
  std::vector<Range> ranges = code_ranges(linkmap, own);
  if (std::none_of(ranges.begin(), ranges.end(), [](const Range& r) { return r.own; }))
    fail("no code of the project's own objects in " + linkmap);
  std::vector<Symbol> symbols = own_symbols(nm, exe, ranges);
  fit_limits(&symbols, ranges);

  std::string text = std::string(kHeader) + "\n\n";
  char line[512];
  for (const Symbol& s : symbols) {
    uint32_t rva = s.address - base;
    size_t k = 0;
    while (k < sections.size() &&
           !(rva >= sections[k].va && rva < sections[k].va + sections[k].size))
      k++;
    if (k == sections.size()) continue;
    snprintf(line, sizeof line, " %04zX:%08X  _%s\n", k + 1, rva - sections[k].va, s.name.c_str());
    text += line;
  }
  std::string tmp = out + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0)
    fail("cannot write " + out);
  if (rename(tmp.c_str(), out.c_str()) != 0) fail("cannot write " + out);
  return 0;
}
