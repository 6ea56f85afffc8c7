// The fake target of the native tests. Memory is a sorted list of 4 KB pages; threads are a
// small table; handles are numbers the fake recognises (process 0x10, thread 0x1000 + id).
#include "engine/tio_fake.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "engine/target.h"

namespace {

// Plays a debugged program from memory, so that the engine's seam calls can be tested without the
// system. Tests map pages, add threads, queue events and set failures with the fake_ calls, and
// the tio_ calls work on that same file-level state. An event passes from `events` through
// tio_wait to the engine, and tio_continue logs the answer in `continues` before the next can
// come. Reads, writes and queries also need Target.process, which nothing here sets; fake_reset
// clears what an earlier test left.
constexpr uint32_t PAGE = 4096;
constexpr uintptr_t PROCESS_HANDLE = 0x10;
// Above PROCESS_HANDLE, so a process handle given where a thread is wanted finds no thread. Id 101
// becomes 0x1000 + 0x65 = 0x1065.
constexpr uintptr_t THREAD_HANDLE_BASE = 0x1000;

struct Page {
  uint8_t bytes[PAGE];
  uint32_t protect;
};
struct Thread {
  ThreadContext context;
  int32_t suspends;
};

// Key order matters: tio_query finds the edges of a free gap from the neighbouring keys. Map nodes
// also stay put, so pointers from fake_bytes and fake_context survive later insertions, until
// fake_reset.
std::map<uint32_t, Page> pages;         // by page address
std::map<uint32_t, Thread> thread_map;  // by thread id
std::vector<TargetEvent> events;        // waiting to be handed out, oldest first
std::vector<FakeContinue> continues;    // every continue, in order
bool awaiting = false;                  // an event was handed out and not continued
int32_t open_handles = 0;
uint32_t process_id = 100, first_thread = 101;
bool refuse_writes = false;
int32_t failing_reads = 0;
int32_t failing_debug_reads = 0;  // debug-register context reads still to fail
FakeCalls calls = {};             // reads still to fail, each with ERROR_PARTIAL_COPY
uint32_t last_error = 0;

// Turns the number back into an id and looks it up; a null, a process handle or a thread the test
// never added gives null, which the callers answer with false.
Thread* ThreadOf(void* handle) {
  uintptr_t h = (uintptr_t)handle;
  if (h < THREAD_HANDLE_BASE) return nullptr;
  auto it = thread_map.find((uint32_t)(h - THREAD_HANDLE_BASE));
  return it == thread_map.end() ? nullptr : &it->second;
}

Page* PageOf(uint32_t address) {
  auto it = pages.find(address & ~(PAGE - 1));
  return it == pages.end() ? nullptr : &it->second;
}

template <typename Fn>
bool EachByte(uint32_t address, uint32_t count, Fn fn) {
  // All pages are checked before the first byte is passed to fn, so a range that runs into a gap
  // leaves the buffer or the memory unchanged.
  for (uint32_t i = 0; i < count; i++)
    if (!PageOf(address + i)) return false;
  for (uint32_t i = 0; i < count; i++) {
    Page* p = PageOf(address + i);
    fn(&p->bytes[(address + i) & (PAGE - 1)], i);
  }
  return true;
}

}  // namespace

void fake_reset() {
  pages.clear();
  thread_map.clear();
  events.clear();
  continues.clear();
  awaiting = false;
  open_handles = 0;
  process_id = 100;
  first_thread = 101;
  refuse_writes = false;
  failing_reads = 0;
  failing_debug_reads = 0;
  last_error = 0;
  calls = {};
}

void fake_set_process(uint32_t pid, uint32_t tid) {
  process_id = pid;
  first_thread = tid;
  fake_add_thread(tid);
}

// Works on whole pages: 4 bytes at 0x1FFE map and fill both 0x1000 and 0x2000. A page mapped
// before is overwritten, its bytes and its protection.
void fake_map(uint32_t address, uint32_t size, uint32_t protect, uint8_t fill) {
  for (uint32_t a = address & ~(PAGE - 1); a < address + size; a += PAGE) {
    Page& p = pages[a];
    memset(p.bytes, fill, PAGE);
    p.protect = protect;
  }
}

uint8_t* fake_bytes(uint32_t address) {
  Page* p = PageOf(address);
  return p ? &p->bytes[address & (PAGE - 1)] : nullptr;
}

void fake_add_thread(uint32_t id) { thread_map[id] = Thread{}; }

ThreadContext* fake_context(uint32_t id) {
  auto it = thread_map.find(id);
  return it == thread_map.end() ? nullptr : &it->second.context;
}

int32_t fake_suspend_count(uint32_t id) {
  auto it = thread_map.find(id);
  return it == thread_map.end() ? -1 : it->second.suspends;
}

