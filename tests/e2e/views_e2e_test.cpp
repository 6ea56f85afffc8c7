// The views inside a real qk.exe debugging a real program: the map panel draws the program's
// module as bands (checked in the screenshot's pixels against the file's sections), a press in
// it moves the code view and the up-down control steps the history (both read back through
// QK_GetPosition by the probe plug-in); a memory scan shows its window captioned
// "Search: <text>", Escape ends it with the view where it was, and closing the debugger during a
// scan ends it cleanly.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "drive.h"
#include "image/peimage.h"

namespace {

const char* const kKey = "Software\\VexaDebugger";

template <typename F>
bool wait_for(F done, DWORD ms = 20000) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(20))
    if (done()) return true;
  return done();
}

size_t count_lines(const QkProcess& p, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& l : log_texts(read_text_file(p.folder + "\\qk.log")))
    n += l.rfind(prefix, 0) == 0;
  return n;
}

// qk.exe with the probe plug-in, debugging bigmem.exe, stopped at its int3 (after the block is
// allocated) with the code view there.
struct Session {
  QkProcess p;
  HWND main = nullptr, probe = nullptr;
  std::string program;
  ~Session() {
    if (p.pi.hProcess) close_process(&p);
    HKEY h;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &h) == ERROR_SUCCESS) {
      RegDeleteValueA(h, "PluginPath");
      RegCloseKey(h);
    }
  }
  bool Start(const char* tag) {
    if (!set_setting("PluginPath", QK_POSPROBE) || !set_arguments_setting("")) return false;
    std::string folder = make_run_folder(QK_EXE, tag);
    program = folder + "\\bigmem.exe";
    if (!CopyFileA(QK_TARGETS "\\bigmem.exe", program.c_str(), FALSE)) return false;
    if (!start_qk(&p, folder, "\"" + program + "\"")) return false;
    main = find_main_window(p, 30000);
    if (!main || !wait_for([&] { return count_lines(p, "EVN_Pause at ") >= 2; })) return false;
    PostMessageA(main, WM_COMMAND, 10077, 0);  // run to the int3
    if (!wait_for([&] { return count_lines(p, "EVN_Pause at ") >= 3; })) return false;
    probe = find_window(p, "qk_posprobe");
    return probe != nullptr;
  }
  unsigned Position() { return (unsigned)SendMessageA(probe, WM_APP, 0, 0); }
  void CloseCleanly() {
    PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_exit(&p, 30000), 0u);
    close_process(&p);
    std::vector<std::string> lines = log_texts(read_text_file(p.folder + "\\qk.log"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Bye!");
    for (const std::string& l : lines) EXPECT_EQ(l.find("EXCEPTION"), std::string::npos) << l;
  }
};

struct Section {
  uint32_t address, size, characteristics;
};
std::vector<Section> file_sections(const std::string& path, uint32_t* base, uint32_t* size) {
  std::string file = read_text_file(path);
  PeImage image;
  std::vector<Section> out;
  if (!pe_open((const uint8_t*)file.data(), (uint32_t)file.size(), &image)) return out;
  *base = image.optional.ImageBase;
  *size = image.optional.SizeOfImage;
  PeSectionHeader h;
  for (uint32_t i = 0; pe_section(&image, i, &h); i++)
    out.push_back({*base + h.VirtualAddress, h.SizeOfRawData, h.Characteristics});
  return out;
}

bool near_colour(COLORREF c, COLORREF want) {
  for (int shift = 0; shift < 24; shift += 8) {
    int a = (c >> shift) & 0xFF, b = (want >> shift) & 0xFF;
    if (a - b > 12 || b - a > 12) return false;
  }
  return true;
}

