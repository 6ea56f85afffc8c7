// State events: how the debug engine tells the shell that the debugged program changed. The
// engine calls SendStateEvent synchronously; the shell installs its PostStateEvent as the sink at
// start-up, tests install a recorder. With no sink the events go nowhere.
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

using StateEventSink = void (*)(int event);
void SetStateEventSink(StateEventSink sink);
void SendStateEvent(int event);
