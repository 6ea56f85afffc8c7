// The code panel of a real qk.exe debugging a real program (codeview.exe, stopped at main),
// driven by mouse and key messages to the panel's window: the listing on screen (the EIP mark,
// separators, arrows, the module header, in the pixels), Copy against objdump -d of the same
// program, Follow and Run until, Erase and Assemble read back from the program's memory with
// ReadProcessMemory, SPACE and the breakpoint mark, and the search.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "drive.h"

namespace {

constexpr int kLine = 16;  // the system fixed font's line height

struct Finder {
  DWORD pid;
  const char* cls;
  HWND found;
};

BOOL CALLBACK visit(HWND hwnd, LPARAM lp) {
  Finder* f = (Finder*)lp;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  char cls[64];
  if (pid == f->pid && GetClassNameA(hwnd, cls, sizeof cls) && !strcmp(cls, f->cls) &&
      IsWindowVisible(hwnd))
    f->found = hwnd;
  if (!f->found && GetParent(hwnd) == nullptr) EnumChildWindows(hwnd, visit, lp);
  return !f->found;
}

HWND window_of(const QkProcess& p, const char* cls) {
  Finder f{p.pi.dwProcessId, cls, nullptr};
  EnumWindows(visit, (LPARAM)&f);
  return f.found;
}

bool until(const std::function<bool()>& done, DWORD ms = 15000) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(30))
    if (done()) return true;
  return done();
}

// The client area of a window as the screen shows it, 0x00RRGGBB per pixel.
struct Pixels {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
};

Pixels grab(HWND hwnd) {
  Pixels s;
  RECT rc;
  GetClientRect(hwnd, &rc);
  POINT origin = {0, 0};
  ClientToScreen(hwnd, &origin);
  s.w = rc.right;
  s.h = rc.bottom;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, s.w, s.h);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, s.w, s.h, screen, origin.x, origin.y, SRCCOPY);
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), s.w, -s.h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  s.px.resize((size_t)s.w * s.h);
  SelectObject(mem, old);
  GetDIBits(mem, bmp, 0, s.h, s.px.data(), &bi, DIB_RGB_COLORS);
  for (uint32_t& p : s.px) p &= 0xFFFFFF;
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return s;
}

// Rows of the cursor line's band: the light background blended towards a light blue.
bool band_rows(const Pixels& s, int* top, int* bottom) {
  *top = *bottom = -1;
  for (int y = 0; y < s.h; y++) {
    bool band = false;
    for (int x : {s.w / 2, s.w - 3}) {
      uint32_t c = s.at(x, y);
      int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
      band |= r > 120 && g > r + 25 && b > r + 30;
    }
    if (band && *top < 0) *top = y;
    if (band) *bottom = y + 1;
    if (!band && *top >= 0 && y - *bottom > 2) break;
  }
  return *top >= 0;
}

int count_colour(const Pixels& s, uint32_t rgb, int x0, int x1, int y0, int y1) {
  int n = 0;
  for (int y = y0 < 0 ? 0 : y0; y < y1 && y < s.h; y++)
    for (int x = x0 < 0 ? 0 : x0; x < x1 && x < s.w; x++) n += s.at(x, y) == rgb;
  return n;
}

