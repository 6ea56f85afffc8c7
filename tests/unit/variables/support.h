// The made-up program of the expression tests (tests/unit/expr/world.h), a watch list kept the
// way the debugger's own keeps it, and scripted dialogs, for the watch, inspector and source
// models.
#pragma once
#include <string>
#include <vector>

#include "../expr/world.h"
#include "views/inspect.h"
#include "views/source.h"
#include "views/watch.h"

namespace fixture {

// The list's own rules: appends, refuses "" and an expression it holds.
struct List {
  std::vector<std::string> items;
  int changes = 0;  // list changes, each of which raises NTF_Watches in the debugger
};
List& list();

struct Dialogs {
  std::vector<std::string> answers;   // in turn; "\x1b" cancels
  std::vector<int> titles;            // asked with
  std::vector<std::string> offered;   // the text each was opened with
  std::vector<std::string> messages;  // "caption|text"
  std::vector<std::string> inspected;
};
Dialogs& dialogs();

// Starts the world and the watch model with the list, dialogs and a 6-pixel-per-character
// measure bound; stop() undoes it.
void start();
void stop();

// The inspector's call frames: set the lists' entries.
void set_frames(std::vector<uint32_t> code, std::vector<uint32_t> frame);


}  // namespace fixture
