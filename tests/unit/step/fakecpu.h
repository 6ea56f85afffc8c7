// A tiny made-up x86 thread behind StepHost: enough instructions to run calls, returns,
// recursion and a loop (nop, push/pop ebp, mov ebp,esp, dec eax, jz/jnz rel8, call rel32, ret,
// mov [imm32],eax which the guards watch, int3, ud2), with breakpoints as real 0xCC bytes. Drive()
// plays the debug event pump: it runs the thread while it is let go, delivers each trap step and
// int3 to the stepping module the way the pump does, and ends when the thread stays paused.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/registers.h"

namespace fake {

constexpr uint32_t BASE = 0x1000;  // code and data live in [BASE, BASE + SIZE)
constexpr uint32_t SIZE = 0x10000;
constexpr uint32_t STACK_TOP = BASE + SIZE - 0x100;

extern RegisterSnapshot regs;
extern std::vector<uint8_t> mem;
extern std::map<uint32_t, uint8_t> user_bps;  // armed or lifted: address -> program byte
extern uint32_t temp_address;                 // 0 when none
extern int resumes;                           // ResumeThread calls
extern int trap_writes;                       // set_trap_flag calls
extern int register_writes;                   // write_registers calls
extern int run_announcements;
extern uint32_t last_exception;
extern uint32_t dr[4], dr7, dr6;
extern bool debug_writes_fail;
extern std::map<std::string, std::pair<uint32_t, uint32_t>> locations;  // guard text -> (a, size)
extern bool (*condition)(const char* text);
// Instructions executed while running (at full speed or trapped).
extern uint64_t executed;

// The settings stepping reads.
extern bool cpu_view_mode, trace_over_library_calls;

// Fresh memory (all nop), registers (EIP = BASE, ESP = STACK_TOP), counters, settings on; binds
// the host.
void Reset();
void Put(uint32_t address, std::vector<uint8_t> bytes);
void AddUserBreakpoint(uint32_t address);
bool Paused();
// Runs the thread until it stays paused or `budget` instructions pass; false on the budget.
bool Drive(uint64_t budget = 1000000);
// A dword of the fake memory, 0 outside it.
uint32_t Dword(uint32_t address);

}  // namespace fake
