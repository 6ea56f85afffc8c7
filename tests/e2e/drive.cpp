/*
 * Runs a private copy of qk.exe in a temporary folder, follows it through its windows and its log
 * file, and ends it. make_run_folder gives the folder that start_qk launches from, and start_qk
 * fills the QkProcess that the window searches, wait_exit and close_process then work on. Settings
 * live in one registry key of the current user, shared by all runs, so start_qk writes the
 * workspace path before the launch and close_process puts the default back. The window searches
 * hand a small struct through the LPARAM of EnumWindows, and the callbacks leave their result in
 * it.
 */
#include "drive.h"

// After windows.h (drive.h), which it needs.
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// The process id and tick count in the name keep test programs that run side by side out of each
// other's folders.
std::string make_run_folder(const std::string& qk_exe, const std::string& tag) {
  char tmp[MAX_PATH];
  GetTempPathA(sizeof tmp, tmp);
  char folder[MAX_PATH];
  snprintf(folder, sizeof folder, "%sqk-%s-%lu-%lu", tmp, tag.c_str(), GetCurrentProcessId(),
           GetTickCount());
  CreateDirectoryA(folder, nullptr);
  std::string dst = std::string(folder) + "\\qk.exe";
  CopyFileA(qk_exe.c_str(), dst.c_str(), FALSE);
  // Cuts four characters, so the path must end in ".exe": "C:\b\qk.exe" gives "C:\b\qk.map".
  std::string map = qk_exe.substr(0, qk_exe.size() - 4) + ".map";
  CopyFileA(map.c_str(), (std::string(folder) + "\\qk.map").c_str(), FALSE);
  // The panel arrangement ships beside qk.exe.
  std::string layout = qk_exe.substr(0, qk_exe.rfind('\\') + 1) + ".layout";
  CopyFileA(layout.c_str(), (std::string(folder) + "\\.layout").c_str(), FALSE);
  return folder;
}

namespace {
// Every qk.exe a test started: those still running when the test program ends (a failed
// assertion returns before the close) are ended then, so they cannot hold the test's output
// pipe open and keep CTest waiting for its time-out.
std::vector<HANDLE> started;
// A wait of 0 ms only asks whether the process still runs; one that has ended keeps its own exit
// code.
void end_leftovers() {
  for (HANDLE h : started)
    if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) TerminateProcess(h, 0xDEAD);
}
}  // namespace

bool start_qk(QkProcess* p, const std::string& folder, const std::string& arguments) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    // Registered once per test program, however many times qk.exe is started.
    atexit(end_leftovers);
  }
  p->folder = folder;
  // The workspace file of each run lies in its own folder: the programs the tests debug share
  // one folder, where the default "qk.job" would carry one test's breakpoints into the next.
  set_setting("WorkspaceFilename", folder + "\\qk.job");
  std::string exe = folder + "\\qk.exe";
  std::string cmd = "\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  // CreateProcessA takes the command line as a writable buffer, hence the zero-terminated copy.
  std::vector<char> line(cmd.begin(), cmd.end());
  line.push_back(0);
  if (!CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &si, &p->pi))
    return false;
  // The list needs a handle of its own, because close_process closes the one in p->pi and
  // end_leftovers runs after that.
  HANDLE own;
  if (DuplicateHandle(GetCurrentProcess(), p->pi.hProcess, GetCurrentProcess(), &own, 0, FALSE,
                      DUPLICATE_SAME_ACCESS))
    started.push_back(own);
  return true;
}

namespace {
struct Search {
  DWORD pid;
  const char* cls;
  std::vector<HWND> found;
};
// Returns TRUE even after a match, so the enumeration goes on and collects all matching windows.
BOOL CALLBACK match_window(HWND hwnd, LPARAM lp) {
  Search* s = (Search*)lp;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  char cls[64];
  if (pid == s->pid && IsWindowVisible(hwnd) && GetClassNameA(hwnd, cls, sizeof cls) &&
      !strcmp(cls, s->cls))
    s->found.push_back(hwnd);
  return TRUE;
}
}  // namespace

std::vector<HWND> process_windows(DWORD pid, const char* window_class) {
  Search s{pid, window_class, {}};
  EnumWindows(match_window, (LPARAM)&s);
  return s.found;
}

