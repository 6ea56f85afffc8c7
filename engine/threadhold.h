// Holding and letting go of the program's threads, and their trap flag: the seam's suspend,
// resume and control-context calls with their failures logged with the system's error code.
// Sits just above the seam; everything that holds a thread (the life cycle, the pump, the
// registers, code blocks) asks here.
#pragma once

// SuspendThread and ResumeThread whose failures are logged with the system's error code.
bool SuspendChecked(void* thread);
bool ResumeChecked(void* thread);
// The thread's trap flag on or off (control context only); answers success.
bool SetTrapFlag(void* thread, bool on);
