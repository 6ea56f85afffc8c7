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

struct ImageRange {
  uint32_t base = 0, end = 0;
};

// The image range of qk.exe from its own headers (it loads at its preferred base).
ImageRange image_range(const std::string& exe) {
  std::string bytes = read_text_file(exe);
  ImageRange r;
  if (bytes.size() < 0x40) return r;
  uint32_t pe = *(const uint32_t*)(bytes.data() + 0x3C);
  if (pe + 0x54 > bytes.size()) return r;
  r.base = *(const uint32_t*)(bytes.data() + pe + 0x34);
  r.end = r.base + *(const uint32_t*)(bytes.data() + pe + 0x50);
  return r;
}

// How many return addresses of the frame chain from `ebp` lie inside the image.
int frames_in_image(HANDLE process, uint32_t ebp, const ImageRange& image) {
  int inside = 0;
  for (int i = 0; i < 64 && ebp; i++) {
    uint32_t frame[2];
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, (LPCVOID)(uintptr_t)ebp, frame, sizeof frame, &got) ||
        got != sizeof frame)
      break;
    if (frame[1] >= image.base && frame[1] < image.end) inside++;
    if (frame[0] <= ebp) break;
    ebp = frame[0];
  }
  return inside;
}

TEST(Crash, MainLoopFaultWritesTheReportWithRoutineNamesAndExitsWithMinusOne) {
  QkProcess p;
  std::string folder = make_run_folder(QK_EXE, "crash");
  ASSERT_TRUE(start_qk(&p, folder, ""));
  ASSERT_NE(find_main_window(p, 30000), nullptr);
  Sleep(200);  // let it settle into the message loop
  // Stop the thread where its frame chain runs back through the program's own start-up: when it
  // is caught inside a dispatched message, the chain ends at the system's callback frame and
  // the report could not reach the loop's routines.
  ImageRange image = image_range(folder + "\\qk.exe");
  ASSERT_NE(image.end, 0u);
  CONTEXT ctx{};
  bool settled = false;
  for (int attempt = 0; attempt < 200 && !settled; attempt++) {
    ASSERT_NE(SuspendThread(p.pi.hThread), (DWORD)-1);
    ctx = CONTEXT{};
    ctx.ContextFlags = CONTEXT_CONTROL;
    ASSERT_TRUE(GetThreadContext(p.pi.hThread, &ctx));
    settled = frames_in_image(p.pi.hProcess, ctx.Ebp, image) >= 3;
    if (!settled) {
      ResumeThread(p.pi.hThread);
      Sleep(7);
    }
  }
  ASSERT_TRUE(settled) << "the main thread never showed its start-up frames";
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