void* fake_thread_handle(uint32_t id) { return (void*)(THREAD_HANDLE_BASE + id); }
void fake_push_event(const TargetEvent& e) { events.push_back(e); }
int32_t fake_pending_events() { return (int32_t)events.size(); }
bool fake_awaiting_continue() { return awaiting; }
int32_t fake_continue_count() { return (int32_t)continues.size(); }
FakeContinue fake_continue_at(int32_t i) { return continues.at((size_t)i); }
int32_t fake_open_handles() { return open_handles; }
void fake_refuse_writes(bool refuse) { refuse_writes = refuse; }
void fake_fail_reads(int32_t count) { failing_reads = count; }
void fake_fail_debug_reads(int32_t count) { failing_debug_reads = count; }
FakeCalls fake_calls() { return calls; }

// ---- the seam ----------------------------------------------------------------------------

void tio_done() {}

uint32_t tio_read(uint32_t address, void* dst, uint32_t count) {
  // Counted before any check, so refused and failing calls are in the total too.
  calls.read++;
  if (!Target.process || !count) return 0;
  // A scripted failure is used up only by a read that has a process and a length; a call turned
  // away above leaves the count as it is.
  if (failing_reads > 0) {
    failing_reads--;
    last_error = FAKE_ERROR_PARTIAL_COPY;
    return 0;
  }
  uint8_t* out = (uint8_t*)dst;
  return EachByte(address, count, [out](uint8_t* b, uint32_t i) { out[i] = *b; }) ? count : 0;
}

uint32_t tio_write(uint32_t address, const void* src, uint32_t count) {
  calls.write++;
  if (!Target.process || !count || refuse_writes) return 0;
  const uint8_t* in = (const uint8_t*)src;
  return EachByte(address, count, [in](uint8_t* b, uint32_t i) { *b = in[i]; }) ? count : 0;
}

bool tio_query(uint32_t address, MemoryRegion* out) {
  calls.query++;
  if (!Target.process) return false;
  // Runs of pages with one protection are regions; the gaps between them are free.
  uint32_t page = address & ~(PAGE - 1);
  Page* p = PageOf(page);
  // end is exclusive, and 0 stands for the top of the 4 GB space, where page + PAGE wraps. The
  // subtraction end - start still gives the right size then: a gap from 0x6000 to the top is 0 -
  // 0x6000 = 0xFFFFA000.
  uint32_t start = page, end = page + PAGE;
  if (p) {
    while (start > 0 && PageOf(start - PAGE) && PageOf(start - PAGE)->protect == p->protect)
      start -= PAGE;
    while (end != 0 && PageOf(end) && PageOf(end)->protect == p->protect) end += PAGE;
  } else {
    // The page itself is no key here, so both searches land on the next mapped page above. With
    // pages at 0x1000 and 0x5000, a query of 0x3123 gives end 0x5000 and start 0x1000 + 0x1000 =
    // 0x2000, a free region of 0x3000 bytes.
    auto next = pages.upper_bound(page);
    auto prev = pages.lower_bound(page);
    end = next == pages.end() ? 0 : next->first;
    start = prev == pages.begin() ? 0 : std::prev(prev)->first + PAGE;
  }
  *out = {start,
          p ? start : 0,
          p ? p->protect : 0,
          end - start,
          p ? 0x1000u : 0x10000u,
          p ? p->protect : 1u,
          p ? 0x20000u : 0u};
  return true;
}

bool tio_protect(uint32_t address, uint32_t size, uint32_t protect, uint32_t* old) {
  bool ok = false;
  for (uint32_t a = address & ~(PAGE - 1); a < address + size; a += PAGE) {
    Page* p = PageOf(a);
    if (!p) return false;
    // ok is still false on the first page alone, so *old gets that page's protection, however the
    // later ones differ.
    if (old && !ok) *old = p->protect;
    p->protect = protect;
    ok = true;
  }
  return ok;
}

bool tio_get_context(void* thread, uint32_t parts, ThreadContext* out) {
  calls.get_context++;
  Thread* t = ThreadOf(thread);
  if (!t) return false;
  if ((parts & CTX_Debug) && failing_debug_reads > 0) {
    failing_debug_reads--;
    last_error = FAKE_ERROR_ACCESS_DENIED;
    return false;
  }
  const ThreadContext& c = t->context;
  if (parts & CTX_Control)
    out->ebp = c.ebp, out->eip = c.eip, out->cs = c.cs, out->eflags = c.eflags, out->esp = c.esp,
    out->ss = c.ss;
  if (parts & CTX_Integer)
    out->eax = c.eax, out->ebx = c.ebx, out->ecx = c.ecx, out->edx = c.edx, out->edi = c.edi,
    out->esi = c.esi;
  if (parts & CTX_Segments) out->gs = c.gs, out->fs = c.fs, out->es = c.es, out->ds = c.ds;
  if (parts & CTX_Float) memcpy(out->fpu, c.fpu, sizeof c.fpu);
  if (parts & CTX_Debug)
    out->dr0 = c.dr0, out->dr1 = c.dr1, out->dr2 = c.dr2, out->dr3 = c.dr3, out->dr6 = c.dr6,
    out->dr7 = c.dr7;
  return true;
}

