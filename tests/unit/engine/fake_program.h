// A small program for the engine's native tests, behind the fake I/O seam: one page of NOPs at
// CODE, a main thread MAIN and a worker WORKER, started the way the shell starts a program and
// stopped at its loader breakpoint.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "engine/tio_fake.h"

constexpr uint32_t PID = 100, MAIN = 101, WORKER = 102;
constexpr uint32_t CODE = 0x401000;

extern std::vector<int> Events;
// Whether each event arrived while the debug event that caused it still waited for its
// continue.
extern std::vector<bool> EventsWhileHeld;
// The base of the debug event that caused each state event, 0 when none did.
extern std::vector<uint32_t> EventBases;

class FakeProgram : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Hands one event to the engine, as if the program had just sent it.
  void Send(const TargetEvent& ev);
  TargetEvent Exception(uint32_t thread, uint32_t code, uint32_t address, bool first = true);
  TargetEvent Plain(uint32_t kind, uint32_t thread);
  // The program's own byte stays in the fake's memory; what the engine wrote is visible here.
  uint8_t Byte(uint32_t address) { return *fake_bytes(address); }
  FakeContinue LastContinue() { return fake_continue_at(fake_continue_count() - 1); }
};