std::string clipboard_text() {
  std::string out;
  if (!OpenClipboard(nullptr)) return out;
  if (HANDLE h = GetClipboardData(CF_TEXT)) {
    if (const char* t = (const char*)GlobalLock(h)) out = t;
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

struct Copied {
  uint32_t address;
  std::string text;
};
std::vector<Copied> parse_copy(const std::string& text) {
  std::vector<Copied> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t tab = line.find("\t\t");
    if (tab == std::string::npos) continue;
    out.push_back(
        {(uint32_t)strtoul(line.substr(0, tab).c_str(), nullptr, 16), line.substr(tab + 2)});
  }
  return out;
}

// objdump -d: instruction address -> (the next instruction's address, the text).
struct Listed {
  uint32_t next;
  std::string text;
};
std::map<uint32_t, Listed> read_objdump(const std::string& path) {
  std::map<uint32_t, Listed> out;
  std::istringstream in(read_text_file(path));
  std::string line;
  uint32_t prev = 0;
  while (std::getline(in, line)) {
    unsigned a;
    char rest[256] = "";
    if (sscanf(line.c_str(), " %x:\t%*[0-9a-f ]\t%255[^\n]", &a, rest) < 1) continue;
    if (line.find(":\t") == std::string::npos) continue;
    // A continuation line of long bytes has no text: it belongs to the instruction before.
    if (!rest[0]) continue;
    if (prev && out.count(prev)) out[prev].next = a;
    out[a] = {0, rest};
    prev = a;
  }
  return out;
}

LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

// Copy (CTRL+INS's command) until the clipboard holds what `done` wants: qk.exe cannot open the
// clipboard while this process reads it, so a copy that met a read is asked for again.
bool copy_until(HWND code, const std::function<bool(const std::string&)>& done) {
  for (int attempt = 0; attempt < 10; attempt++) {
    PostMessageA(code, WM_COMMAND, 10009, 0);
    Sleep(300);
    if (done(clipboard_text())) return true;
  }
  return false;
}

// The debugged program: the child of qk.exe running codeview.exe.
HANDLE open_program(DWORD qk_pid) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 e{sizeof e};
  DWORD pid = 0;
  for (BOOL ok = Process32First(snap, &e); ok; ok = Process32Next(snap, &e))
    if (e.th32ParentProcessID == qk_pid && strstr(e.szExeFile, "codeview")) pid = e.th32ProcessID;
  CloseHandle(snap);
  return pid ? OpenProcess(PROCESS_VM_READ, FALSE, pid) : nullptr;
}

std::vector<uint8_t> read_program(HANDLE h, uint32_t a, size_t n) {
  std::vector<uint8_t> b(n);
  SIZE_T got = 0;
  if (!ReadProcessMemory(h, (LPCVOID)(uintptr_t)a, b.data(), n, &got) || got != n) b.clear();
  return b;
}

// Fills the input dialog qk.exe shows and presses OK.
bool answer_dialog(const QkProcess& p, const char* text) {
  HWND dlg = nullptr;
  if (!until([&] { return (dlg = window_of(p, "#32770")) != nullptr; }, 10000)) return false;
  SendMessageA(GetDlgItem(dlg, 1020), WM_SETTEXT, 0, (LPARAM)text);
  PostMessageA(dlg, WM_COMMAND, IDOK, 0);
  return until([&] { return !IsWindow(dlg) || !IsWindowVisible(dlg); }, 10000);
}

