// The image reader over every 32-bit DLL of the system (the Wine build's DLL folder) against
// `objdump -p` over the same files, in one run. For each file the reader maps it once, reads the
// headers, collects the exports and writes the whole header and export listing, as the module
// list does for a new module. Prints both times and their ratio; the goal is a reader at least
// 20 times faster.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/index.h"
#include "core/notify.h"
#include "core/tab.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "goal.h"
#include "image/modsys.h"
#include "image/modules.h"
#include "image/peimage.h"

namespace {

std::vector<std::string> Dlls() {
  std::vector<std::string> files;
  if (DIR* d = opendir(QK_WINE_DLLS)) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dll") == 0)
        files.push_back(std::string(QK_WINE_DLLS) + "/" + n);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// One file as the module list reads it; answers the listing's length.
size_t ReadImage(const std::string& path) {
  MappedFile f;
  if (!modsys_map(path.c_str(), &f)) return 0;
  size_t length = 0;
  PeImage image;
  if (pe_open(f.data, f.size, &image)) {
    BUFFER listing;
    buf_init(&listing);
    pe_append_header_listing(&image, path.c_str(), &listing);
    PeExportSet set;
    pe_collect_exports(&image, image.optional.SizeOfImage, &set);
    std::vector<ExportLine> lines(set.count);
    uint32_t base = image.optional.ImageBase;
    pe_append_export_listing(&set, base, base + image.optional.SizeOfImage, &listing, lines.data());
    length = buf_length(&listing);
    pe_free_exports(&set);
    buf_free(&listing);
  }
  modsys_unmap(&f);
  return length;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_ReadAllDlls(benchmark::State& state) {
  std::vector<std::string> files = Dlls();
  size_t bytes = 0;
  for (auto _ : state)
    for (const std::string& f : files) bytes += ReadImage(f);
  state.counters["files"] = (double)files.size();
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_ReadAllDlls)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What one DLL coming and going costs the module list: the image read, the listing, the export
// symbols defined and dropped again, for the five DLLs of the churn program.
void BM_LoadUnloadModule(benchmark::State& state) {
  static const char* const kDlls[] = {"version.dll", "psapi.dll", "imagehlp.dll", "wsock32.dll",
                                      "secur32.dll"};
  pool_init();
  notify_init();
  type_init();
  sym_init();
  InitModules();
  // The program's usual company, whose thousands of export symbols stay loaded throughout.
  uint32_t base = 0x70000000;
  for (const char* name : {"ntdll.dll", "kernel32.dll", "kernelbase.dll", "msvcrt.dll"}) {
    SnapshotModule e = {};
    e.base = base;
    e.usage = 1;
    snprintf(e.name, sizeof e.name, "%s", name);
    snprintf(e.path, sizeof e.path, "%s/%s", QK_WINE_DLLS, name);
    base = LoadModule(&e)->end;
  }
  int32_t exports = 0;
  for (auto _ : state) {
    for (const char* name : kDlls) {
      SnapshotModule e = {};
      e.base = 0x10000000;
      e.usage = 1;
      snprintf(e.name, sizeof e.name, "%s", name);
      snprintf(e.path, sizeof e.path, "%s/%s", QK_WINE_DLLS, name);
      ModuleRecord* m = LoadModule(&e);
      exports += (int32_t)m->export_count;
      UnloadModule(m);
    }
  }
  state.counters["exports"] =
      benchmark::Counter((double)exports, benchmark::Counter::kAvgIterations);
  ShutdownModules();
  sym_done();
  type_done();
  notify_done();
  pool_done();
}
BENCHMARK(BM_LoadUnloadModule)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // The peer, measured in the same run: the reader once more and objdump -p once over the
  // same files, its whole output read.
  std::vector<std::string> files = Dlls();
  if (files.empty()) {
    BenchFailed("no DLLs under %s to read", QK_WINE_DLLS);
  }
  double reader = 1e9;
  for (int round = 0; round < 3; round++) {
    auto t = std::chrono::steady_clock::now();
    for (const std::string& f : files) benchmark::DoNotOptimize(ReadImage(f));
    reader = std::min(reader, Seconds(t));
  }
  auto t = std::chrono::steady_clock::now();
  size_t output = 0;
  for (const std::string& f : files) {
    std::string command = "i686-w64-mingw32-objdump -p '" + f + "' 2>/dev/null";
    if (FILE* p = popen(command.c_str(), "r")) {
      char chunk[65536];
      size_t n;
      while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) output += n;
      pclose(p);
    }
  }
  double objdump = Seconds(t);
  printf(
      "%zu DLLs: image reader %.1f ms, objdump -p %.1f ms (%zu bytes of output): reader %.1fx "
      "faster (goal >= 20x)\n",
      files.size(), reader * 1e3, objdump * 1e3, output, objdump / reader);
  if (!output) BenchFailed("objdump -p printed nothing");
  // As rates: files per second of the reader over objdump's.
  BenchGoal("PE image reader (vs objdump -p)", "files/s", files.size() / reader,
            files.size() / objdump, false, 20.0);
  return 0;
}
