// State events: how the debug engine tells the shell that the debugged program changed. The
// shell installs its PostStateEvent as the sink at start-up, tests install a recorder. With no
// sink the events go nowhere.
//
// Events are delivered synchronously, in the order they were sent, but never while the engine
// is in the middle of a debug event: between HoldStateEvents and ReleaseStateEvents they wait in
// a queue, and the outermost release delivers them. A sink may call back into the engine
// (resume, run to an address, run a code block); what those calls send joins the same queue
// behind the event being delivered.
#pragma once

enum StateEvent : int {
  EVN_Load = 0,      // a program was created or attached (after EVN_Update)
  EVN_Initiate = 1,  // the first debug exception of a freshly created program arrived
  EVN_Update = 2,    // modules, run state or position changed
  EVN_Pause = 3,     // the program stopped (after EVN_Update)
  EVN_Run = 4,       // the program was resumed
  EVN_Exit = 5,      // the program's process exited
  EVN_Unload = 6,    // the program is being unloaded (before it is detached)
};

constexpr int STATE_QUEUE_SIZE = 64;  // events waiting at most (adjacent EVN_Updates merge)

using StateEventSink = void (*)(int event);
void SetStateEventSink(StateEventSink sink);
void SendStateEvent(int event);
// Nesting pair around the handling of one debug event.
void HoldStateEvents();
void ReleaseStateEvents();
// Delivers what waits, unless a hold is open or a delivery is already running further up.
void FlushStateEvents();
