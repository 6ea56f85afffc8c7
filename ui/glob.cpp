// The toolkit's shared resources and window helpers.
//
//   GlobPreinit / GlobRelease    fonts, pictures, face colour
//   CreateToolkitWindow          class on first use, then the window
//   Offscreen_* and the fills    painting helpers of the panels
//   window, file and clipboard helpers
#include "ui/glob.h"

#include <shlobj.h>

#include <cstdarg>
#include <cstdio>
#include <initializer_list>

#include "core/fatal.h"
#include "core/log.h"
#include "ui/gifres.h"

// FixedFont and GuiFont are stock objects, which belong to the system, so GlobRelease leaves them
// alone; the other two fonts are created and deleted here.
HFONT FixedFont;
HFONT GuiFont;
HFONT BigDisplayFont;
HFONT SmallDisplayFont;
COLORREF FaceColor;
HINSTANCE AppInstance;
HBITMAP BreakpointPicture;
HBITMAP IpArrowPicture;
HBITMAP JumpArrowPicture;
HBITMAP LineMarkerPicture;
HBITMAP ItemMarkerPicture;
HBITMAP ActiveFramePicture;

namespace {
// The open off-screen painting, if any.
HDC hCache;  // the memory context
HDC offscreen_target;
HBITMAP offscreen_bitmap;
HBITMAP offscreen_old_bitmap;
HRGN offscreen_region;
RECT offscreen_clip;

struct MappedFile {
  HANDLE file, mapping;
  const void* view;
};
MappedFile mapped[MAXMAPNUM];  // in mapping order
int mapfilenum;

// May be another program's window, or one destroyed since, so TrackPointer tests it before
// posting.
HWND pointer_window;  // under the cursor at the last TrackPointer

// The negative height asks for that character height; a positive one would mean the whole cell,
// internal leading included.
HFONT make_font(const char* face, int height, int width, int weight) {
  return CreateFontA(-height, width, 0, 0, weight, FALSE, FALSE, FALSE, 0, OUT_OUTLINE_PRECIS, 0,
                     PROOF_QUALITY, 0, face);
}

// UM_ messages are numbered from WM_USER, whose meaning differs from window to window, so they
// must not reach another process. Null and dead windows count as foreign.
bool ours(HWND window) {
  DWORD pid = 0;
  if (!window || !GetWindowThreadProcessId(window, &pid)) return false;
  return pid == GetCurrentProcessId();
}
}  // namespace

void GlobPreinit() {
  log_line("Preinit: Loading fonts...");
  FixedFont = (HFONT)GetStockObject(SYSTEM_FIXED_FONT);
  GuiFont = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
  BigDisplayFont = make_font("Arial", 42, 20, 700);
  SmallDisplayFont = make_font("Small Fonts", 8, 4, 400);
  log_line("Preinit: Loading GIF files...");
  HBITMAP* const pictures[] = {&BreakpointPicture, &IpArrowPicture,    &JumpArrowPicture,
                               &LineMarkerPicture, &ItemMarkerPicture, &ActiveFramePicture};
  const int ids[] = {170, 220, 210, 230, 180, 160};
  // Both arrays run in step: pictures[1] is IpArrowPicture and takes id 220. A picture that fails
  // to load is null, which DrawTransparent and StretchToItem accept.
  for (int i = 0; i < 6; i++)
    *pictures[i] = GIF_LoadResource(AppInstance, MAKEINTRESOURCEA(ids[i]));
  FaceColor = GetSysColor(COLOR_3DFACE);
  GIF_CacheInit();
  log_line("Preinit: OK.");
}

void GlobRelease() {
  GIF_CacheDone();
  for (HGDIOBJ* o :
       {(HGDIOBJ*)&BigDisplayFont, (HGDIOBJ*)&SmallDisplayFont, (HGDIOBJ*)&BreakpointPicture,
        (HGDIOBJ*)&IpArrowPicture, (HGDIOBJ*)&JumpArrowPicture, (HGDIOBJ*)&LineMarkerPicture,
        (HGDIOBJ*)&ItemMarkerPicture, (HGDIOBJ*)&ActiveFramePicture}) {
    if (*o) DeleteObject(*o);
    *o = nullptr;
  }
}

