// Stepping and run-until over the operations of StepHost.
//
// One instruction runs under the trap flag at a time while EIP stays in the stepped range; a call
// that is run over gets the temporary breakpoint at its return address and runs at full speed.
// A return breakpoint is taken only by the frame that set it: a deeper frame of the same function
// (recursion) passes through it with one trap step, and the breakpoint goes back in place.
#include "engine/step.h"

#include <cstring>

#include "core/notify.h"
#include "engine/frames.h"
#include "engine/guard.h"
#include "engine/history.h"
#include "engine/host.h"
#include "engine/stephost.h"
#include "engine/target.h"
#include "expr/modlookup.h"
#include "expr/sym.h"
#include "x86/disasm.h"

namespace {

constexpr uint32_t TRAP_FLAG = 0x100;
constexpr uint32_t CODE_SINGLE_STEP = 0x80000004;
constexpr uint32_t PAGE = 0x1000;

const StepHost* host = nullptr;  // the program's operations, none until bound
StepRecord step;                 // the step in progress, when `stepping`
bool stepping = false;
RunToRecord run_to;  // the run-until in progress, when `running_to`
bool running_to = false;

RegisterSnapshot* Regs() { return host->registers(); }
bool Paused() { return host && host->run_state() == RUN_Paused; }

// Reads up to 16 bytes at the address; near the end of a readable page only what is left of it.
uint32_t ReadCode(uint32_t address, uint8_t* bytes) {
  uint32_t n = host->read_memory(address, MAX_INSTRUCTION_READ, bytes);
  uint32_t to_page = PAGE - (address & (PAGE - 1));
  if (!n && to_page < MAX_INSTRUCTION_READ) n = host->read_memory(address, to_page, bytes);
  return n;
}

void SetTrap(bool on) {
  if (((Regs()->eflags & TRAP_FLAG) != 0) != on) host->set_trap_flag(on);
}

// Removes the temporary breakpoint; standing on it, the stop it caused is consumed.
void RemoveTemporary() {
  if (host->temporary() && host->temporary() == Regs()->eip) host->clear_exception();
  host->remove_temporary();
}

void EndStep() {
  host->breakpoint_bytes(step.start, step.end, true);
  stepping = false;
  step = {};
}

void EndRunTo() {
  running_to = false;
  run_to = {};
}

bool RunToFrame(uint32_t target, uint32_t frame) {
  if (!Paused() || target == 0) return false;
  uint32_t eip = Regs()->eip;
  if (!host->set_temporary(target)) return false;
  run_to = {eip, target, frame, STEP_None};
  running_to = true;
  // The user breakpoints under EIP are stepped over with the trap flag and armed again at once.
  host->resume(true);
  host->announce_run();
  return true;
}

// The condition nibble of a Jcc against the flags.
bool ConditionHolds(uint32_t c, uint32_t eflags) {
  bool cf = eflags & 0x1, pf = eflags & 0x4, zf = eflags & 0x40, sf = eflags & 0x80,
       of = eflags & 0x800;
  // By (c & 14) / 2; an odd nibble is the opposite condition.
  const bool jumps[8] = {of, cf, zf, cf || zf, sf, pf, sf != of, zf || sf != of};
  bool jump = jumps[(c & 14) >> 1];
  return (c & 1) ? !jump : jump;
}

bool IsPrefix(uint8_t b) {
  static const uint8_t kPrefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65,
                                      0x66, 0x67, 0xF0, 0xF2, 0xF3};
  for (uint8_t p : kPrefixes)
    if (b == p) return true;
  return false;
}

}  // namespace

void SetStepHost(const StepHost* h) { host = h; }
const StepHost* StepHostOps() { return host; }

