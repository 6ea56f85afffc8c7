// Controls of the fake target behind the I/O seam (tio_fake.cpp), for the native tests: a
// program made of mapped pages, threads with contexts and suspend counts, and a queue of debug
// events the test scripts. Like the system, it hands out one event at a time and the next only
// after the last was continued.
#pragma once
#include <cstdint>

#include "engine/tio.h"

struct FakeContinue {
  uint32_t process_id, thread_id, how;
};

// Forgets everything: memory, threads, events, handles, continues.
void fake_reset();
// Process id and first thread id tio_create and tio_attach report.
void fake_set_process(uint32_t process_id, uint32_t thread_id);
// Pages covering [address, address + size) with a protection; filled with `fill`.
void fake_map(uint32_t address, uint32_t size, uint32_t protect, uint8_t fill);
// Direct access to mapped bytes (tests read what the engine wrote), none when unmapped.
uint8_t* fake_bytes(uint32_t address);
void fake_add_thread(uint32_t thread_id);
ThreadContext* fake_context(uint32_t thread_id);
int32_t fake_suspend_count(uint32_t thread_id);
// The thread handle the fake gives for an id (what tio_open_thread answers).
void* fake_thread_handle(uint32_t thread_id);
void fake_push_event(const TargetEvent& event);
int32_t fake_pending_events();
// The event handed out is still waiting for its continue.
bool fake_awaiting_continue();
int32_t fake_continue_count();
FakeContinue fake_continue_at(int32_t index);
// Handles opened through the seam and not closed yet.
int32_t fake_open_handles();
// Writes refused from now on (a program whose memory cannot be changed).
void fake_refuse_writes(bool refuse);
// The next `count` reads fail as the system's do when it cannot copy the bytes.
constexpr uint32_t FAKE_ERROR_PARTIAL_COPY = 299;
void fake_fail_reads(int32_t count);
// The next `count` context reads that include the debug registers fail (the system refuses
// them now and then).
constexpr uint32_t FAKE_ERROR_ACCESS_DENIED = 5;
void fake_fail_debug_reads(int32_t count);

// The seam's calls since the reset, by kind: what one stop, step or hit costs.
struct FakeCalls {
  int32_t read, write, query, get_context, set_context, suspend, resume, thread_block, thread_time,
      open_thread, close, wait, continue_event;
};
FakeCalls fake_calls();