HWND CreateToolkitWindow(const char* class_name, WNDPROC proc, HWND parent, DWORD ex_style,
                         DWORD style) {
  WNDCLASSEXA wincl;
  // `proc` counts only when the class is registered; a later window with the same class name gets
  // the first procedure.
  if (!GetClassInfoExA(AppInstance, class_name, &wincl)) {
    ZeroMemory(&wincl, sizeof wincl);
    wincl.cbSize = sizeof wincl;
    wincl.lpfnWndProc = proc;
    wincl.hInstance = AppInstance;
    wincl.hIcon = LoadIconA(AppInstance, MAKEINTRESOURCEA(1330));
    wincl.hIconSm = wincl.hIcon;
    wincl.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wincl.lpszClassName = class_name;
    if (!RegisterClassExA(&wincl)) qk_assert_failed("glob", 145, "RegisterClassEx (&wincl)");
  }
  HWND hwnd = CreateWindowExA(ex_style, class_name, "", style, 0, 0, 0, 0, parent, nullptr,
                              AppInstance, nullptr);
  // GetLastError is read while the arguments are built, before log_warning can make system calls
  // that change it.
  if (!hwnd) log_warning("Cannot create the window '%s' (error %lu)", class_name, GetLastError());
  return hwnd;
}

HDC Offscreen_Begin(HDC target) {
  QK_ASSERT_AT("glob", 210, !hCache);
  offscreen_target = target;
  GetClipBox(target, &offscreen_clip);
  hCache = CreateCompatibleDC(target);
  // The bitmap starts at (0, 0), not at the clip box, so drawing code keeps the target's
  // coordinates: a box from (100, 50) to (300, 200) needs 300 x 200 pixels. An empty box still
  // asks for 1 x 1.
  int width = offscreen_clip.right > 0 ? offscreen_clip.right : 1;
  int height = offscreen_clip.bottom > 0 ? offscreen_clip.bottom : 1;
  offscreen_bitmap = CreateCompatibleBitmap(target, width, height);
  offscreen_old_bitmap = (HBITMAP)SelectObject(hCache, offscreen_bitmap);
  // The visible region comes in screen coordinates: moved so its corner meets the clip box's.
  offscreen_region = CreateRectRgn(0, 0, 0, 0);
  // 1 means a region was returned; otherwise the memory context stays unclipped. With the region's
  // corner at (500, 350) on the screen and the box's at (100, 50), the region moves by (-400,
  // -300).
  if (GetRandomRgn(target, offscreen_region, SYSRGN) == 1) {
    RECT box;
    GetRgnBox(offscreen_region, &box);
    OffsetRgn(offscreen_region, offscreen_clip.left - box.left, offscreen_clip.top - box.top);
    SelectClipRgn(hCache, offscreen_region);
  }
  return hCache;
}

void Offscreen_End() {
  QK_ASSERT_AT("glob", 231, hCache);
  // The copy starts at (0, 0) too, and the target's own clipping keeps out the pixels that were
  // never drawn.
  BitBlt(offscreen_target, 0, 0, offscreen_clip.right, offscreen_clip.bottom, hCache, 0, 0,
         SRCCOPY);
  // GDI will not delete a bitmap while a context holds it, so the old one goes back in first.
  SelectObject(hCache, offscreen_old_bitmap);
  DeleteObject(offscreen_bitmap);
  DeleteObject(offscreen_region);
  DeleteDC(hCache);
  hCache = nullptr;
  offscreen_target = nullptr;
}

void FillSolid(HDC dc, const RECT* rc, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, rc, brush);
  DeleteObject(brush);
}

void FillTiled(HDC dc, const RECT* rc, HBITMAP pattern) {
  HBRUSH brush = CreatePatternBrush(pattern);
  POINT view, old;
  GetViewportOrgEx(dc, &view);
  // Brush origins are in device units, hence the viewport origin rather than (0, 0). It must be
  // set before FillRect uses the brush.
  SetBrushOrgEx(dc, view.x, view.y, &old);
  FillRect(dc, rc, brush);
  SetBrushOrgEx(dc, old.x, old.y, nullptr);
  DeleteObject(brush);
}

void DrawTransparent(HDC dc, int x, int y, HBITMAP picture) {
  BITMAP bm;
  if (!picture || !GetObjectA(picture, sizeof bm, &bm)) return;
  HDC src = CreateCompatibleDC(dc);
  HBITMAP old = (HBITMAP)SelectObject(src, picture);
  COLORREF key = GetPixel(src, 0, 0);
  // For a picture 12 high, y = 30 gives top 18 and y = -30 gives top 30; y = 0 is the top edge
  // itself.
  int top = y < 1 ? -y : y - bm.bmHeight;
  TransparentBlt(dc, x, top, bm.bmWidth, bm.bmHeight, src, 0, 0, bm.bmWidth, bm.bmHeight, key);
  SelectObject(src, old);
  DeleteDC(src);
}