void StepCommand(int over) {
  if (!Paused()) return;
  uint32_t eip = Regs()->eip;
  if (!eip) return;
  uint32_t length = 1;
  if (HostCpuViewMode()) {
    uint8_t bytes[MAX_INSTRUCTION_READ];
    uint32_t n = ReadCode(eip, bytes);
    InstrRecord r;
    if (n) length = DecodeInstruction(bytes, n, eip, &r, DECODE_LENGTH);
  } else {
    length = src_line_rest(eip);
  }
  if (length < 1) length = 1;
  StartStep(eip + length, over);
}

bool StartStep(uint32_t end, int over) {
  if (!Paused()) return false;
  step = {Regs()->eip, end, 0, (uint8_t)(over ? 1 : 0), STEP_None, 0};
  stepping = true;
  host->breakpoint_bytes(step.start, step.end, false);
  ContinueStep();
  host->announce_run();
  return true;
}

bool ContinueStep() {
  if (!stepping) return false;
  RegisterSnapshot* r = Regs();
  if (step.state == STEP_Trap) {
    step.state = STEP_None;  // the flag is cleared below unless the next instruction needs it
  } else if (step.state == STEP_Int3) {
    if (r->eip == host->temporary() && r->esp <= step.frame) {
      // A deeper call of the same function returned here first.
      host->remove_temporary();
      step.state = STEP_Pass;
      SetTrap(true);
      host->resume(false);
      return true;
    }
    RemoveTemporary();
    step.return_address = 0;
    step.state = STEP_None;
  } else if (step.state == STEP_Pass) {
    host->set_temporary(step.return_address);
    step.state = STEP_Int3;
    SetTrap(false);
    host->resume(false);
    return true;
  }
  if (step.return_address && (step.over || ShouldTraceOver(r->eip)) &&
      host->set_temporary(step.return_address)) {
    step.frame = r->esp;  // the return address lies here; returning pops it
    step.state = STEP_Int3;
    SetTrap(false);
    host->resume(false);
    return true;
  }
  if (r->eip >= step.start && r->eip < step.end) {
    uint8_t bytes[MAX_INSTRUCTION_READ];
    uint32_t n = ReadCode(r->eip, bytes);
    InstrRecord ins;
    uint32_t length = n ? DecodeInstruction(bytes, n, r->eip, &ins, DECODE_LENGTH) : 0;
    step.return_address = length && (ins.kind & CMD_CLASS_MASK) == CMD_CALL ? r->eip + length : 0;
    if (step.return_address && step.over && host->set_temporary(step.return_address)) {
      // Over a call there is nothing to see inside it: it runs at once, with no trap step into
      // its first instruction.
      step.frame = r->esp - 4;  // where the call puts the return address
      step.state = STEP_Int3;
      SetTrap(false);
      host->resume(false);
      return true;
    }
    SetTrap(true);
    step.state = STEP_Trap;
    host->resume(false);
    return true;
  }
  SetTrap(false);
  EndStep();
  host->clear_exception();
  return true;
}

bool ShouldTraceOver(uint32_t address) {
  if (address == 0) return false;
  if (src_any()) return src_by_address(address) ? false : HostTraceOverLibraryCalls();
  // The program's own module is entered; another module, or none, follows the setting.
  ModuleRecord* module = mod_by_address(address);
  if (module && module == mod_program()) return false;
  return HostTraceOverLibraryCalls();
}

bool RunTo(uint32_t target) { return RunToFrame(target, 0); }

bool FinishRunTo() {
  if (!running_to) return false;
  RegisterSnapshot* r = Regs();
  if (run_to.frame && r->eip == host->temporary() && r->esp <= run_to.frame) {
    host->remove_temporary();
    run_to.state = STEP_Pass;
    SetTrap(true);
    host->resume(false);
    return true;
  }
  RemoveTemporary();
  EndRunTo();
  return true;
}

bool RunToReturn() {
  if (!Paused()) return false;
  const CallFrameList* frames = CallFrames();
  // Entry 1 is the caller: a single frame has none to return to.
  if (frames->count < 2) return false;
  return RunToFrame(frames->code[1], frames->frame[0] + 4);
}