// Looks at least once, even with ms 0. The 50 ms wait on the process is also the polling pause,
// and it ends the search early when qk.exe exits before showing a window.
HWND find_main_window(const QkProcess& p, DWORD ms) {
  DWORD start = GetTickCount();
  do {
    // Visible means its creation has finished (caption, panels, timer).
    std::vector<HWND> found = process_windows(p.pi.dwProcessId, "Vexa Debugger");
    if (!found.empty()) return found[0];
    if (WaitForSingleObject(p.pi.hProcess, 50) == WAIT_OBJECT_0) return nullptr;
  } while (GetTickCount() - start < ms);
  return nullptr;
}

// On a time-out the process is left running and its handles open; close_process deals with both.
DWORD wait_exit(QkProcess* p, DWORD ms) {
  if (WaitForSingleObject(p->pi.hProcess, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(p->pi.hProcess, &code);
  return code;
}

// A process still running is terminated with exit code 1, so call wait_exit first when the real
// code matters. Clearing pi at the end makes a second call do nothing.
void close_process(QkProcess* p) {
  if (p->pi.hProcess) {
    if (WaitForSingleObject(p->pi.hProcess, 0) != WAIT_OBJECT_0)
      TerminateProcess(p->pi.hProcess, 1);
    CloseHandle(p->pi.hProcess);
    CloseHandle(p->pi.hThread);
    // The default again, for the runs of qk.exe that do not come through start_qk.
    set_setting("WorkspaceFilename", "qk.job");
  }
  p->pi = {};
}

// Binary mode leaves the bytes unchanged, which the tests that read executable headers through
// this rely on. A file that cannot be opened gives an empty string.
std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> log_texts(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    // A stamp is a space, then digits up to the first tab: in " 12\tEVN_Load" the tab and the
    // first non-digit are both at 3, so "EVN_Load" is kept. "\tblocks: 0" has no leading space and
    // keeps its tab.
    bool stamped = line.size() > 1 && line[0] == ' ' && tab != std::string::npos &&
                   line.find_first_not_of("0123456789", 1) == tab;
    out.push_back(stamped ? line.substr(tab + 1) : line);
  }
  return out;
}

int count_log_lines(const std::string& log_path, const std::string& prefix) {
  int n = 0;
  for (const std::string& line : log_texts(read_text_file(log_path)))
    if (line.rfind(prefix, 0) == 0) n++;
  return n;
}

// The count is over the whole log, not from the time of the call: to wait for one more line after
// two, pass 3. The file is looked at before the clock, so lines already there succeed even with ms
// 0.
bool wait_log_lines(const std::string& log_path, const std::string& prefix, int count, DWORD ms,
                    DWORD poll_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    if (count_log_lines(log_path, prefix) >= count) return true;
    if (GetTickCount() - start > ms) return false;
    Sleep(poll_ms);
  }
}

DWORD process_of(const char* exe_name, int* count) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 pe;
  // Process32First fails unless dwSize is set beforehand.
  pe.dwSize = sizeof pe;
  DWORD pid = 0;
  int n = 0;
  for (BOOL ok = Process32First(snap, &pe); ok; ok = Process32Next(snap, &pe)) {
    // The name is compared without regard to case; the id returned is that of the first match in
    // the snapshot.
    if (_stricmp(pe.szExeFile, exe_name)) continue;
    if (!pid) pid = pe.th32ProcessID;
    n++;
  }
  CloseHandle(snap);
  if (count) *count = n;
  return pid;
}

bool set_setting(const std::string& name, const std::string& value) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\VexaDebugger", 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // The size of a REG_SZ value includes the terminating zero, hence the + 1.
  bool ok = RegSetValueExA(key, name.c_str(), 0, REG_SZ, (const BYTE*)value.c_str(),
                           (DWORD)value.size() + 1) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// Opens the key rather than creating it: without the key there is nothing to forget.
void forget_setting(const std::string& name) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\VexaDebugger", 0, KEY_ALL_ACCESS, &key)) return;
  RegDeleteValueA(key, name.c_str());
  RegCloseKey(key);
}

bool set_arguments_setting(const std::string& command_line) {
  return set_setting("Arguments", command_line);
}