TEST(CodePanelE2E, ListingCommandsAndEdits) {
  const std::string folder = make_run_folder(QK_EXE, "codepanel");
  const std::string program = std::string(QK_TARGETS) + "\\codeview.exe";
  std::map<uint32_t, Listed> objdump = read_objdump(QK_OBJDUMP);
  ASSERT_GT(objdump.size(), 100u) << QK_OBJDUMP;
  QkProcess p;
  ASSERT_TRUE(start_qk(&p, folder, "-quiet \"" + program + "\""));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  auto log = [&] { return log_texts(read_text_file(p.folder + "\\qk.log")); };
  auto logged = [&](const std::string& line) {
    for (const std::string& l : log())
      if (l == line) return true;
    return false;
  };
  uint32_t main_at = 0;
  // The first stop in the program's own code: its main (the loader's stop comes before).
  ASSERT_TRUE(until(
      [&] {
        for (const std::string& l : log())
          if (sscanf(l.c_str(), "EVN_Pause at %X", &main_at) == 1 && objdump.count(main_at))
            return true;
        return false;
      },
      30000));
  Sleep(500);
  HWND code = window_of(p, "code");
  ASSERT_NE(code, nullptr);
  // The window's size is the shared Position setting, which other tests change: give it room.
  SetWindowPos(main, nullptr, 0, 0, 1200, 960, SWP_NOZORDER | SWP_NOACTIVATE);
  PostMessageA(main, WM_COMMAND, 10063, 0);  // the focus to the code panel
  PostMessageA(main, WM_COMMAND, 10099, 0);  // and the panel zoomed
  Pixels s;
  int top = -1, bottom = -1;
  ASSERT_TRUE(until([&] {
    s = grab(code);
    return s.h > 400 && band_rows(s, &top, &bottom);
  })) << "no cursor line on the panel";

  // On screen: the EIP mark at the cursor line (EIP, main), separators, arrows.
  int mark = 0;
  for (int y = top; y < bottom; y++)
    for (int x = 0; x < 20; x++) {
      uint32_t c = s.at(x, y);
      mark += ((c >> 16) & 255) > 200 && ((c >> 8) & 255) > 150 && (c & 255) < 100;  // yellow
    }
  EXPECT_GT(mark, 10) << "no EIP mark";
  int separator_rows = 0;
  for (int y = 0; y < s.h; y++) separator_rows += count_colour(s, 0x00A000, 0, 300, y, y + 1) > 100;
  EXPECT_GT(separator_rows, 0) << "no separator";
  // The arrow pieces' blue and red, right of the arrow column.
  EXPECT_GT(
      count_colour(s, 0x2060C0, 420, s.w, 0, s.h) + count_colour(s, 0xC02020, 420, s.w, 0, s.h), 10)
      << "no jump arrow";

  // Copy of main: from its line to the panel's bottom.
  int y0 = bottom - 6;
  PostMessageA(code, WM_LBUTTONDOWN, MK_LBUTTON, at(100, y0));
  PostMessageA(code, WM_MOUSEMOVE, MK_LBUTTON, at(100, s.h - 4));
  PostMessageA(code, WM_LBUTTONUP, 0, at(100, s.h - 4));
  std::vector<Copied> copied;
  ASSERT_TRUE(copy_until(code, [&](const std::string& text) {
    copied = parse_copy(text);
    return copied.size() > 10 && copied[0].address == main_at;
  })) << clipboard_text();
  size_t ret = 0;
  for (size_t i = 0; i + 1 < copied.size(); i++) {
    auto it = objdump.find(copied[i].address);
    ASSERT_NE(it, objdump.end()) << std::hex << copied[i].address << " is no instruction start";
    EXPECT_EQ(it->second.next, copied[i + 1].address) << copied[i].text;
    if (!ret && copied[i].text.rfind("ret", 0) == 0) ret = i;
  }
  ASSERT_GT(ret, 0u) << "main did not fit the page";

  // The call of the loop, to Twice.
  size_t call = 0;
  while (call < ret && objdump[copied[call].address].text.find("<_Twice>") == std::string::npos)
    call++;
  ASSERT_LT(call, ret);
  const std::string& call_text = objdump[copied[call].address].text;
  uint32_t callee = (uint32_t)strtoul(
      call_text.substr(call_text.find_first_of("0123456789abcdef", 4)).c_str(), nullptr, 16);

  // The cursor moves by keys, one line per instruction of objdump's listing.
  auto key = [&](int vk, int times = 1) {
    for (int i = 0; i < times; i++) {
      PostMessageA(code, WM_KEYDOWN, vk, 0);
      PostMessageA(code, WM_KEYUP, vk, 0);
    }
  };
  auto lines_between = [&](uint32_t from, uint32_t to) {
    int n = 0;
    for (uint32_t a = from; a < to && objdump.count(a); a = objdump[a].next) n++;
    return n;
  };
  // Clicks the cursor line: the selection becomes that line.
  auto click_cursor_line = [&] {
    Sleep(500);  // the keys posted before are handled and painted
    int t, b;
    bool found = until([&] { return band_rows(grab(code), &t, &b); });
    PostMessageA(code, WM_LBUTTONDOWN, MK_LBUTTON, at(100, b - 6));
    PostMessageA(code, WM_LBUTTONUP, 0, at(100, b - 6));
    Sleep(200);
    return found;
  };

  // Follow (ENTER) of the call, then Run until (CTRL+ENTER's command) stops at the callee.
  key(VK_DOWN, (int)call);
  key(VK_RETURN);
  Sleep(300);
  PostMessageA(code, WM_COMMAND, 10024, 0);
  char want[64];
  snprintf(want, sizeof want, "EVN_Pause at %X", callee);
  EXPECT_TRUE(until([&] { return logged(want); })) << want;

  // From the callee down to main's return, and Run until there.
  key(VK_DOWN, lines_between(callee, copied[ret].address));
  Sleep(300);
  PostMessageA(code, WM_COMMAND, 10024, 0);
  snprintf(want, sizeof want, "EVN_Pause at %X", copied[ret].address);
  EXPECT_TRUE(until([&] { return logged(want); })) << want;

  HANDLE prog = open_program(p.pi.dwProcessId);
  ASSERT_NE(prog, nullptr);
  // Assemble of a shorter instruction over the call: padded with NOPs. The lines above it stay
  // as they are.
  uint32_t ac = copied[call].address;
  key(VK_UP, (int)(ret - call));
  Sleep(300);
  PostMessageA(code, WM_COMMAND, 10006, 0);
  ASSERT_TRUE(answer_dialog(p, "inc eax"));
  std::vector<uint8_t> patched = {0x40, 0x90, 0x90, 0x90, 0x90};
  EXPECT_TRUE(until([&] { return read_program(prog, ac, 5) == patched; })) << "assemble";

  // Erase of main's second instruction: NOPs in the program.
  uint32_t a1 = copied[1].address, n1 = copied[2].address - a1;
  key(VK_UP, (int)call - 1);
  ASSERT_TRUE(click_cursor_line());
  key(VK_DELETE);
  EXPECT_TRUE(until([&] { return read_program(prog, a1, n1) == std::vector<uint8_t>(n1, 0x90); }))
      << "erase at " << std::hex << a1 << "\n"
      << [&] {
           std::string all;
           for (const std::string& l : log()) all += l + "\n";
           return all;
         }();

  // SPACE: a breakpoint at the cursor line and its mark; SPACE again: gone.
  Pixels before = grab(code);
  int bt, bb;
  ASSERT_TRUE(band_rows(before, &bt, &bb));
  PostMessageA(code, WM_KEYDOWN, VK_SPACE, 0);
  PostMessageA(code, WM_KEYUP, VK_SPACE, 0);
  auto mark_pixels = [&](const Pixels& q) {
    int n = 0;
    for (int y = bt; y < bb; y++)
      for (int x = 0; x < 20; x++) n += q.at(x, y) != before.at(x, y);
    return n;
  };
  EXPECT_TRUE(until([&] { return mark_pixels(grab(code)) > 10; })) << "no breakpoint mark";
  PostMessageA(code, WM_KEYDOWN, VK_SPACE, 0);
  PostMessageA(code, WM_KEYUP, VK_SPACE, 0);
  EXPECT_TRUE(until([&] { return mark_pixels(grab(code)) == 0; })) << "the mark stays";

  // Search for an instruction text: the instruction that passes the string to puts, after
  // the cursor (the scan tries every byte, so the text is one no other byte sequence nearby
  // decodes to), selected and copied.
  uint32_t loads = 0;
  std::string constant;
  for (size_t i = call; i + 1 < ret && !loads; i++)
    if (objdump[copied[i + 1].address].text.find("<_puts>") != std::string::npos) {
      loads = copied[i].address;
      const std::string& t = objdump[loads].text;
      constant = t.substr(t.rfind(',') + 1);
    }
  ASSERT_EQ(constant.rfind("0x", 0), 0u) << constant;
  PostMessageA(code, WM_COMMAND, 10027, 0);
  ASSERT_TRUE(answer_dialog(p, constant.c_str()));
  Sleep(300);
  std::vector<Copied> found;
  EXPECT_TRUE(copy_until(code, [&](const std::string& text) {
    found = parse_copy(text);
    return found.size() == 1 && found[0].address == loads;
  })) << clipboard_text();

  // Section up twice: the module's first page with its header in the big font.
  PostMessageA(code, WM_COMMAND, 10031, 0);
  PostMessageA(code, WM_COMMAND, 10031, 0);
  EXPECT_TRUE(until([&] {
    Pixels h = grab(code);
    // The header's big black text in the first 40 rows.
    return count_colour(h, 0x000000, 40, 300, 0, 40) > 80;
  })) << "no module header";

  CloseHandle(prog);
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(&p, 30000), 0u);
  close_process(&p);
  for (const std::string& l : log()) EXPECT_EQ(l.find("Assertion"), std::string::npos) << l;
}

}  // namespace
