#include "engine/events.h"

namespace {
StateEventSink sink = nullptr;  // the shell's PostStateEvent, or a test's recorder
}

void SetStateEventSink(StateEventSink s) { sink = s; }

void SendStateEvent(int event) {
  if (sink) sink(event);
}