bool StepBack() {
  if (!Paused() || HistoryCount() == 0) return false;
  RegisterSnapshot s;
  PopHistory(&s);
  *Regs() = s;
  host->write_registers(&s);
  RaiseNotification(NTF_Registers);
  return true;
}

bool JumpTakenFor(const uint8_t* code, uint32_t size, uint32_t eflags, uint32_t ecx) {
  uint32_t i = 0;
  bool cx = false;  // the address-size prefix makes LOOP and JECXZ count in CX
  for (; i < size && IsPrefix(code[i]); i++)
    if (code[i] == 0x67) cx = true;
  if (i >= size) return false;
  uint8_t op = code[i];
  if (op >= 0x70 && op <= 0x7F) return ConditionHolds(op & 15, eflags);
  if (op == 0x0F)
    return i + 1 < size && (code[i + 1] & 0xF0) == 0x80 && ConditionHolds(code[i + 1] & 15, eflags);
  if (op < 0xE0 || op > 0xE3) return false;
  uint32_t mask = cx ? 0xFFFF : 0xFFFFFFFF;
  if (op == 0xE3) return (ecx & mask) == 0;
  if (((ecx - 1) & mask) == 0) return false;  // LOOPcc decrements first
  bool zf = eflags & 0x40;
  return op == 0xE2 || (op == 0xE1 ? zf : !zf);
}

bool JumpTaken() {
  if (!host || host->run_state() == RUN_None) return false;
  RegisterSnapshot* r = Regs();
  uint8_t bytes[MAX_INSTRUCTION_READ];
  uint32_t n = ReadCode(r->eip, bytes);
  InstrRecord ins;
  if (!n || !DecodeInstruction(bytes, n, r->eip, &ins, DECODE_LENGTH)) return false;
  if ((ins.kind & CMD_CLASS_MASK) != CMD_JCC) return false;
  return JumpTakenFor(bytes, n, r->eflags, r->ecx);
}

bool ContinueStepping() {
  if (!host) return false;
  if (host->last_exception() != CODE_SINGLE_STEP) return ContinueStep();
  // No trap step is due while a call runs at full speed: a guard fired inside it.
  if (stepping && step.state == STEP_Int3) return false;
  if (ContinueStep()) return true;
  if (running_to && run_to.state == STEP_Pass) {
    host->set_temporary(run_to.target);
    run_to.state = STEP_None;
    SetTrap(false);
    host->resume(false);
    return true;
  }
  return false;
}

bool CheckGuardStop() {
  bool taken = CheckGuardHit();
  if (Paused()) HandleOtherStop();
  return taken;
}

void HandleOtherStop() {
  if (!host) return;
  if (stepping) {
    if (step.state == STEP_Trap || step.state == STEP_Pass) SetTrap(false);
    host->remove_temporary();
    EndStep();
  }
  if (running_to) {
    if (run_to.state == STEP_Pass) SetTrap(false);
    host->remove_temporary();
    EndRunTo();
  }
}

bool SteppingAwaitsTrap() {
  return (stepping && (step.state == STEP_Trap || step.state == STEP_Pass)) ||
         (running_to && run_to.state == STEP_Pass);
}

void RecordResume() {
  // Only the states of a stop are recorded, and without the trap flag a step set on the way
  // out: going back to a state must not leave the thread to trap at its next instruction.
  if (!Paused()) return;
  RegisterSnapshot s = *Regs();
  s.eflags &= ~TRAP_FLAG;
  PushHistory(&s);
}

void ClearStepping() {
  if (stepping || running_to) {
    if (host) host->remove_temporary();
  }
  stepping = running_to = false;
  step = {};
  run_to = {};
}

bool RunToActive() { return running_to; }

void ClearRunTo() {
  if (!running_to) return;
  if (host) host->remove_temporary();
  running_to = false;
  run_to = {};
}

const StepRecord* CurrentStep() { return stepping ? &step : nullptr; }
const RunToRecord* CurrentRunTo() { return running_to ? &run_to : nullptr; }
