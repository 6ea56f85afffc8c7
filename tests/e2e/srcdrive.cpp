/*
 * Drives a real qk.exe from outside its process: it finds windows by class, posts input to them,
 * and learns what the debugger did by polling its log file. StartSrcStep prepares the folder and
 * settings, starts the debugger and fills a SrcStepRun with the process, the panel windows and the
 * count of pauses so far. Later waits build on that count, since log lines are counted from the
 * start of the run. CloseSrcStep ends the run in order, and the destructor of SrcStepRun cleans up
 * after an early return.
 */
#include "srcdrive.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
struct Find {
  DWORD pid;
  const char* cls;
  HWND found;
};
BOOL CALLBACK FindChild(HWND h, LPARAM lp) {
  Find* f = (Find*)lp;
  char cls[64];
  // The first match is kept; the enumeration runs on, but later windows of the class no longer
  // replace it.
  if (!f->found && GetClassNameA(h, cls, sizeof cls) && !strcmp(cls, f->cls)) f->found = h;
  return TRUE;
}
BOOL CALLBACK FindTop(HWND h, LPARAM lp) {
  Find* f = (Find*)lp;
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid == f->pid) {
    // The top-level window is tested itself, because EnumChildWindows reports only what lies below
    // it.
    FindChild(h, lp);
    EnumChildWindows(h, FindChild, lp);
  }
  return TRUE;
}
void ResetPluginPath() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\VexaDebugger", 0, KEY_SET_VALUE, &key) == 0) {
    RegDeleteValueA(key, "PluginPath");
    RegCloseKey(key);
  }
}
}  // namespace

int CountLines(const std::string& log, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : log_texts(read_text_file(log))) n += l.rfind(prefix, 0) == 0;
  return n;
}

// The count is a total over the whole log, so to wait for one new line a caller passes the number
// already there plus one.
bool WaitLines(const std::string& log, const std::string& prefix, int count, DWORD ms) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(50))
    if (CountLines(log, prefix) >= count) return true;
  return false;
}

HWND WindowOf(const QkProcess& p, const char* cls, DWORD ms) {
  for (DWORD start = GetTickCount();; Sleep(50)) {
    Find f{p.pi.dwProcessId, cls, nullptr};
    EnumWindows(FindTop, (LPARAM)&f);
    // The deadline is tested after a search, so even a wait of 0 ms looks once.
    if (f.found || GetTickCount() - start > ms) return f.found;
  }
}

std::string TextOf(HWND h) {
  char text[512] = "";
  // A window that hangs or takes over five seconds leaves the text empty instead of blocking the
  // caller.
  SendMessageTimeoutA(h, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, nullptr);
  return text;
}

bool WaitUntil(bool (*done)(void*), void* arg, DWORD ms) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(20))
    if (done(arg)) return true;
  return done(arg);
}

void Shoot(HWND w, const std::string& folder, const char* name) {
  RECT r;
  GetWindowRect(w, &r);
  int width = r.right - r.left, height = r.bottom - r.top;
  HDC screen = GetDC(nullptr), mem = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(mem, bm);
  BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  // GetDIBits needs a bitmap that is not selected into a device context.
  SelectObject(mem, old);
  BITMAPINFOHEADER ih{sizeof ih, width, height, 1, 24, BI_RGB};
  // BMP rows are padded to four bytes: a width of 5 gives 15 bytes, rounded up to 16.
  std::vector<char> rows((size_t)((width * 3 + 3) & ~3) * height);
  GetDIBits(mem, bm, 0, height, rows.data(), (BITMAPINFO*)&ih, DIB_RGB_COLORS);
  CreateDirectoryA(folder.c_str(), nullptr);
  FILE* f = fopen((folder + "\\" + name + ".bmp").c_str(), "wb");
  if (f) {
    BITMAPFILEHEADER fh{0x4D42, (DWORD)(sizeof fh + sizeof ih + rows.size()), 0, 0,
                        (DWORD)(sizeof fh + sizeof ih)};
    fwrite(&fh, sizeof fh, 1, f);
    fwrite(&ih, sizeof ih, 1, f);
    fwrite(rows.data(), rows.size(), 1, f);
    fclose(f);
  }
  DeleteObject(bm);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

bool AddWatchByTyping(const QkProcess& p, HWND list, const char* expression) {
  // Posted, not sent: a send would return only after the handler, which may still be running the
  // dialog that is filled in below.
  PostMessageA(list, WM_CHAR, (WPARAM)expression[0], 0);
  HWND box = WindowOf(p, "#32770");
  if (!box) return false;
  HWND edit = nullptr;
  for (DWORD start = GetTickCount(); !edit && GetTickCount() - start < 10000; Sleep(20)) {
    edit = FindWindowExA(box, nullptr, "Edit", nullptr);
    if (!edit)
      edit =
          FindWindowExA(FindWindowExA(box, nullptr, "ComboBox", nullptr), nullptr, "Edit", nullptr);
  }
  if (!edit) return false;
  SendMessageA(edit, WM_SETTEXT, 0, (LPARAM)expression);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(20))
    if (!IsWindow(box)) return true;
  return false;
}

