// The source and watch panels and an inspector in a real qk.exe debugging srcstep.exe, whose
// lines come through the DWARF plug-in: the file at the stop, the label following the code
// view, a step by source line, a watch changing with it, an inspector on the watch. Screenshots
// stay in build/win32/screenshots for a person to look at.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "srcdrive.h"

namespace {

struct Wait {
  HWND window;
  const char* start;
};
bool TextStarts(void* arg) {
  Wait* w = (Wait*)arg;
  return TextOf(w->window).rfind(w->start, 0) == 0;
}
bool LabelAt(HWND source, const char* start) {
  Wait w{source, start};
  return WaitUntil(TextStarts, &w);
}
bool OneItem(void* list) { return SendMessageA((HWND)list, LB_GETCOUNT, 0, 0) == 1; }

TEST(WatchSourceE2E, SourceFollowsAStepByLineAndTheWatchChanges) {
  SrcStepRun run;
  std::string why;
  ASSERT_TRUE(StartSrcStep(&run, QK_EXE, QK_TARGETS "\\srcstep.exe", QK_DWARF, "watchsrc", &why))
      << why << "\n"
      << read_text_file(run.log);
  const std::string shots = QK_SHOTS;

  // The file at the stop: the line after the int3, "counter = 1;" (line 9).
  ASSERT_TRUE(WaitLines(run.log, "Source file ", 1)) << read_text_file(run.log);
  EXPECT_TRUE(LabelAt(run.source, "   9 ")) << TextOf(run.source);
  EXPECT_NE(TextOf(run.source).find("srcstep.c"), std::string::npos);

  ASSERT_TRUE(AddWatchByTyping(run.p, run.list, "counter"));
  EXPECT_TRUE(WaitUntil(OneItem, run.list));
  Sleep(300);
  Shoot(run.main, shots, "watchsrc-stop");

  // Stepping by line with the source panel focused: the mark and the label go to line 10, and
  // counter has become 1 (the screenshot shows it).
  SendMessageA(run.main, WM_COMMAND, 10067, 0);  // focus the source panel
  SendMessageA(run.main, WM_COMMAND, 10085, 0);  // step over
  ASSERT_TRUE(WaitLines(run.log, "EVN_Pause at ", run.pauses + 1));
  EXPECT_TRUE(LabelAt(run.source, "  10 ")) << TextOf(run.source);
  Sleep(300);
  Shoot(run.main, shots, "watchsrc-step");

  // Once more: the code view moves with the step, and the label follows it.
  SendMessageA(run.main, WM_COMMAND, 10085, 0);
  ASSERT_TRUE(WaitLines(run.log, "EVN_Pause at ", run.pauses + 2));
  EXPECT_TRUE(LabelAt(run.source, "  11 ")) << TextOf(run.source);

  // An inspector on the watch: the watch list, the watch selected.
  SendMessageA(run.main, WM_COMMAND, 10068, 0);  // focus the watch panel
  SendMessageA(run.watch, WM_COMMAND, 10163, 0);
  HWND inspector = WindowOf(run.p, "inspector");
  ASSERT_NE(inspector, nullptr);
  EXPECT_EQ(TextOf(inspector), "\\@WATCH\\");
  Sleep(300);
  Shoot(inspector, shots, "watchsrc-inspector");
  Shoot(run.main, shots, "watchsrc-main");

  EXPECT_EQ(CloseSrcStep(&run), 0u);
  std::string text = read_text_file(run.log);
  EXPECT_EQ(text.find("the module listing is shown"), std::string::npos) << text;
}

}  // namespace
