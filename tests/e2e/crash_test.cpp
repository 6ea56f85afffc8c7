// The whole qk.exe faulting in its main loop: another process sets the main thread's EIP to 0
// once the main window is up. The crash report must name the main loop's routines from qk.map,
// and the process must end with 0xFFFFFFFF.
#include <gtest/gtest.h>

#include <algorithm>

#include "drive.h"

namespace {

bool is_frame(const std::string& line) { return line.rfind("\t[", 0) == 0; }
// A frame line ends with the routine's name.
bool names(const std::string& line, const std::string& routine) {
  return line.size() > routine.size() &&
         line.compare(line.size() - routine.size() - 1, std::string::npos, " " + routine) == 0;
}

TEST(Crash, MainLoopFaultWritesTheReportWithRoutineNamesAndExitsWithMinusOne) {
  QkProcess p;
  std::string folder = make_run_folder(QK_EXE, "crash");
  ASSERT_TRUE(start_qk(&p, folder, ""));
  ASSERT_NE(find_main_window(p, 30000), nullptr);
  Sleep(200);  // let it settle into the message loop
  ASSERT_NE(SuspendThread(p.pi.hThread), (DWORD)-1);
  CONTEXT ctx{};
  ctx.ContextFlags = CONTEXT_CONTROL;
  ASSERT_TRUE(GetThreadContext(p.pi.hThread, &ctx));
  ctx.Eip = 0;
  ASSERT_TRUE(SetThreadContext(p.pi.hThread, &ctx));
  ResumeThread(p.pi.hThread);
  DWORD code = wait_exit(&p, 30000);
  close_process(&p);
  EXPECT_EQ(code, 0xFFFFFFFFu);

  std::string log = read_text_file(folder + "\\qk.log");
  std::vector<std::string> lines = log_texts(log);
  auto it = std::find(lines.begin(), lines.end(), "============= EXCEPTION =============");
  ASSERT_NE(it, lines.end()) << log;
  size_t at = (size_t)(it - lines.begin());
  ASSERT_GE(lines.size(), at + 8) << log;
  EXPECT_EQ(lines[at + 1], "Address: 0");
  EXPECT_EQ(lines[at + 2], "Message: Access violation");
  EXPECT_EQ(lines[at + 3].rfind("EAX: ", 0), 0u) << lines[at + 3];
  EXPECT_NE(lines[at + 3].find(" EDX: "), std::string::npos) << lines[at + 3];
  EXPECT_EQ(lines[at + 4].rfind("ESI: ", 0), 0u) << lines[at + 4];
  EXPECT_NE(lines[at + 4].find(" EBP: "), std::string::npos) << lines[at + 4];
  EXPECT_EQ(lines[at + 5], "=======  EBP | EIP(symbolic) | EIP  ======");
  EXPECT_EQ(lines[at + 6].rfind("\t[", 0), 0u) << lines[at + 6];
  EXPECT_NE(lines[at + 6].find("] = 0 [000000]"), std::string::npos) << lines[at + 6];
  // The frames from the loop out: each routine's name ends a frame line, in this order.
  size_t frame = at + 6;
  for (const std::string routine : {"RunDebugger", "Guarded", "WinMain"}) {
    while (frame < lines.size() && is_frame(lines[frame]) && !names(lines[frame], routine)) frame++;
    ASSERT_TRUE(frame < lines.size() && is_frame(lines[frame])) << "no frame of " << routine << "\n"
                                                                << log;
    frame++;
  }
  while (frame < lines.size() && is_frame(lines[frame])) frame++;
  ASSERT_LT(frame, lines.size()) << log;
  int frames = (int)(frame - (at + 6));
  EXPECT_EQ(lines[frame], "Total frame count: " + std::to_string(frames));
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "Bye!"), lines.end());
}

}  // namespace