UINT FontLineHeight(HWND window, HFONT font) {
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return (UINT)tm.tmHeight;
}

HBRUSH ScrolledListBrush(HDC dc, HWND list, HBRUSH pattern) {
  // Starts at zero so that a list which does not fill in the rectangle gives a defined origin.
  // Once scrolled, the top is negative: three lines of 16 give -48.
  RECT r = {};
  SendMessageA(list, LB_GETITEMRECT, 0, (LPARAM)&r);
  SetBrushOrgEx(dc, -(int)GetScrollPos(list, SB_HORZ), r.top, nullptr);
  return pattern;
}

void StretchToItem(const DRAWITEMSTRUCT* item, HBITMAP picture) {
  BITMAP bm;
  if (!picture || !GetObjectA(picture, sizeof bm, &bm)) return;
  RECT rc;
  GetClientRect(item->hwndItem, &rc);
  HDC src = CreateCompatibleDC(item->hDC);
  HBITMAP old = (HBITMAP)SelectObject(src, picture);
  int mode = SetStretchBltMode(item->hDC, HALFTONE);
  StretchBlt(item->hDC, 0, 0, rc.right, rc.bottom, src, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
  SetStretchBltMode(item->hDC, mode);
  SelectObject(src, old);
  DeleteDC(src);
}

void SelectionBand(HDC dc, int left, int top, int right, int bottom, bool strong) {
  int width = right - left, height = bottom - top;
  if (width <= 0 || height <= 0) return;
  HDC src = CreateCompatibleDC(dc);
  // One pixel is enough, as AlphaBlend stretches it over the band; alpha 60 of 255 mixes in about
  // 24% of the colour, 20 about 8%.
  HBITMAP one = CreateCompatibleBitmap(dc, 1, 1);
  HBITMAP old = (HBITMAP)SelectObject(src, one);
  SetPixel(src, 0, 0, RGB(0, 200, 255));
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, (BYTE)(strong ? 60 : 20), 0};
  AlphaBlend(dc, left, top, width, height, src, 0, 0, 1, 1, blend);
  SelectObject(src, old);
  DeleteObject(one);
  DeleteDC(src);
  HPEN pen = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  HPEN old_pen = (HPEN)SelectObject(dc, pen);
  int old_mode = SetBkMode(dc, TRANSPARENT);
  MoveToEx(dc, left, bottom - 1, nullptr);
  LineTo(dc, right, bottom - 1);
  SetBkMode(dc, old_mode);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
}

// Reports only the colour, not the background mode: passing the result back leaves the context
// opaque.
COLORREF SetPaper(HDC dc, COLORREF colour) {
  if (colour == (COLORREF)-1) {
    SetBkMode(dc, TRANSPARENT);
    return GetBkColor(dc);
  }
  SetBkMode(dc, OPAQUE);
  return SetBkColor(dc, colour);
}

HWND TopLevelAncestor(HWND window) {
  // GetParent returns the owner of a pop-up window, so the child style is tested first and the
  // climb ends at the top-level window instead of going on to its owner.
  while (window && (GetWindowLongA(window, GWL_STYLE) & WS_CHILD)) {
    HWND parent = GetParent(window);
    if (!parent) break;
    window = parent;
  }
  return window;
}

HWND SetWindowParent(HWND window, HWND parent) {
  if (!window) return nullptr;
  HWND previous = GetParent(window);
  if (previous == parent) return previous;
  // SetParent leaves these styles as they are, and child and pop-up exclude each other, so both
  // are rewritten here.
  LONG style = GetWindowLongA(window, GWL_STYLE);
  if (parent)
    style = (style | WS_CHILD) & ~(WS_POPUP | WS_SYSMENU);
  else
    style = (style & ~WS_CHILD) | WS_POPUP | WS_SYSMENU;
  SetWindowLongA(window, GWL_STYLE, style);
  SetParent(window, parent);
  return previous;
}

