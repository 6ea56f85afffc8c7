// Driving a real qk.exe from another process: start it in a folder of its own, find its main
// window by class, post messages to it, wait for it to end, read its log.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct QkProcess {
  PROCESS_INFORMATION pi{};
  std::string folder;  // where qk.exe runs and writes qk.log
};

// A fresh folder under the temporary directory holding a copy of qk.exe (and qk.map and the
// panel arrangement .layout, when they lie beside it).
std::string make_run_folder(const std::string& qk_exe, const std::string& tag);
bool start_qk(QkProcess* p, const std::string& folder, const std::string& arguments);
// The visible top-level windows of a process that have the window class.
std::vector<HWND> process_windows(DWORD pid, const char* window_class);
// A top-level window of the process with exactly that caption, shown or not (a window being
// closed is hidden first); none when there is none.
HWND captioned_window(DWORD pid, const std::string& caption);
// The main window ("Vexa Debugger" class) of the process, waiting up to `ms`.
HWND find_main_window(const QkProcess& p, DWORD ms);
// Waits for the process to end; returns its exit code, or STILL_ACTIVE after `ms`.
DWORD wait_exit(QkProcess* p, DWORD ms);
void close_process(QkProcess* p);
// Sets the debugged program's command line (the Arguments setting) in the debugger's registry
// key, so the next qk.exe passes exactly this.
bool set_arguments_setting(const std::string& command_line);
// Any setting's value in the debugger's registry key; forgotten, the default applies again.
bool set_setting(const std::string& name, const std::string& value);
void forget_setting(const std::string& name);
std::string read_text_file(const std::string& path);
// The log's lines with the stamp (" N\t") removed; lines without a stamp are kept as they are.
std::vector<std::string> log_texts(const std::string& log);
// Any setting's value in the debugger's registry key ("" when it has none).
std::string get_setting(const std::string& name);
// How many lines of the log file start with `prefix`.
int count_log_lines(const std::string& log_path, const std::string& prefix);
// Waits until the log file holds `count` such lines, looking every `poll_ms`.
bool wait_log_lines(const std::string& log_path, const std::string& prefix, int count, DWORD ms,
                    DWORD poll_ms = 50);
// The id of a running process with this executable file name, 0 when none; `count` gets how
// many there are.
DWORD process_of(const char* exe_name, int* count = nullptr);
// A window of the process with that class, top level or below (the last one found).
HWND find_window(const QkProcess& p, const char* cls);

// A window's area of the screen and its pixels, written as a 24-bit bottom-up BMP file at
// `path` (in `folder`, made when missing; none: not written).
struct Shot {
  RECT rc;
  int width = 0, height = 0;
  std::vector<uint8_t> bgr;          // rows top to bottom, 3 bytes a pixel
  COLORREF at(int x, int y) const {  // screen coordinates
    const uint8_t* p = &bgr[((size_t)(y - rc.top) * width + (x - rc.left)) * 3];
    return RGB(p[2], p[1], p[0]);
  }
};

Shot screen_shot(HWND window, const std::string& path, const char* folder);
// Takes it, and keeps it as <folder>\<name>.bmp for a person to look at.
Shot screenshot(HWND window, const char* folder, const std::string& name);
