#include "ui/glob.h"

#include "core/fatal.h"
#include "core/log.h"

HFONT FixedFont;
HFONT GuiFont;
HFONT BigDisplayFont;
HFONT SmallDisplayFont;
COLORREF FaceColor;
HINSTANCE AppInstance;

namespace {
HFONT make_font(const char* face, int height, int width, int weight) {
  return CreateFontA(-height, width, 0, 0, weight, FALSE, FALSE, FALSE, 0, OUT_OUTLINE_PRECIS, 0,
                     PROOF_QUALITY, 0, face);
}
}  // namespace

void GlobPreinit() {
  log_line("Preinit: Loading fonts...");
  FixedFont = (HFONT)GetStockObject(SYSTEM_FIXED_FONT);
  GuiFont = (HFONT)GetStockObject(DEFAULT_GUI_FONT);
  BigDisplayFont = make_font("Arial", 42, 20, 700);
  SmallDisplayFont = make_font("Small Fonts", 8, 4, 400);
  // The pictures come with the image decoder; none are loaded yet.
  log_line("Preinit: Loading GIF files...");
  FaceColor = GetSysColor(COLOR_3DFACE);
  log_line("Preinit: OK.");
}

void GlobRelease() {
  if (BigDisplayFont) DeleteObject(BigDisplayFont);
  if (SmallDisplayFont) DeleteObject(SmallDisplayFont);
  BigDisplayFont = SmallDisplayFont = nullptr;
}

HWND CreateToolkitWindow(const char* class_name, WNDPROC proc, HWND parent, DWORD ex_style,
                         DWORD style) {
  WNDCLASSEXA wincl;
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
  QK_ASSERT_AT("glob", 152, hwnd);
  return hwnd;
}
