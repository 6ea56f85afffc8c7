// What a user meets first when qk.exe is handed a program: a file it cannot start is named with
// the reason in the log (and once in a box), the program's own options file applies to its first
// start, and closing the debugger under a running program says that it ended it, and how.
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <tlhelp32.h>  // after windows.h, which it needs
// clang-format on

#include <cstdio>
#include <cstring>

#include "drive.h"

namespace {

constexpr const char* kBanner = "Vexa Debugger 0.1,  release 20.12.2026";

std::string Target(const char* name) { return std::string(QK_TARGETS) + "\\" + name; }

// Index after the first line from `from` on that starts with `want`; 0 when none.
size_t Find(const std::vector<std::string>& lines, size_t from, const std::string& want) {
  for (size_t i = from; i < lines.size(); i++)
    if (lines[i].rfind(want, 0) == 0) return i + 1;
  return 0;
}

std::string All(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// Waits until the log holds a line starting with `want`.
bool WaitForLog(const std::string& log, const std::string& want, DWORD ms) {
  DWORD until = GetTickCount() + ms;
  do {
    if (Find(log_texts(read_text_file(log)), 0, want)) return true;
    Sleep(100);
  } while (GetTickCount() < until);
  return false;
}

// The system's own text for an error code, as the debugger writes it: on one line.
std::string SystemText(DWORD code) {
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text, nullptr);
  std::string s = text;
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// The headers of a 64-bit image: an MZ header pointing at a PE header for machine 0x8664 with
// a PE32+ optional header; enough for any loader to see what it is.
std::string Image64() {
  std::string b(0x400, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  b[0x3C] = 0x80;
  memcpy(&b[0x80], "PE\0\0", 4);
  b[0x84] = 0x64;  // machine 0x8664
  b[0x85] = (char)0x86;
  b[0x86] = 1;           // one section
  b[0x94] = (char)0xF0;  // size of the optional header
  b[0x96] = 0x22;        // executable, large-address aware
  b[0x98] = 0x0B;        // PE32+ magic 0x20B
  b[0x99] = 0x02;
  return b;
}

struct BadProgram {
  const char* what;
  const char* file;  // in the run folder
  // Makes the file; answers the reason when it depends on the path, else "".
  std::string (*make)(const std::string& path);
  std::string reason;
};

// A 32-bit x86 header the check before the start lets through, over nothing a loader can map:
// the system refuses it, and its message names the file in place of its "%1".
std::string BrokenImage32(const std::string& path) {
  std::string b = Image64();
  b[0x84] = 0x4C;  // machine 0x14C
  b[0x85] = 0x01;
  b[0x98] = 0x0B;  // PE32 magic 0x10B, with the optional header size of PE32+
  b[0x99] = 0x01;
  WriteFile(path, b);
  std::string text = SystemText(ERROR_BAD_EXE_FORMAT);
  size_t at = text.find("%1");
  if (at != std::string::npos) text.replace(at, 2, path);
  return text + " (error 193)";
}

TEST(LoadE2E, ProgramsThatCannotStartAreNamedWithTheirReason) {
  const BadProgram cases[] = {
      {"missing path", "missing.exe", [](const std::string&) { return std::string(); },
       SystemText(ERROR_FILE_NOT_FOUND)},
      {"missing folder", "no such folder\\app.exe",
       [](const std::string&) { return std::string(); }, SystemText(ERROR_PATH_NOT_FOUND)},
      {"folder", "folder.exe",
       [](const std::string& path) {
         CreateDirectoryA(path.c_str(), nullptr);
         return std::string();
       },
       "a folder, not a program"},
      {"text file renamed", "notes.exe",
       [](const std::string& path) {
         WriteFile(path, "These are my notes, not a program.\r\n");
         return std::string();
       },
       "not a 32-bit x86 program (no MZ header: not a Windows program)"},
      {"64-bit program", "x64.exe",
       [](const std::string& path) {
         WriteFile(path, Image64());
         return std::string();
       },
       "not a 32-bit x86 program (machine 0x8664, x86-64)"},
      {"32-bit program the system refuses", "broken.exe", BrokenImage32, ""},
  };
  for (const BadProgram& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = make_run_folder(QK_EXE, "load-bad");
    std::string program = folder + "\\" + c.file;
    std::string made = c.make(program);
    std::string reason = made.empty() ? c.reason : made;
    QkProcess p;
    ASSERT_TRUE(start_qk(&p, folder, "-quiet \"" + program + "\""));
    HWND main = find_main_window(p, 30000);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(WaitForLog(folder + "\\qk.log", "Reason: ", 20000));
    // Left as with no program.
    char caption[300] = "";
    GetWindowTextA(main, caption, sizeof caption);
    EXPECT_STREQ(caption, kBanner);
    PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_exit(&p, 30000), 0u);
    close_process(&p);

    std::vector<std::string> lines = log_texts(read_text_file(folder + "\\qk.log"));
    size_t at = Find(lines, 0, "Processing command to load module '" + program + "'");
    ASSERT_NE(at, 0u) << All(lines);
    ASSERT_LT(at + 1, lines.size());
    EXPECT_EQ(lines[at], "Cannot open executable '" + program + "'");
    EXPECT_EQ(lines[at + 1], "Reason: " + reason);
    EXPECT_EQ(Find(lines, 0, "EVN_Load"), 0u) << All(lines);
    EXPECT_EQ(lines.back(), "Bye!");
  }
}

// Every visible top-level window of the process with the dialog class: its message boxes.
std::vector<HWND> Boxes(DWORD pid) { return process_windows(pid, "#32770"); }

BOOL CALLBACK AddText(HWND child, LPARAM lp) {
  char text[600] = "";
  GetWindowTextA(child, text, sizeof text);
  *(std::string*)lp += std::string(text) + "\n";
  return TRUE;
}

// The texts of a window's children (a message box's text is one of them).
std::string ChildTexts(HWND hwnd) {
  std::string all;
  EnumChildWindows(hwnd, AddText, (LPARAM)&all);
  return all;
}

TEST(LoadE2E, WithoutQuietTheReasonIsShownOnceInABox) {
  std::string folder = make_run_folder(QK_EXE, "load-box");
  std::string program = folder + "\\x64.exe";
  WriteFile(program, Image64());
  QkProcess p;
  ASSERT_TRUE(start_qk(&p, folder, "\"" + program + "\""));
  ASSERT_NE(find_main_window(p, 30000), nullptr);
  std::vector<HWND> boxes;
  for (int i = 0; i < 300 && boxes.empty(); i++, Sleep(50)) boxes = Boxes(p.pi.dwProcessId);
  ASSERT_EQ(boxes.size(), 1u);
  char caption[100] = "";
  GetWindowTextA(boxes[0], caption, sizeof caption);
  EXPECT_STREQ(caption, "Vexa Debugger");
  std::string texts = ChildTexts(boxes[0]);
  EXPECT_NE(texts.find("Cannot open executable '" + program + "'"), std::string::npos) << texts;
  EXPECT_NE(texts.find("not a 32-bit x86 program (machine 0x8664, x86-64)"), std::string::npos)
      << texts;
  // Dismissed, it does not come back, and the debugger is still there, empty.
  PostMessageA(boxes[0], WM_COMMAND, IDOK, 0);
  for (int i = 0; i < 200 && IsWindow(boxes[0]); i++) Sleep(50);
  EXPECT_FALSE(IsWindow(boxes[0]));
  Sleep(1000);
  EXPECT_TRUE(Boxes(p.pi.dwProcessId).empty());
  HWND main = find_main_window(p, 1000);
  ASSERT_NE(main, nullptr);
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(&p, 30000), 0u);
  close_process(&p);
}

// The hot key with the debugger in front resumes a paused program and minimizes the debugger.
// Bringing it to the front may take more than one try on a loaded machine; a key that only
// brought it forward leaves the program paused, so the next one is the resume.
bool ResumeWithHotKey(HWND main) {
  for (int attempt = 0; attempt < 5; attempt++) {
    SetForegroundWindow(main);
    Sleep(200);
    PostMessageA(main, WM_HOTKEY, 1, 0);
    for (int i = 0; i < 60; i++, Sleep(50))
      if (IsIconic(main)) return true;
  }
  return false;
}

TEST(LoadE2E, ArgumentsOfTheOptionsFileReachTheFirstStart) {
  std::string folder = make_run_folder(QK_EXE, "load-args");
  std::string program = folder + "\\args.exe";
  ASSERT_TRUE(CopyFileA(Target("args.exe").c_str(), program.c_str(), FALSE));
  const std::string line = "args.exe \"from the options file\" second";
  WriteFile(folder + "\\qk.ini", "Arguments=" + line + "\n");
  std::string out = folder + "\\args.out";
  SetEnvironmentVariableA("QK_ARGS_OUT", out.c_str());  // qk.exe and its program inherit it
  QkProcess p;
  bool started = start_qk(&p, folder, "-quiet \"" + program + "\"");
  SetEnvironmentVariableA("QK_ARGS_OUT", nullptr);
  ASSERT_TRUE(started);
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  std::string log = folder + "\\qk.log";
  ASSERT_TRUE(WaitForLog(log, "EVN_Initiate", 20000)) << All(log_texts(read_text_file(log)));
  // Stopped at its first stop (the second pause), then let run to its end.
  DWORD until = GetTickCount() + 20000;
  size_t at = 0;
  while (GetTickCount() < until) {
    std::vector<std::string> lines = log_texts(read_text_file(log));
    at = Find(lines, Find(lines, 0, "EVN_Initiate"), "EVN_Pause at ");
    if (at) break;
    Sleep(100);
  }
  ASSERT_NE(at, 0u);
  ASSERT_TRUE(ResumeWithHotKey(main));
  EXPECT_TRUE(WaitForLog(log, "DEBUG_EVENT: EXIT_PROCESS", 20000));
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(&p, 30000), 0u);
  close_process(&p);
  EXPECT_EQ(read_text_file(out), line);
}

