// The toolkit's window layer under Wine: pictures from resources, off-screen painting, the
// selection band, transparent pictures, window parents, mapped files and the clipboard.
#include "ui/glob.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/index.h"
#include "ui/gifres.h"

namespace {

// A memory DC with its own bitmap, filled with one colour, so that a test can tell touched pixels
// from untouched ones.
struct Canvas {
  HDC dc;
  HBITMAP bitmap, old;
  Canvas(int w, int h, COLORREF fill) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    // Made to match the screen and not dc: a new memory DC holds a monochrome bitmap, and one made
    // to match it would have no colours.
    bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old = (HBITMAP)SelectObject(dc, bitmap);
    RECT rc = {0, 0, w, h};
    FillSolid(dc, &rc, fill);
  }
  ~Canvas() {
    // The first bitmap goes back in before the delete, as GDI does not delete a bitmap that is
    // still selected into a DC.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

// The bitmap must not be selected into another DC at the time, since GDI lets a bitmap be in only
// one; SelectObject would fail and the pixel read would not be the picture's.
COLORREF pixel_of(HBITMAP bitmap, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

TEST(GlobWine, PicturesComeFromRawDataResourcesByNumberOrName) {
  AppInstance = GetModuleHandleA(nullptr);
  HBITMAP stripes = GIF_LoadResource(AppInstance, MAKEINTRESOURCEA(160));
  ASSERT_NE(stripes, nullptr);
  BITMAP bm;
  ASSERT_TRUE(GetObjectA(stripes, sizeof bm, &bm));
  EXPECT_EQ(bm.bmWidth, 68);
  EXPECT_EQ(bm.bmHeight, 68);
  // Rows top to bottom: yellow at the top-left corner, black 17 pixels along the diagonal.
  EXPECT_EQ(pixel_of(stripes, 0, 0), RGB(0xFF, 0xD7, 0x00));
  EXPECT_EQ(pixel_of(stripes, 17, 0), RGB(0, 0, 0));
  EXPECT_EQ(pixel_of(stripes, 0, 17), RGB(0, 0, 0));
  EXPECT_EQ(pixel_of(stripes, 34, 0), RGB(0xFF, 0xD7, 0x00));
  // The points fit diagonal bands numbered (x + y) / 17, even ones yellow and odd ones black: 34 /
  // 17 = 2 is yellow, 134 / 17 = 7 is black. Upright stripes or a checkerboard would fail one of
  // them.
  EXPECT_EQ(pixel_of(stripes, 67, 67), RGB(0, 0, 0));
  DeleteObject(stripes);
  HBITMAP named = GIF_LoadResource(AppInstance, "test.GIF");
  ASSERT_NE(named, nullptr);
  ASSERT_TRUE(GetObjectA(named, sizeof bm, &bm));
  EXPECT_EQ(bm.bmWidth, 12);
  EXPECT_EQ(bm.bmHeight, 13);
  DeleteObject(named);
  EXPECT_EQ(GIF_LoadResource(AppInstance, MAKEINTRESOURCEA(999)), nullptr);
  EXPECT_EQ(GIF_LoadResource(AppInstance, "Missing.gif"), nullptr);
  // The named cache loads once and keeps failures out.
  pool_init();
  GIF_CacheInit();
  HBITMAP a = GIF_CacheImage("Test.gif");
  EXPECT_NE(a, nullptr);
  // The same handle, not just an equal picture: a name in other case is answered from the first
  // load. Unlike the pictures loaded directly above, this one is not deleted by the test.
  EXPECT_EQ(GIF_CacheImage("TEST.gif"), a);
  EXPECT_EQ(GIF_CacheImage("Missing.gif"), nullptr);
  GIF_CacheDone();
  pool_done();
}

TEST(GlobWine, TransparentPictureKeepsTheBackgroundAtItsCornerColour) {
  AppInstance = GetModuleHandleA(nullptr);
  HBITMAP marker = GIF_LoadResource(AppInstance, MAKEINTRESOURCEA(170));
  ASSERT_NE(marker, nullptr);
  Canvas c(40, 40, RGB(0, 128, 0));
  // A negative y gives the top edge as its absolute value, a positive one the bottom edge. The
  // disc is probed 6 pixels in from the corner: 10 + 6 = 16 and 5 + 6 = 11.
  DrawTransparent(c.dc, 10, -5, marker);                     // top edge at 5
  EXPECT_EQ(GetPixel(c.dc, 10, 5), RGB(0, 128, 0));          // the picture's transparent corner
  EXPECT_EQ(GetPixel(c.dc, 16, 11), RGB(0xE0, 0x20, 0x20));  // the disc
  DrawTransparent(c.dc, 25, 30, marker);                     // bottom edge at 30
  // Probed 6 pixels right of the left edge and 6 above the bottom edge: 25 + 6 = 31, 30 - 6 = 24.
  EXPECT_EQ(GetPixel(c.dc, 31, 24), RGB(0xE0, 0x20, 0x20));
  EXPECT_EQ(GetPixel(c.dc, 31, 17), RGB(0, 128, 0));
  DeleteObject(marker);
}

TEST(GlobWine, SelectionBandBlendsAndDotsItsLastRow) {
  Canvas c(20, 10, RGB(255, 255, 255));
  SelectionBand(c.dc, 2, 2, 18, 8, true);
  COLORREF in = GetPixel(c.dc, 5, 4);
  // (0, 200, 255) at alpha 60 over white.
  EXPECT_NEAR(GetRValue(in), 195, 1);
  // Each channel is colour * 60 / 255 plus 255 * 195 / 255: red 0 + 195, green 47 + 195 = 242,
  // blue 60 + 195 = 255. The tolerance of 1 allows for rounding.
  EXPECT_NEAR(GetGValue(in), 242, 1);
  EXPECT_NEAR(GetBValue(in), 255, 1);
  EXPECT_EQ(GetPixel(c.dc, 1, 4), RGB(255, 255, 255));
  int black = 0;
  // The bottom, 8, is exclusive, so the last row is 7. Of its 16 pixels, 4 to 15 must be black:
  // neither a missing line nor a solid one passes.
  for (int x = 2; x < 18; x++) black += GetPixel(c.dc, x, 7) == RGB(0, 0, 0);
  EXPECT_GT(black, 3);
  EXPECT_LT(black, 16);
  Canvas weak(20, 10, RGB(255, 255, 255));
  SelectionBand(weak.dc, 2, 2, 18, 8, false);
  // Red 235 fits the same colour at alpha 20, as 255 - 20 = 235.
  EXPECT_NEAR(GetRValue(GetPixel(weak.dc, 5, 4)), 235, 1);
}

TEST(GlobWine, SetPaperSwitchesTheBackgroundMode) {
  Canvas c(4, 4, 0);
  SetBkColor(c.dc, RGB(1, 2, 3));
  EXPECT_EQ(SetPaper(c.dc, RGB(9, 9, 9)), RGB(1, 2, 3));
  EXPECT_EQ(GetBkMode(c.dc), OPAQUE);
  // The value -1 stands for no paper: the mode turns transparent, and the colour set before is
  // still returned.
  EXPECT_EQ(SetPaper(c.dc, (COLORREF)-1), RGB(9, 9, 9));
  EXPECT_EQ(GetBkMode(c.dc), TRANSPARENT);
}

LRESULT CALLBACK plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  return DefWindowProcA(h, m, w, l);
}

TEST(GlobWine, OffscreenPaintingReachesTheWindowAndWindowsChangeParents) {
  AppInstance = GetModuleHandleA(nullptr);
  HWND top = CreateToolkitWindow("glob_test_top", plain_proc, nullptr, 0, WS_POPUP);
  HWND panel = CreateToolkitWindow("glob_test_panel", plain_proc, nullptr, 0, WS_POPUP);
  ASSERT_TRUE(top && panel);
  MoveWindow(top, 0, 0, 200, 100, FALSE);
  ShowWindow(top, SW_SHOWNOACTIVATE);
  UpdateWindow(top);
  HDC dc = GetDC(top);
  // Drawing goes to the DC returned here and must be on the window after Offscreen_End, which
  // takes no argument: the pair keeps its state between the calls.
  HDC mem = Offscreen_Begin(dc);
  RECT rc = {10, 10, 50, 40};
  FillSolid(mem, &rc, RGB(255, 0, 0));
  Offscreen_End();
  EXPECT_EQ(GetPixel(dc, 20, 20), RGB(255, 0, 0));
  ReleaseDC(top, dc);

  EXPECT_EQ(SetWindowParent(panel, top), nullptr);
  EXPECT_EQ(GetParent(panel), top);
  // The style has to change along with the parent, because Windows treats a popup's parent as its
  // owner only. Going back to no parent must undo the change.
  LONG style = GetWindowLongA(panel, GWL_STYLE);
  EXPECT_TRUE(style & WS_CHILD);
  EXPECT_FALSE(style & (WS_POPUP | WS_SYSMENU));
  EXPECT_EQ(TopLevelAncestor(panel), top);
  EXPECT_EQ(SetWindowParent(panel, nullptr), top);
  style = GetWindowLongA(panel, GWL_STYLE);
  EXPECT_FALSE(style & WS_CHILD);
  EXPECT_TRUE((style & WS_POPUP) && (style & WS_SYSMENU));
  EXPECT_EQ(TopLevelAncestor(panel), panel);
  // A class the system has no window for at all: null, not a crash.
  EXPECT_EQ(CreateToolkitWindow("glob_test_child", plain_proc, nullptr, 0, WS_CHILD), nullptr);
  DestroyWindow(panel);
  DestroyWindow(top);
}

TEST(GlobWine, MappedFilesAndTheClipboard) {
  char dir[MAX_PATH], path[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  snprintf(path, sizeof path, "%sqk-map-%lu.txt", dir, GetCurrentProcessId());
  FILE* f = fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  fputs("mapped text", f);
  fclose(f);
  const void* a = MapFileRead(path);
  const void* b = MapFileRead(path);
  const void* c = MapFileRead(path);
  ASSERT_TRUE(a && b && c);
  // Compared by length, because fputs wrote the 11 characters without a closing zero.
  EXPECT_EQ(memcmp(b, "mapped text", 11), 0);
  EXPECT_EQ(MappedFileCount(), 3);
  // Three maps of one file count as three, and each is released by its own address. The middle one
  // goes first, so the others must survive its removal.
  UnmapFile(b);
  UnmapFile(b);  // unknown now: nothing
  EXPECT_EQ(MappedFileCount(), 2);
  EXPECT_EQ(MapFileRead("Z:\\no\\such\\file"), nullptr);
  EXPECT_EQ(MappedFileCount(), 2);
  UnmapFile(a);
  UnmapFile(c);
  EXPECT_EQ(MappedFileCount(), 0);
  DeleteFileA(path);

  ASSERT_TRUE(CopyToClipboard("abc\r\ndef", 7));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_TEXT);
  ASSERT_NE(data, nullptr);
  // The text has 8 characters and the length passed was 7, so the last "f" is cut off and a
  // closing zero follows the "e".
  EXPECT_STREQ((const char*)GlobalLock(data), "abc\r\nde");
  GlobalUnlock(data);
  CloseClipboard();
  EXPECT_NE(OpenThreadIfAvailable(THREAD_QUERY_INFORMATION, FALSE, GetCurrentThreadId()), nullptr);
}

}  // namespace

namespace {

// Removes the message it finds without dispatching it, so a second call is true only if another
// one was posted.
bool take(HWND window, UINT msg) {
  MSG m;
  return PeekMessageA(&m, window, msg, msg, PM_REMOVE) != 0;
}

TEST(GlobWine, PointerTrackingTellsOurWindowsWhenThePointerComesAndGoes) {
  AppInstance = GetModuleHandleA(nullptr);
  HWND a = CreateToolkitWindow("glob_track", plain_proc, nullptr, 0, WS_POPUP);
  HWND b = CreateToolkitWindow("glob_track", plain_proc, nullptr, 0, WS_POPUP);
  ASSERT_TRUE(a && b);
  MoveWindow(a, 300, 300, 100, 100, FALSE);
  MoveWindow(b, 500, 300, 100, 100, FALSE);
  ShowWindow(a, SW_SHOWNOACTIVATE);
  ShowWindow(b, SW_SHOWNOACTIVATE);
  ASSERT_TRUE(SetCursorPos(350, 350));
  TrackPointer();
  EXPECT_TRUE(take(a, UM_POINTERENTERED));
  TrackPointer();  // still over a: nothing new
  EXPECT_FALSE(take(a, UM_POINTERENTERED));
  ASSERT_TRUE(SetCursorPos(550, 350));
  // One call reports both sides of the move: 550 lies in b, which spans 500 to 599, and outside a,
  // which ends at 399.
  TrackPointer();
  EXPECT_TRUE(take(a, UM_POINTERLEFT));
  EXPECT_TRUE(take(b, UM_POINTERENTERED));
  DestroyWindow(a);
  DestroyWindow(b);
}

}  // namespace
