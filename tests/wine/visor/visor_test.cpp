// The crash reporter under Wine: visor_child fails in each way the debugger can; its log must
// hold the whole report with the routines named from its map, and it must end with 0xFFFFFFFF.
#include "app/visor.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ChildRun {
  DWORD exit_code = STILL_ACTIVE;
  std::vector<std::string> lines;  // the log without stamps
  std::string log;
};

// Runs a copy of visor_child (with its map) in a folder of its own.
ChildRun run_child(const std::string& mode) {
  ChildRun run;
  char tmp[MAX_PATH];
  GetTempPathA(sizeof tmp, tmp);
  std::string folder =
      std::string(tmp) + "qk-visor-" + mode + "-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string child(VISOR_CHILD);
  std::string exe = folder + "\\visor_child.exe";
  EXPECT_TRUE(CopyFileA(child.c_str(), exe.c_str(), FALSE));
  EXPECT_TRUE(CopyFileA((child.substr(0, child.size() - 4) + ".map").c_str(),
                        (folder + "\\visor_child.map").c_str(), FALSE));
  std::string cmd = "\"" + exe + "\" " + mode;
  std::vector<char> line(cmd.begin(), cmd.end());
  line.push_back(0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &si, &pi)) {
    ADD_FAILURE() << "cannot start " << exe;
    return run;
  }
  if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << mode << ": the child hangs";
    TerminateProcess(pi.hProcess, 1);
  }
  GetExitCodeProcess(pi.hProcess, &run.exit_code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  std::ifstream in(folder + "\\visor_child.log", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  run.log = ss.str();
  std::istringstream lines(run.log);
  std::string l;
  while (std::getline(lines, l)) {
    size_t tab = l.find('\t');
    run.lines.push_back(l[0] == ' ' && tab != std::string::npos ? l.substr(tab + 1) : l);
  }
  return run;
}

bool is_frame(const std::string& line) { return line.rfind("\t[", 0) == 0; }
bool names(const std::string& line, const std::string& routine) {
  return line.size() > routine.size() &&
         line.compare(line.size() - routine.size() - 1, std::string::npos, " " + routine) == 0;
}

struct Case {
  const char* mode;
  const char* message;                // a regular expression for the text after "Message: "
  std::vector<std::string> routines;  // named by frame lines in this order, innermost first
};

TEST(Visor, EveryFailureEndsInTheReportAndExitCodeMinusOne) {
  const Case cases[] = {
      {"null",
       "Access violation",
       {"WriteThroughNull", "CallsTheFault", "GuardedNullWrite", "Guarded", "main"}},
      {"assert",
       "Assertion child [0-9]+: answer == 42",
       {"FatalError", "qk_assert_failed", "FailsACheck", "GuardedAssert", "Guarded", "main"}},
      // Through the system's message dispatch, which calls the window procedure.
      {"timer",
       "Access violation",
       {"WriteThroughNull", "FaultInTimer", "ChildWindowProc", "RunWindow", "GuardedTimerFault",
        "Guarded", "main"}},
      // The system swallows faults of WM_CREATE under CreateWindow: the vectored handler sees
      // it. The frame chain ends in the system's callback frame, so the window procedure is the
      // last of ours in it.
      {"create", "Access violation", {"WriteThroughNull", "FaultInCreate", "ChildWindowProc"}},
      // After the protected call returned: the depth is back to 0 and the report still comes.
      {"fatal_after",
       "visor test: fatal after the protected call",
       {"FatalError", "FatalAfterTheProtectedCall", "main"}},
      {"runtime_after", "Access violation", {"RuntimeFaultAfterTheProtectedCall", "main"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ChildRun run = run_child(c.mode);
    EXPECT_EQ(run.exit_code, 0xFFFFFFFFu);
    const std::vector<std::string>& lines = run.lines;
    auto it = std::find(lines.begin(), lines.end(), "============= EXCEPTION =============");
    ASSERT_NE(it, lines.end()) << run.log;
    size_t at = (size_t)(it - lines.begin());
    ASSERT_GE(lines.size(), at + 8) << run.log;
    EXPECT_TRUE(std::regex_match(lines[at + 1], std::regex("Address: [0-9A-F]+"))) << lines[at + 1];
    EXPECT_TRUE(std::regex_match(lines[at + 2], std::regex(std::string("Message: ") + c.message)))
        << lines[at + 2];
    EXPECT_TRUE(std::regex_match(lines[at + 3],
                                 std::regex("EAX: [ 0-9A-F]{8} EBX: [ 0-9A-F]{8} ECX: [ 0-9A-F]{8} "
                                            "EDX: [ 0-9A-F]{8}")))
        << lines[at + 3];
    EXPECT_TRUE(std::regex_match(lines[at + 4],
                                 std::regex("ESI: [ 0-9A-F]{8} EDI: [ 0-9A-F]{8} ESP: [ 0-9A-F]{8} "
                                            "EBP: [ 0-9A-F]{8}")))
        << lines[at + 4];
    EXPECT_EQ(lines[at + 5], "=======  EBP | EIP(symbolic) | EIP  ======");
    size_t frame = at + 6;
    for (const std::string& routine : c.routines) {
      while (frame < lines.size() && is_frame(lines[frame]) && !names(lines[frame], routine))
        frame++;
      ASSERT_TRUE(frame < lines.size() && is_frame(lines[frame]))
          << "no frame of " << routine << "\n"
          << run.log;
      frame++;
    }
    while (frame < lines.size() && is_frame(lines[frame])) frame++;
    ASSERT_LT(frame, lines.size()) << run.log;
    EXPECT_EQ(lines[frame], "Total frame count: " + std::to_string(frame - (at + 6))) << run.log;
    EXPECT_EQ(frame + 1, lines.size()) << "the report is the last thing\n" << run.log;
  }
}

TEST(Visor, CyclicFrameChainEndsTheWalk) {
  ChildRun run = run_child("cyclic");
  EXPECT_EQ(run.exit_code, 0xFFFFFFFFu);
  ASSERT_FALSE(run.lines.empty()) << run.log;
  // The faulting frame, then the frame its pointer names (itself), then the walk stops.
  EXPECT_EQ(run.lines.back(), "Total frame count: 2") << run.log;
}

int depth_inside = -1;
void record_depth() { depth_inside = GuardDepth(); }
void nested() {
  Guarded(record_depth);
  EXPECT_EQ(GuardDepth(), 1);
}

TEST(Visor, ProtectionDepthFallsBackWhenTheCallReturns) {
  EXPECT_EQ(GuardDepth(), 0);
  EXPECT_TRUE(Guarded(nested));
  EXPECT_EQ(depth_inside, 2);
  EXPECT_EQ(GuardDepth(), 0);
}

}  // namespace
