// The DWARF reader against objdump over the same files, in one run: every unit's entries, its
// line program, its functions and frames (what the plug-in reads) against
// `objdump --dwarf=info,decodedline` writing to /dev/null. Goal: the reader at least 2x faster
// over a large program (qk.exe of the Win32 build, C++ with thousands of functions).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "goal.h"
#include "plugins/dwarf/dwarf.h"
#include "plugins/dwarf/dwmodel.h"
#include "plugins/dwarf/dwsect.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Tally {
  const DwImage* image;
  DwCallbacks cb;
  uint64_t rows, functions, vars;
};

bool Unit(void* context, const DwUnit* u) {
  Tally* t = static_cast<Tally*>(context);
  DwLines lines;
  dw_read_lines(t->image, u, &lines, &t->cb);
  std::vector<std::string> files;
  dw_unit_files(u, &lines, &files);
  std::vector<DwRow> rows;
  dw_lookup_rows(&lines, 0, ~0ull, &rows);
  DwModel model{};
  dw_unit_model(t->image, u, 0, ~0ull, &model, &t->cb);
  t->rows += rows.size();
  t->functions += model.functions.size();
  t->vars += model.kept;
  return true;
}

// Seconds for one read of the whole file's DWARF; 0 when it has none.
double ReadOnce(const std::vector<uint8_t>& file, Tally* tally) {
  const double start = Now();
  DwImage image;
  if (!dw_locate(file.data(), static_cast<uint32_t>(file.size()), &image)) return 0;
  *tally = Tally{&image, {}, 0, 0, 0};
  tally->cb = {Unit, nullptr, tally};
  const DwReadStats stats = dw_read_units(&image, &tally->cb);
  return stats.units ? Now() - start : 0;
}

}  // namespace

int main() {
  const std::string programs[] = {QK_WIN32_QK, std::string(QK_FIXTURES) + "/dwarfbig.exe"};
  int status = 0;
  for (const std::string& path : programs) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (file.empty()) {
      std::printf("FAILED: %s: not there, not measured\n", path.c_str());
      status = 1;
      continue;
    }
    std::vector<double> ours, peer;
    Tally tally{};
    for (int i = 0; i < 5; i++) ours.push_back(ReadOnce(file, &tally));
    const std::string command =
        "i686-w64-mingw32-objdump --dwarf=info,decodedline '" + path + "' > /dev/null 2>&1";
    for (int i = 0; i < 3; i++) {
      const double start = Now();
      if (std::system(command.c_str()) != 0) {
        peer.push_back(0);
        break;
      }
      peer.push_back(Now() - start);
    }
    const double o = Median(ours), p = Median(peer);
    if (o <= 0 || p <= 0) {
      std::printf("FAILED: %s: failed to measure (reader %.3f s, objdump %.3f s)\n", path.c_str(),
                  o, p);
      status = 1;
      continue;
    }
    std::printf(
        "%s (%zu KB): reader %.1f ms (%llu rows, %llu functions, %llu frame variables), "
        "objdump --dwarf=info,decodedline %.1f ms: %.1fx faster (goal 2x: %s)\n",
        path.c_str(), file.size() / 1024, o * 1000, (unsigned long long)tally.rows,
        (unsigned long long)tally.functions, (unsigned long long)tally.vars, p * 1000, p / o,
        p / o >= 2 ? "met" : "NOT met");
    // As rates: reads per second of the reader over objdump's.
    const std::string name =
        "DWARF reader (vs objdump) on " + path.substr(path.find_last_of('/') + 1);
    BenchGoal(name.c_str(), "reads/s", 1 / o, 1 / p, false, 2.00);
  }
  return status;
}