SrcStepRun::~SrcStepRun() {
  // CloseSrcStep clears the process handle, so a run ended there is not closed twice.
  if (p.pi.hProcess) close_process(&p);
  ResetPluginPath();
}

bool StartSrcStep(SrcStepRun* run, const char* qk_exe, const char* target, const char* dwarf,
                  const char* tag, std::string* why) {
  run->folder = make_run_folder(qk_exe, tag);
  run->log = run->folder + "\\qk.log";
  std::string copy = run->folder + "\\srcstep.exe", plugins = run->folder + "\\plugin";
  CreateDirectoryA(plugins.c_str(), nullptr);
  if (!CopyFileA(target, copy.c_str(), FALSE) ||
      !CopyFileA(dwarf, (plugins + "\\dwarf.dll").c_str(), FALSE)) {
    *why = "cannot copy the program or the plug-in";
    return false;
  }
  set_setting("PluginPath", plugins);
  set_arguments_setting("");
  if (!start_qk(&run->p, run->folder, "\"" + copy + "\"") ||
      !(run->main = find_main_window(run->p, 30000))) {
    *why = "qk.exe did not start";
    return false;
  }
  // The start-up stops: the loader's breakpoint, EVN_Initiate, then main (the plug-in names it).
  int pauses = 0;
  bool at_main = false;
  // Each poll rereads the log from the top, hence the reset count. A pause, EVN_Initiate and
  // another pause give two pauses, and the second sets at_main.
  for (DWORD start = GetTickCount(); !at_main && GetTickCount() - start < 30000; Sleep(50)) {
    bool initiated = false;
    pauses = 0;
    for (const std::string& l : log_texts(read_text_file(run->log))) {
      if (l.rfind("EVN_Pause at ", 0) == 0) {
        pauses++;
        at_main = at_main || initiated;
      }
      initiated = initiated || l == "EVN_Initiate";
    }
  }
  if (!at_main) {
    *why = "no stop at main after EVN_Initiate";
    return false;
  }
  // And nothing after it for half a second.
  for (int still = 0; still < 5; Sleep(100)) {
    int now = CountLines(run->log, "EVN_Pause at ");
    // Five equal counts in a row, 100 ms apart, are needed; a new pause starts the row again.
    still = now == pauses ? still + 1 : 0;
    pauses = now;
  }
  PostMessageA(run->main, WM_COMMAND, 10077, 0);  // run to the int3 in steps()
  if (!WaitLines(run->log, "EVN_Pause at ", pauses + 1)) {
    *why = "the program did not stop at its int3";
    return false;
  }
  run->pauses = pauses + 1;
  run->source = WindowOf(run->p, "source");
  run->watch = WindowOf(run->p, "watch");
  // With a null parent FindWindowExA would search the desktop's children, so a missing watch panel
  // must not reach it.
  run->list = run->watch ? FindWindowExA(run->watch, nullptr, "ListBox", nullptr) : nullptr;
  if (!run->source || !run->list) {
    *why = "no source or watch panel";
    return false;
  }
  return true;
}

DWORD CloseSrcStep(SrcStepRun* run) {
  PostMessageA(run->main, WM_CLOSE, 0, 0);
  DWORD code = wait_exit(&run->p, 30000);
  close_process(&run->p);
  // Tells the destructor that nothing is left to close.
  run->p = QkProcess{};
  return code;
}
