/*
 * Interprets a handful of x86 opcodes over a byte array and answers the stepping module's StepHost
 * calls from the same registers and memory. Reset() must come first, since it sizes the memory and
 * binds kHost. A stepping command ends in Resume(), which marks the thread running without
 * executing anything; Drive() then runs one instruction at a time and hands each exception to
 * Deliver(). Deliver() pauses the thread and calls the stepping module, which may resume it from
 * inside that call, and then Drive()'s loop goes on.
 */
#include "fakecpu.h"

#include <cstring>

#include "engine/guard.h"
#include "engine/history.h"
#include "engine/host.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/step.h"
#include "engine/stephost.h"

namespace fake {

RegisterSnapshot regs;
std::vector<uint8_t> mem;
std::map<uint32_t, uint8_t> user_bps;
uint32_t temp_address, temp_byte;
int resumes, trap_writes, register_writes, run_announcements;
uint32_t last_exception;
uint32_t dr[4], dr7, dr6;
bool debug_writes_fail;
std::map<std::string, std::pair<uint32_t, uint32_t>> locations;
bool (*condition)(const char* text);
uint64_t executed;
bool cpu_view_mode, trace_over_library_calls;

namespace {

int state = RUN_Paused;

// Written with subtractions so that a + n cannot wrap; n <= SIZE keeps SIZE - n from wrapping too.
// For a = 0x10FFE and n = 4, 0xFFFE exceeds 0xFFFC, so the range is refused.
bool In(uint32_t a, uint32_t n) { return a >= BASE && n <= SIZE && a - BASE <= SIZE - n; }
uint8_t& At(uint32_t a) { return mem[a - BASE]; }
uint32_t Load(uint32_t a) {
  uint32_t v = 0;
  memcpy(&v, &mem[a - BASE], 4);
  return v;
}
void SetDword(uint32_t a, uint32_t v) { memcpy(&mem[a - BASE], &v, 4); }
void Push(uint32_t v) {
  regs.esp -= 4;
  SetDword(regs.esp, v);
}
uint32_t Pop() {
  uint32_t v = Load(regs.esp);
  regs.esp += 4;
  return v;
}

RegisterSnapshot* Registers() { return &regs; }
bool Hold(bool) { return true; }
bool ReadRegs() { return true; }
bool WriteRegs(const RegisterSnapshot* in) {
  register_writes++;
  regs = *in;
  return true;
}
bool SetTrap(bool on) {
  trap_writes++;
  regs.eflags = on ? regs.eflags | 0x100 : regs.eflags & ~0x100u;
  return true;
}
uint32_t Read(uint32_t address, uint32_t size, void* out) {
  if (!In(address, size)) return 0;
  uint8_t* b = (uint8_t*)out;
  memcpy(b, &mem[address - BASE], size);
  // Readers get the program's bytes, not the planted ones. A lifted breakpoint shows no 0xCC here,
  // so its byte is left as read.
  for (auto& [a, byte] : user_bps)
    if (a >= address && a - address < size && b[a - address] == 0xCC) b[a - address] = byte;
  if (temp_address && temp_address >= address && temp_address - address < size)
    b[temp_address - address] = (uint8_t)temp_byte;
  return size;
}
bool SetTemporary(uint32_t address) {
  // The old byte goes back before a new one is saved, so setting the same address twice saves the
  // program's byte and not our 0xCC. An address outside memory ends with no temporary breakpoint
  // at all.
  if (temp_address) At(temp_address) = (uint8_t)temp_byte;
  temp_address = 0;
  if (!In(address, 1)) return false;
  temp_byte = At(address);
  At(address) = 0xCC;
  temp_address = address;
  return true;
}
void RemoveTemporary() {
  if (temp_address) At(temp_address) = (uint8_t)temp_byte;
  temp_address = 0;
}
uint32_t Temporary() { return temp_address; }
void BreakpointBytes(uint32_t from, uint32_t to, bool arm) {
  // Changes memory only, in [from, to); the entries stay in the map, so lifted breakpoints can be
  // armed again.
  for (auto& [a, byte] : user_bps)
    if (a >= from && a < to) At(a) = arm ? 0xCC : byte;
}
void Resume(bool) {
  RecordResume();  // ResumePoint's share: the history
  resumes++;
  state = RUN_Running;
}
int RunState() { return state; }
uint32_t LastException() { return last_exception; }
void ClearException() { last_exception = 0; }
void AnnounceRun() { run_announcements++; }
bool WriteDebug(const uint32_t a[4], uint32_t d7) {
  if (debug_writes_fail) return false;
  memcpy(dr, a, sizeof dr);
  dr7 = d7;
  return true;
}
bool ReadDr6(uint32_t* out) {
  *out = dr6;
  return true;
}
void ClearDr6() { dr6 = 0; }
bool Location(const char* text, uint32_t* a, uint32_t* size) {
  auto it = locations.find(text);
  if (it == locations.end()) return false;
  *a = it->second.first;
  *size = it->second.second;
  return true;
}
bool Condition(const char* text) { return condition && condition(text); }

// The initializers are positional, so their order must match StepHost's members.
const StepHost kHost = {Registers,  Hold,         ReadRegs,        WriteRegs,      SetTrap,
                        Read,       SetTemporary, RemoveTemporary, Temporary,      BreakpointBytes,
                        Resume,     RunState,     LastException,   ClearException, AnnounceRun,
                        WriteDebug, ReadDr6,      ClearDr6,        Location,       Condition};

// The pump's handling of one exception of the paused thread.
void Deliver(uint32_t code) {
  // Must precede the handlers: if one of them resumes, Resume() sets RUN_Running, and pausing
  // afterwards would undo that.
  state = RUN_Paused;
  last_exception = code;
  SetGuardHit(-1);
  if (code == 0x80000003) {
    // Execute() leaves EIP one past an int3. For a planted breakpoint it moves back, so the
    // program's own instruction can still run; an int3 of the program keeps EIP after it.
    uint32_t at = regs.eip - 1;
    if (at == temp_address || user_bps.count(at)) {
      regs.eip = at;
      if (!ContinueStepping()) FinishRunTo();
    } else {
      HandleOtherStop();
    }
  } else if (code == 0x80000004) {
    // Stepping gets the trap first; guards are checked only when it does not carry on.
    if (!ContinueStepping()) CheckGuardStop();
  } else {
    HandleOtherStop();
  }
}

// One instruction; answers the exception it raises, 0 for none.
uint32_t Execute() {
  executed++;
  uint32_t eip = regs.eip;
  uint8_t op = At(eip);
  switch (op) {
    case 0x90:
      regs.eip += 1;
      break;
    case 0x55:
      Push(regs.ebp);
      regs.eip += 1;
      break;
    case 0x5D:
      regs.ebp = Pop();
      regs.eip += 1;
      break;
    case 0x89:
      regs.ebp = regs.esp;
      regs.eip += 2;
      break;  // 89 E5
    case 0x48:
      regs.eax--;
      regs.eflags = regs.eax ? regs.eflags & ~0x40u : regs.eflags | 0x40;
      regs.eip += 1;
      break;
    case 0x74:
    case 0x75: {
      bool zf = regs.eflags & 0x40;
      regs.eip += 2;
      // The displacement is signed and counts from the next instruction: 75 F8 at BASE + 6 goes to
      // BASE + 8 - 8 = BASE.
      if (zf == (op == 0x74)) regs.eip += (int8_t)At(eip + 1);
      break;
    }
    case 0xE8:
      Push(eip + 5);
      regs.eip = eip + 5 + Load(eip + 1);
      break;
    case 0xC3:
      regs.eip = Pop();
      break;
    case 0xA3: {  // mov [imm32], eax: the guards watch it
      uint32_t target = Load(eip + 1);
      SetDword(target, regs.eax);
      regs.eip += 5;
      // Each slot has two enable bits in dr7, so slot 1 is tested with 0xC and reported as 2 in
      // dr6. Only the start address is compared, not the length field.
      for (int i = 0; i < 4; i++)
        if ((dr7 & (3u << (2 * i))) && dr[i] == target) dr6 |= 1u << i;
      // Raised after the write, with EIP already on the next instruction. The bits stay set until
      // ClearDr6().
      if (dr6 & 0xF) return 0x80000004;
      break;
    }
    case 0xCC:
      regs.eip += 1;
      return 0x80000003;
    default:
      // EIP stays on the faulting instruction.
      return 0xC000001D;  // ud2 and anything unknown
  }
  return 0;
}

}  // namespace

void Reset() {
  mem.assign(SIZE, 0x90);
  user_bps.clear();
  memset(&regs, 0, sizeof regs);
  regs.eip = BASE;
  regs.esp = STACK_TOP;
  regs.eflags = 0x202;
  temp_address = temp_byte = 0;
  resumes = trap_writes = register_writes = run_announcements = 0;
  last_exception = 0;
  memset(dr, 0, sizeof dr);
  dr7 = dr6 = 0;
  debug_writes_fail = false;
  locations.clear();
  condition = nullptr;
  executed = 0;
  state = RUN_Paused;
  cpu_view_mode = trace_over_library_calls = true;
  EngineHost settings = {};
  // Reads the variable at each call, so a test may change the setting after Reset().
  settings.cpu_view_mode = [] { return cpu_view_mode; };
  settings.trace_over_library_calls = [] { return trace_over_library_calls; };
  SetEngineHost(&settings);
  SetStepHost(&kHost);
  ClearStepping();
  ClearHistory();
}

void Put(uint32_t address, std::vector<uint8_t> bytes) {
  memcpy(&mem[address - BASE], bytes.data(), bytes.size());
}

// Lay out the code with Put() first: the byte saved here is what gets restored, and a later Put()
// would overwrite the 0xCC.
void AddUserBreakpoint(uint32_t address) {
  user_bps[address] = At(address);
  At(address) = 0xCC;
}

bool Paused() { return state == RUN_Paused; }

bool Drive(uint64_t budget) {
  for (uint64_t n = 0; state == RUN_Running; n++) {
    if (n >= budget) return false;
    // Sampled before execution because the trap is raised after the instruction completes. An
    // exception of the instruction itself takes precedence, so one instruction delivers at most
    // one.
    bool trapped = regs.eflags & 0x100;
    uint32_t code = Execute();
    if (!code && trapped) code = 0x80000004;
    if (code) Deliver(code);
  }
  return true;
}

uint32_t Dword(uint32_t a) { return In(a, 4) ? Load(a) : 0; }

}  // namespace fake