std::string get_setting(const std::string& name) {
  char value[600] = {};
  // One byte less than the zeroed buffer, so the text stays terminated even if the stored value
  // has no zero at its end.
  DWORD size = sizeof value - 1;
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\VexaDebugger", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return "";
  RegQueryValueExA(key, name.c_str(), nullptr, nullptr, (BYTE*)value, &size);
  RegCloseKey(key);
  return value;
}

namespace {
struct Found {
  DWORD pid;
  const char* cls;
  HWND hwnd;
};

BOOL CALLBACK match_child(HWND hwnd, LPARAM lp) {
  Found* f = (Found*)lp;
  char cls[64];
  if (GetClassNameA(hwnd, cls, sizeof cls) && !strcmp(cls, f->cls)) f->hwnd = hwnd;
  return TRUE;
}

// The process id is checked on the top-level window only; EnumChildWindows then visits its
// descendants at all depths. Later matches overwrite hwnd, and hidden windows count too, unlike in
// process_windows.
BOOL CALLBACK match_top(HWND hwnd, LPARAM lp) {
  Found* f = (Found*)lp;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != f->pid) return TRUE;
  match_child(hwnd, lp);
  EnumChildWindows(hwnd, match_child, lp);
  return TRUE;
}

}  // namespace

HWND find_window(const QkProcess& p, const char* cls) {
  Found f{p.pi.dwProcessId, cls, nullptr};
  EnumWindows(match_top, (LPARAM)&f);
  return f.hwnd;
}

// Copies from the screen, not from the window, so anything lying over the window appears in the
// picture.
Shot screen_shot(HWND main, const std::string& path, const char* folder) {
  Shot s;
  GetWindowRect(main, &s.rc);
  s.width = s.rc.right - s.rc.left;
  s.height = s.rc.bottom - s.rc.top;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = s.width;
  // A negative height makes the bitmap top-down, so row 0 in memory is the top row, as Shot::at
  // expects.
  bi.bmiHeader.biHeight = -s.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, s.width, s.height, screen, s.rc.left, s.rc.top, SRCCOPY);
  // GDI may batch drawing; the flush completes the BitBlt before the bits are read directly.
  GdiFlush();
  // Bitmap rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16. The
  // copy in s.bgr drops the padding, while the file keeps it.
  int stride = (s.width * 3 + 3) & ~3;
  s.bgr.resize((size_t)s.width * s.height * 3);
  for (int y = 0; y < s.height; y++)
    memcpy(&s.bgr[(size_t)y * s.width * 3], (uint8_t*)bits + (size_t)y * stride, s.width * 3);
  if (folder) CreateDirectoryA(folder, nullptr);
  FILE* f = path.empty() ? nullptr : fopen(path.c_str(), "wb");
  if (f) {
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih = bi.bmiHeader;
    ih.biHeight = s.height;  // bottom-up in the file
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof ih;
    fh.bfSize = fh.bfOffBits + stride * s.height;
    fwrite(&fh, sizeof fh, 1, f);
    fwrite(&ih, sizeof ih, 1, f);
    for (int y = s.height - 1; y >= 0; y--)
      fwrite((uint8_t*)bits + (size_t)y * stride, stride, 1, f);
    fclose(f);
  }
  // A bitmap cannot be deleted while selected into a device context, so the old one goes back
  // first.
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return s;
}

namespace {
struct CaptionSearch {
  DWORD pid;
  const std::string* caption;
  HWND found;
};
// Stops at the first match. GetWindowTextA returns 0 for an empty caption, so searching for ""
// finds nothing.
BOOL CALLBACK visit_caption(HWND hwnd, LPARAM lp) {
  CaptionSearch* s = (CaptionSearch*)lp;
  DWORD pid = 0;
  char text[300];
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == s->pid && GetWindowTextA(hwnd, text, sizeof text) && *s->caption == text)
    s->found = hwnd;
  return !s->found;
}
}  // namespace

HWND captioned_window(DWORD pid, const std::string& caption) {
  CaptionSearch s{pid, &caption, nullptr};
  EnumWindows(visit_caption, (LPARAM)&s);
  return s.found;
}

Shot screenshot(HWND window, const char* folder, const std::string& name) {
  // Kept beside the test binaries for a person to look at.
  return screen_shot(window, std::string(folder) + "\\" + name + ".bmp", folder);
}
