// The debug event pump (the part that carries a program from its creation or attach to its
// first stop and to its exit).
//
//   PumpDebugEvents       WaitForDebugEvent(1 ms) until none is pending
//     -> Filter           exceptions must be the debugged thread's; other events the process's
//     -> HandleException  suspend, snapshot, temporary breakpoint, EVN_Update + EVN_Pause
//     -> per event kind   log line, close the image file handles, continue or hold
#include "engine/pump.h"

#include <windows.h>

#include <cstring>

#include "app/notify.h"
#include "core/log.h"
#include "engine/events.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/registers.h"
#include "engine/runto.h"
#include "engine/step.h"
#include "engine/stephost_win32.h"

namespace {

constexpr DWORD POLL_MS = 1;          // wait per poll
constexpr uint32_t STRING_CHUNK = 79;  // characters of a debug string logged at a time

DEBUG_EVENT deferred;              // an event received by a code block's wait, not continued
bool have_deferred = false;        // `deferred` is waiting to be handled
uint32_t last_exception_code = 0;  // the exception that stopped the program

void Continue(const DEBUG_EVENT& ev) {
  ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, DBG_CONTINUE);
}

// The image file handles of these events are ours to close, whoever's process they describe.
void CloseImageFile(const DEBUG_EVENT& ev) {
  HANDLE file = nullptr;
  if (ev.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) file = ev.u.CreateProcessInfo.hFile;
  if (ev.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) file = ev.u.LoadDll.hFile;
  if (file && file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

void HandleException(const DEBUG_EVENT& ev) {
  SuspendThread((HANDLE)ProgramThreadHandle());
  SetRunState(RUN_Paused);
  InvalidateMemoryCache();
  ReadRegisters(&Registers);
  last_exception_code = ev.u.Exception.ExceptionRecord.ExceptionCode;
  if (last_exception_code == EXCEPTION_BREAKPOINT) {
    // EIP stands after the int3. At our own breakpoint it goes back onto the instruction;
    // any other int3 (the loader's, one compiled into the program) just stops it there.
    uint32_t at = Registers.eip - 1;
    if (at != 0 && at == TemporaryBreakpoint()) {
      Registers.eip = at;
      WriteRegisters(&Registers);
      HandleStepBreakpoint();
    } else {
      HandleOtherStop();
    }
  } else if (last_exception_code == EXCEPTION_SINGLE_STEP) {
    HandleStepTrap();
  } else {
    HandleOtherStop();
  }
  if (RunState() == RUN_Paused) {
    RaiseNotification(NTF_RunState);
    SendStateEvent(EVN_Update);
    SendStateEvent(EVN_Pause);
  }
}

void LogDebugString(const DEBUG_EVENT& ev) {
  const OUTPUT_DEBUG_STRING_INFO& s = ev.u.DebugString;
  uint32_t address = (uint32_t)(uintptr_t)s.lpDebugStringData;
  uint32_t width = s.fUnicode ? 2 : 1;
  for (uint32_t done = 0; done < s.nDebugStringLength;) {
    uint32_t n = s.nDebugStringLength - done;
    if (n > STRING_CHUNK) n = STRING_CHUNK;
    char text[STRING_CHUNK + 1] = {};
    if (width == 2) {
      WCHAR wide[STRING_CHUNK + 1] = {};
      if (ReadMemory(address + done * 2, n * 2, wide))
        WideCharToMultiByte(CP_ACP, 0, wide, (int)n, text, STRING_CHUNK, nullptr, nullptr);
    } else if (!ReadMemory(address + done, n, text)) {
      text[0] = 0;
    }
    text[STRING_CHUNK] = 0;
    log_text(text);
    done += n;
  }
}

void Handle(const DEBUG_EVENT& ev) {
  DWORD pid = ProgramProcessId(), tid = ProgramThreadId();
  bool ours = RunState() != RUN_None && ev.dwProcessId == pid;
  // Exceptions count only on the debugged thread; the other events on any thread of the process
  // (a worker thread may load a library or end the whole process).
  bool foreign_exception = ev.dwDebugEventCode == EXCEPTION_DEBUG_EVENT && ev.dwThreadId != tid;
  if (ours && ev.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
      ev.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_SINGLE_STEP) {
    int guard = GuardOnThread(ev.dwThreadId);
    // A guard whose condition does not hold is no stop: the thread goes on at once.
    if (guard == GUARD_Miss) {
      Continue(ev);
      return;
    }
    // One that fires on another thread stops the program there: that thread becomes the
    // debugged one and its exception is handled as such.
    if (guard == GUARD_Stop && foreign_exception && SwitchThread(ev.dwThreadId))
      foreign_exception = false;
  }
  if (!ours || foreign_exception) {
    CloseImageFile(ev);
    Continue(ev);
    return;
  }
  switch (ev.dwDebugEventCode) {
    case EXCEPTION_DEBUG_EVENT: {
      int before = RunState();
      if (before == RUN_Started) SetRunState(RUN_Running);
      HandleException(ev);
      Continue(ev);
      if (before == RUN_Started) SendStateEvent(EVN_Initiate);
      break;
    }
    case CREATE_THREAD_DEBUG_EVENT:
      log_printf("DEBUG_EVENT: CREATE_THREAD\n");
      GuardsOnNewThread(ev.u.CreateThread.hThread);
      Continue(ev);
      break;
    case CREATE_PROCESS_DEBUG_EVENT: {
      const CREATE_PROCESS_DEBUG_INFO& cp = ev.u.CreateProcessInfo;
      log_printf("DEBUG_EVENT: CREATE_PROCESS hFile=%X, hProcess=%X, hThread=%X\n",
                 (unsigned)(uintptr_t)cp.hFile, (unsigned)(uintptr_t)cp.hProcess,
                 (unsigned)(uintptr_t)cp.hThread);
      uint32_t base = (uint32_t)(uintptr_t)cp.lpBaseOfImage;
      uint32_t entry = (uint32_t)(uintptr_t)cp.lpStartAddress;
      SetProgramImage(base, entry);
      CloseImageFile(ev);
      Continue(ev);
      break;
    }
    case EXIT_THREAD_DEBUG_EVENT:
      // Held, the exit of the debugged thread would keep the process from ever ending (its other
      // threads may end it, as ExitProcess on a worker does); every thread exit is continued.
      log_printf("DEBUG_EVENT: EXIT_THREAD\n");
      Continue(ev);
      break;
    case EXIT_PROCESS_DEBUG_EVENT:
      log_printf("DEBUG_EVENT: EXIT_PROCESS\n");
      HoldExitEvent(ev.dwThreadId, ev.u.ExitProcess.dwExitCode);
      InvalidateMemoryCache();
      RaiseNotification(NTF_RunState);
      SendStateEvent(EVN_Exit);
      break;  // held until the program is unloaded
    case LOAD_DLL_DEBUG_EVENT:
      log_printf("DEBUG_EVENT: LOAD_DLL\n");
      CloseImageFile(ev);
      Continue(ev);
      SendStateEvent(EVN_Update);
      break;
    case UNLOAD_DLL_DEBUG_EVENT:
      log_printf("DEBUG_EVENT: UNLOAD_DLL\n");
      Continue(ev);
      SendStateEvent(EVN_Update);
      break;
    case OUTPUT_DEBUG_STRING_EVENT:
      LogDebugString(ev);
      Continue(ev);
      break;
    case RIP_EVENT:
      log_printf("DEBUG_EVENT: RIP_EVENT\n");
      Continue(ev);
      break;
    default:
      Continue(ev);
      break;
  }
}

}  // namespace

void DeferDebugEvent(const struct _DEBUG_EVENT* event) {
  deferred = *event;
  have_deferred = true;
}

uint32_t LastExceptionCode() { return last_exception_code; }
void ClearLastException() { last_exception_code = 0; }

bool PumpOneEvent(uint32_t ms) {
  DEBUG_EVENT ev;
  if (!WaitForDebugEvent(&ev, ms)) return false;
  Handle(ev);
  return true;
}

void PumpDebugEvents() {
  // Whatever the cache holds was read in an earlier tick; the program may have run since.
  InvalidateMemoryCache();
  if (have_deferred) {
    have_deferred = false;
    Handle(deferred);
  }
  DEBUG_EVENT ev;
  while (WaitForDebugEvent(&ev, POLL_MS)) Handle(ev);
}
