/*
 * Backs the watch and inspector models with in-memory fakes: a string list, dialogs that replay
 * queued answers and log their calls, and settable call frames. The models reach them through
 * function-pointer tables that start() binds and stop() unbinds. The state is static and outlives
 * a test, so start() resets it.
 */
#include "support.h"

#include "core/log.h"
#include "core/notify.h"
#include "engine/frames.h"

namespace fixture {

List& list() {
  static List l;
  return l;
}
Dialogs& dialogs() {
  static Dialogs d;
  return d;
}

namespace {
int32_t count() { return (int32_t)list().items.size(); }
const char* at(int32_t i) {
  return i >= 0 && i < count() ? list().items[(size_t)i].c_str() : nullptr;
}
bool add(const char* e) {
  if (!e[0]) return false;
  for (auto& s : list().items)
    if (s == e) return false;
  list().items.push_back(e);
  list().changes++;
  return true;
}
// Unlike add(), checks only the index: an empty or duplicate text is stored and counted as a
// change.
bool set(int32_t i, const char* e) {
  if (i < 0 || i >= count()) return false;
  list().items[(size_t)i] = e;
  list().changes++;
  return true;
}
bool remove(int32_t i) {
  if (i < 0 || i >= count()) return false;
  list().items.erase(list().items.begin() + i);
  list().changes++;
  return true;
}
void clear() {
  list().items.clear();
  list().changes++;
}

bool ask(int title, char* value, char* history) {
  Dialogs& d = dialogs();
  // Recorded before the answer is looked at, so a cancelled dialog still leaves its title and
  // offered text.
  d.titles.push_back(title);
  d.offered.push_back(value);
  if (d.answers.empty()) return false;
  std::string a = d.answers.front();
  d.answers.erase(d.answers.begin());
  if (a == "\x1b") return false;
  // The caller's buffer must hold 260 bytes; a longer answer is cut to 259 characters.
  snprintf(value, 260, "%s", a.c_str());
  return true;
}
void message(const char* caption, const char* text) {
  dialogs().messages.push_back(std::string(caption) + "|" + text);
}
void inspect(const char* path) { dialogs().inspected.push_back(path); }
int32_t width(const char* text, bool fixed) { return (int32_t)strlen(text) * (fixed ? 8 : 6); }

CallFrameList frames_list;
std::vector<uint32_t> frame_code, frame_pointers;
const CallFrameList* frames() { return &frames_list; }
}  // namespace

// Keeps its own copies because frames_list holds bare pointers into them, which the next call may
// invalidate.
void set_frames(std::vector<uint32_t> code, std::vector<uint32_t> frame) {
  frame_code = code;
  frame_pointers = frame;
  frames_list.count = (uint32_t)code.size();
  frames_list.code = frame_code.data();
  frames_list.frame = frame_pointers.data();
}

void start() {
  world::start();
  notify_init();
  list() = List{};
  dialogs() = Dialogs{};
  watch_init();
  WatchList l = {count, at, add, set, remove, clear};
  watch_bind_list(&l);
  WatchHost h = {ask, message, inspect, width};
  watch_set_host(&h);
  set_frames({}, {});
  InspectHost ih = {frames, ask};
  ins_set_host(&ih);
}

void stop() {
  // Unbinding runs in the reverse order of start(), before the models themselves are shut down.
  ins_set_host(nullptr);
  watch_set_host(nullptr);
  watch_bind_list(nullptr);
  watch_done();
  notify_done();
  world::stop();
}

}  // namespace fixture