bool tio_set_context(void* thread, uint32_t parts, const ThreadContext* in) {
  calls.set_context++;
  Thread* t = ThreadOf(thread);
  if (!t) return false;
  ThreadContext& c = t->context;
  if (parts & CTX_Control)
    c.ebp = in->ebp, c.eip = in->eip, c.cs = in->cs, c.eflags = in->eflags, c.esp = in->esp,
    c.ss = in->ss;
  if (parts & CTX_Integer)
    c.eax = in->eax, c.ebx = in->ebx, c.ecx = in->ecx, c.edx = in->edx, c.edi = in->edi,
    c.esi = in->esi;
  if (parts & CTX_Segments) c.gs = in->gs, c.fs = in->fs, c.es = in->es, c.ds = in->ds;
  if (parts & CTX_Float) memcpy(c.fpu, in->fpu, sizeof c.fpu);
  if (parts & CTX_Debug)
    c.dr0 = in->dr0, c.dr1 = in->dr1, c.dr2 = in->dr2, c.dr3 = in->dr3, c.dr6 = in->dr6,
    c.dr7 = in->dr7;
  return true;
}

bool tio_suspend(void* thread) {
  calls.suspend++;
  Thread* t = ThreadOf(thread);
  if (!t) return false;
  t->suspends++;
  return true;
}

bool tio_resume(void* thread) {
  calls.resume++;
  Thread* t = ThreadOf(thread);
  if (!t) return false;
  if (t->suspends > 0) t->suspends--;
  return true;
}

uint32_t tio_thread_block(void*) {
  calls.thread_block++;
  return 0;
}
uint64_t tio_thread_time(void*) {
  calls.thread_time++;
  return 0;
}

void* tio_open_thread(uint32_t id) {
  calls.open_thread++;
  if (!thread_map.count(id)) return nullptr;
  open_handles++;
  return fake_thread_handle(id);
}

void tio_close(void* handle) {
  if (handle) calls.close++;
  if (handle) open_handles--;
}

bool tio_wait(TargetEvent* out, uint32_t ms) {
  calls.wait++;
  // Does not block, whatever ms says: with nothing queued, or an event not yet continued, it
  // answers false at once.
  if (awaiting || events.empty()) return false;
  *out = events.front();
  events.erase(events.begin());
  awaiting = true;
  // As the system does, the trap flag goes as the single step is reported.
  if (out->kind == TEV_Exception && out->code == EXC_SINGLE_STEP)
    if (ThreadContext* c = fake_context(out->thread_id)) c->eflags &= ~EFLAGS_TRAP;
  return true;
}

bool tio_continue(uint32_t pid, uint32_t tid, uint32_t how) {
  calls.continue_event++;
  if (!awaiting) return false;
  awaiting = false;
  // The ids are recorded as given and not compared with the event's; a test checks them through
  // fake_continue_at.
  continues.push_back({pid, tid, how});
  return true;
}

bool tio_create(const char* path, const char* command_line, TargetStart* out) {
  memset(out, 0, sizeof *out);
  if (!thread_map.count(first_thread)) fake_add_thread(first_thread);
  out->process = (void*)PROCESS_HANDLE;
  out->thread = fake_thread_handle(first_thread);
  out->process_id = process_id;
  out->thread_id = first_thread;
  open_handles += 2;
  return true;
}

bool tio_attach(uint32_t pid, uint32_t tid, TargetStart* out) {
  if (pid != process_id) return false;
  // Reused for the zeroed result, with its empty path and zero base, and for the two handles it
  // counts; the thread is then replaced by the one asked for.
  tio_create("", "", out);
  out->thread_id = tid;
  out->thread = fake_thread_handle(tid);
  return true;
}

bool tio_terminate(uint32_t) { return true; }
bool tio_detach(uint32_t) { return true; }

bool tio_full_path(const char* path, char* out, uint32_t size) {
  // snprintf returns the length the whole path needs, without the terminator: in 260 bytes a path
  // of 259 characters fits and one of 260 answers false.
  return snprintf(out, size, "%s", path) < (int)size;
}

uint32_t tio_first_thread(uint32_t pid) { return pid == process_id ? first_thread : 0; }
uint32_t tio_own_process_id() { return 1; }

bool tio_error_text(uint32_t code, char* out, uint32_t size) {
  snprintf(out, size, "Error %u", code);
  return true;
}

uint32_t tio_own_procedure(const char*, const char*) { return 0; }

uint32_t tio_wide_to_ansi(const uint16_t* wide, uint32_t count, char* out, uint32_t size) {
  uint32_t n = 0;
  // One byte for each UTF-16 unit, so a character outside ASCII becomes '?' and a surrogate pair
  // becomes two. It stops at the shorter of count and size.
  for (; n < count && n < size; n++) out[n] = wide[n] < 0x80 ? (char)wide[n] : '?';
  return n;
}

uint32_t tio_last_error() { return last_error; }