TEST(ViewsE2E, MapShowsTheModuleAndMovesTheCodeViewAndTheHistory) {
  Session s;
  ASSERT_TRUE(s.Start("views-map"));
  unsigned stop = s.Position();
  uint32_t base = 0, size = 0;
  std::vector<Section> sections = file_sections(s.program, &base, &size);
  ASSERT_FALSE(sections.empty());
  ASSERT_GE(stop, base);
  ASSERT_LT(stop, base + size);
  // The Memory holder shows the map: the layout command steps Debug, Source, Memory.
  HWND map = find_window(s.p, "map");
  ASSERT_NE(map, nullptr);
  for (int i = 0; i < 3 && !IsWindowVisible(map); i++) {
    SendMessageA(s.main, WM_COMMAND, 10074, 0);
    wait_for([&] { return IsWindowVisible(map) != 0; }, 3000);
  }
  ASSERT_TRUE(IsWindowVisible(map));
  // The window's size is the shared Position setting, which other tests change: give it room.
  SetWindowPos(s.main, nullptr, 0, 0, 1200, 960, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client;
  wait_for([&] {
    GetClientRect(map, &client);
    return client.bottom > 400;
  }, 5000);
  Sleep(300);  // the map's page is drawn for its new size
  GetClientRect(map, &client);
  POINT origin = {0, 0};
  ClientToScreen(map, &origin);
  const int top = 82, bottom = client.bottom - 2, left = 2, right = client.right - 2;
  ASSERT_GT(bottom - top, 100) << "the map is too small to check";
  auto y_of = [&](uint32_t a) { return top + MulDiv((int)(a - base), bottom - top, (int)size); };

  // The bands in the pixels: the middle of each section that is 3 pixels or more high has its
  // colour (bright or dimmed), between the markers' columns.
  const int x = (left + right) / 2;
  Shot shot;
  int checked = 0;
  bool ok = wait_for([&] {
    shot = screen_shot(map, std::string(QK_SHOTS) + "\\views-map.bmp", QK_SHOTS);
    checked = 0;
    for (const Section& sec : sections) {
      int y0 = y_of(sec.address), y1 = y_of(sec.address + sec.size);
      if (y1 - y0 < 3) continue;
      COLORREF want = (sec.characteristics & 0x20)           ? RGB(255, 255, 0)
                      : !(sec.characteristics & 0x80000000u) ? RGB(240, 240, 240)
                                                             : RGB(255, 255, 255);
      COLORREF c = shot.at(origin.x + x, origin.y + (y0 + y1) / 2);
      if (!near_colour(c, want)) return false;
      // Its edges are black.
      if (shot.at(origin.x + x, origin.y + y0) != RGB(0, 0, 0)) return false;
      checked++;
    }
    return checked >= 2;
  });
  EXPECT_TRUE(ok) << "bands checked: " << checked;

  // A press and release at one point: the code view goes to the address of that height. The
  // pointer is put there first, so that a move the system makes up lands on the same point.
  const int py = y_of(sections[0].address) + 3;
  SetCursorPos(origin.x + x, origin.y + py);
  PostMessageA(map, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, py));
  PostMessageA(map, WM_LBUTTONUP, 0, MAKELPARAM(x, py));
  unsigned pressed = base + (unsigned)((double)size * (py - top) / (bottom - top));
  // Done once the map lets the capture go: the release is handled (a command sent now would
  // overtake a release still queued).
  auto capture = [&] {
    GUITHREADINFO info = {sizeof info};
    return GetGUIThreadInfo(s.p.pi.dwThreadId, &info) ? info.hwndCapture : (HWND)-1;
  };
  EXPECT_TRUE(wait_for([&] { return s.Position() == pressed && capture() == nullptr; }, 10000))
      << std::hex << s.Position() << " " << pressed;

  // Go to EIP pushes the pressed address; the up-down control's lower half steps back to it,
  // its upper half forward again.
  SendMessageA(s.main, WM_COMMAND, 10013, 0);
  ASSERT_EQ(s.Position(), stop);
  HWND updown = GetDlgItem(map, 1);
  ASSERT_NE(updown, nullptr);
  RECT ud;
  GetClientRect(updown, &ud);
  auto click = [&](int y) {
    PostMessageA(updown, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(ud.right / 2, y));
    PostMessageA(updown, WM_LBUTTONUP, 0, MAKELPARAM(ud.right / 2, y));
  };
  click(ud.bottom * 3 / 4);
  EXPECT_TRUE(wait_for([&] { return s.Position() == pressed; }, 10000)) << std::hex << s.Position();
  click(ud.bottom / 4);
  EXPECT_TRUE(wait_for([&] { return s.Position() == stop; }, 10000)) << std::hex << s.Position();
  s.CloseCleanly();
}

// A scan started through the main window's test hook, from a thread of its own (the hook
// answers when the scan ends).
struct Scan {
  HWND main;
  std::string text;
  LRESULT answer = -1;
  std::thread thread;
  void Start() {
    thread = std::thread([this] {
      COPYDATASTRUCT cds = {0x5153434B, (DWORD)text.size(), (void*)text.data()};
      DWORD_PTR result = 0;
      SendMessageTimeoutA(main, WM_COPYDATA, 0, (LPARAM)&cds, SMTO_NORMAL, 60000, &result);
      answer = (LRESULT)result;
    });
  }
  void Join() {
    if (thread.joinable()) thread.join();
  }
  ~Scan() { Join(); }
};

TEST(ViewsE2E, ScanWindowIsCaptionedEscapeEndsItAndClosingDuringOneQuits) {
  Session s;
  ASSERT_TRUE(s.Start("views-scan"));
  unsigned stop = s.Position();
  // Sixteen bytes that are nowhere in the program: the scan runs through the whole block.
  Scan scan{s.main, "5A A5 C3 3C 96 69 0F F0 E1 1E D2 2D B4 4B 78 87"};
  scan.Start();
  HWND window = nullptr;
  ASSERT_TRUE(wait_for([&] {
    return (window = captioned_window(s.p.pi.dwProcessId, "Search: " + scan.text)) != nullptr;
  }));
  char cls[16] = "";
  GetClassNameA(window, cls, sizeof cls);
  EXPECT_STREQ(cls, "#32770");
  EXPECT_FALSE(IsWindowEnabled(s.main)) << "the owner takes no input during the scan";
  PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
  scan.Join();
  EXPECT_EQ(scan.answer, 0) << "cancelled: nothing found";
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(IsWindowEnabled(s.main));
  EXPECT_EQ(s.Position(), stop) << "the view is where it was";
  EXPECT_EQ(count_lines(s.p, "Search: " + scan.text + ": not found"), 1u);

  // Closing the debugger in the middle of another scan: the scan ends and the debugger quits.
  Scan again{s.main, "5A A5 C3 3C 96 69 0F F0 E1 1E D2 2D B4 4B 78 88"};
  again.Start();
  ASSERT_TRUE(wait_for(
      [&] { return captioned_window(s.p.pi.dwProcessId, "Search: " + again.text) != nullptr; }));
  s.CloseCleanly();
  again.Join();
}

}  // namespace