// The processes running an executable of this name.
std::vector<DWORD> ProcessesNamed(const std::string& name) {
  std::vector<DWORD> ids;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 pe;
  pe.dwSize = sizeof pe;
  for (BOOL ok = Process32First(snap, &pe); ok; ok = Process32Next(snap, &pe))
    if (!_stricmp(pe.szExeFile, name.c_str())) ids.push_back(pe.th32ProcessID);
  CloseHandle(snap);
  return ids;
}

TEST(LoadE2E, ClosingTheDebuggerUnderARunningProgramLogsItsTermination) {
  std::string folder = make_run_folder(QK_EXE, "load-close");
  // A name of its own, so this test finds its program among the other tests' sleepers.
  char name[64];
  snprintf(name, sizeof name, "sleeper-%lu.exe", GetCurrentProcessId());
  std::string program = folder + "\\" + name;
  ASSERT_TRUE(CopyFileA(Target("sleeper.exe").c_str(), program.c_str(), FALSE));
  QkProcess p;
  ASSERT_TRUE(start_qk(&p, folder, "-quiet \"" + program + "\""));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  std::string log = folder + "\\qk.log";
  ASSERT_TRUE(WaitForLog(log, "EVN_Initiate", 20000));
  ASSERT_TRUE(ResumeWithHotKey(main));
  std::vector<DWORD> ids = ProcessesNamed(name);
  ASSERT_EQ(ids.size(), 1u);
  HANDLE sleeper = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, ids[0]);
  ASSERT_NE(sleeper, nullptr);
  EXPECT_EQ(WaitForSingleObject(sleeper, 500), (DWORD)WAIT_TIMEOUT);  // it runs

  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(&p, 30000), 0u);
  close_process(&p);
  ASSERT_EQ(WaitForSingleObject(sleeper, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(sleeper, &code);
  CloseHandle(sleeper);
  EXPECT_EQ(code, 0xC0000354u);

  std::vector<std::string> lines = log_texts(read_text_file(log));
  size_t at = Find(lines, 0, "Terminating executable " + program);
  ASSERT_NE(at, 0u) << All(lines);
  ASSERT_LT(at, lines.size());
  EXPECT_EQ(lines[at], "Terminated with exit code 0xC0000354");
  EXPECT_NE(Find(lines, at, "EVN_Unload"), 0u);
  EXPECT_EQ(lines.back(), "Bye!");
}

}  // namespace
