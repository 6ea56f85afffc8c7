// A made-up program for the models' native tests, installed as the view target: memory regions
// with their bytes (readable or not), modules with sections, breakpoints, named addresses, the
// registers and the run state, and scripted answers to the input dialog. Used beside the
// renderer's recording device (ui/rendrec).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "x86/regsnap.h"

struct FakeRegion {
  uint32_t base, size;
  bool readable = true;
  bool executable = false;
  std::vector<uint8_t> bytes;  // size bytes when readable (zeros when left empty)
};

struct FakeSection {
  std::string name;
  uint32_t address, size, characteristics;
};

struct FakeModule {
  std::string name;
  uint32_t base, end;
  std::vector<FakeSection> sections;
};

struct FakeProgram {
  std::vector<FakeRegion> regions;  // ascending, not overlapping; gaps are no region
  std::vector<FakeModule> modules;
  std::vector<uint32_t> breakpoints;
  std::vector<std::pair<std::string, uint32_t>> names;  // expression text -> address
  RegisterSnapshot registers = {};
  int run_state = 0;
  std::vector<std::string> answers;  // what the input dialog answers, in turn ("" cancels)
  std::vector<int> asked;            // the title ids the dialog was opened with
  uint64_t bytes_read = 0;           // counted over every read
  uint32_t reads = 0;
};

// Installs the program as the view target (it must outlive the installation) and builds its
// module records; call again after changing it.
void FakeInstall(FakeProgram* program);
void FakeUninstall();