void CentreOnDesktop(HWND window) {
  RECT desk, rc;
  GetWindowRect(GetDesktopWindow(), &desk);
  GetWindowRect(window, &rc);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  MoveWindow(window, desk.left + (desk.right - desk.left - w) / 2,
             desk.top + (desk.bottom - desk.top - h) / 2, w, h, TRUE);
}

void TrackPointer() {
  POINT pt;
  if (!GetCursorPos(&pt)) return;
  HWND under = WindowFromPoint(pt);
  if (under == pointer_window) return;
  if (IsWindow(pointer_window) && ours(pointer_window))
    PostMessageA(pointer_window, UM_POINTERLEFT, 0, 0);
  if (ours(under)) PostMessageA(under, UM_POINTERENTERED, 0, 0);
  // Foreign windows and null are remembered too; otherwise coming back to the same window of ours
  // would go unnoticed.
  pointer_window = under;
}

void InfoBox(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  MessageBoxA(GetActiveWindow(), text, "Information", MB_OK | MB_ICONINFORMATION);
}

namespace {
int CALLBACK browse_start(HWND hwnd, UINT msg, LPARAM, LPARAM data) {
  // The dialog can take a selection only once it is initialized. TRUE says that `data` is a path
  // string and not an item list.
  if (msg == BFFM_INITIALIZED) SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, data);
  return 0;
}
}  // namespace

bool ChooseFolder(char* path) {
  BROWSEINFOA bi;
  ZeroMemory(&bi, sizeof bi);
  char name[MAX_PATH];
  bi.hwndOwner = GetActiveWindow();
  bi.pszDisplayName = name;
  bi.lpszTitle = "Select the plug-ins folder";
  bi.ulFlags = BIF_RETURNONLYFSDIRS;
  bi.lpfn = browse_start;
  bi.lParam = (LPARAM)path;
  LPITEMIDLIST list = SHBrowseForFolderA(&bi);
  if (!list) return false;
  // A separate buffer, so `path` keeps its old text when the choice has no file system path.
  char chosen[MAX_PATH];
  bool ok = SHGetPathFromIDListA(list, chosen);
  CoTaskMemFree(list);
  if (ok) lstrcpynA(path, chosen, MAX_PATH);
  return ok;
}

const void* MapFileRead(const char* path) {
  QK_ASSERT_AT("glob", 380, mapfilenum < MAXMAPNUM);
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // An empty file ends up as null here as well, since Windows refuses to map one of zero length.
  const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
  if (!view) {
    if (mapping) CloseHandle(mapping);
    CloseHandle(file);
    return nullptr;
  }
  mapped[mapfilenum++] = {file, mapping, view};
  return view;
}

void UnmapFile(const void* view) {
  for (int i = mapfilenum - 1; i >= 0; i--) {
    if (mapped[i].view != view) continue;
    UnmapViewOfFile(mapped[i].view);
    CloseHandle(mapped[i].mapping);
    CloseHandle(mapped[i].file);
    // Closes the gap so that entries 0 to mapfilenum - 1 stay filled and in order; removing the
    // first of three moves two.
    memmove(mapped + i, mapped + i + 1, sizeof(MappedFile) * (mapfilenum - i - 1));
    mapfilenum--;
    return;
  }
}

int MappedFileCount() { return mapfilenum; }

// Looked up at run time, so the program still starts where KERNEL32 has no OpenThread. The search
// is made once, and a failure is remembered too. The caller closes the handle.
HANDLE OpenThreadIfAvailable(DWORD access, BOOL inherit, DWORD thread_id) {
  using OpenThreadFn = HANDLE(WINAPI*)(DWORD, BOOL, DWORD);
  static OpenThreadFn open_thread;
  static bool looked;
  if (!looked) {
    looked = true;
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    if (kernel) open_thread = (OpenThreadFn)(void*)GetProcAddress(kernel, "OpenThread");
  }
  return open_thread ? open_thread(access, inherit, thread_id) : nullptr;
}

bool CopyToClipboard(const char* text, size_t length) {
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, length + 1);
  bool ok = false;
  if (block) {
    char* p = (char*)GlobalLock(block);
    memcpy(p, text, length);
    p[length] = 0;
    GlobalUnlock(block);
    ok = SetClipboardData(CF_TEXT, block) != nullptr;
    // After success the system owns the block and it must not be freed; after failure it is still
    // ours.
    if (!ok) GlobalFree(block);
  }
  CloseClipboard();
  return ok;
}
