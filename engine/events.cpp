#include "engine/events.h"

#include "core/log.h"

namespace {
StateEventSink sink = nullptr;  // the shell's PostStateEvent, or a test's recorder
int holds = 0;                  // open HoldStateEvents
bool delivering = false;        // a delivery loop runs further up the stack
int queue[STATE_QUEUE_SIZE];    // events waiting, oldest first
int queued = 0;                 // entries of `queue` in use
int next = 0;                   // the next entry the delivery loop hands out

void Deliver() {
  if (delivering || holds > 0) return;
  delivering = true;
  while (next < queued) {
    int event = queue[next++];
    if (sink) sink(event);
  }
  queued = next = 0;
  delivering = false;
}
}  // namespace

void SetStateEventSink(StateEventSink s) { sink = s; }

void SendStateEvent(int event) {
  // Two updates in a row say no more than one.
  if (event == EVN_Update && queued > next && queue[queued - 1] == EVN_Update) return;
  if (queued == STATE_QUEUE_SIZE) {
    if (next > 0) {  // close the gap of what was delivered
      for (int i = next; i < queued; i++) queue[i - next] = queue[i];
      queued -= next;
      next = 0;
    } else {
      log_warning("State event %d dropped: too many waiting", event);
      return;
    }
  }
  queue[queued++] = event;
  Deliver();
}

void HoldStateEvents() { holds++; }

void ReleaseStateEvents() {
  if (holds > 0) holds--;
  Deliver();
}

void FlushStateEvents() { Deliver(); }
