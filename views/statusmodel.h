// The status bar's model, without a window system: the field layout, the time text and the
// status text with its colour state.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ui/rendev.h"

constexpr int STATUS_FIELDS = 6;
constexpr int STATUS_TEXT = 260;
enum StatusField : int { SF_MODE, SF_LOCATION, SF_TIME, SF_STATUS, SF_HELP, SF_GRIP };

struct StatusFieldInfo {
  int min_width, weight;
  const char* help;
};
extern const StatusFieldInfo StatusFieldTable[STATUS_FIELDS];

// The fields' rectangles for a client size (weights share what lies beyond the minimums).
void status_layout(int client_w, int client_h, RendRect out[STATUS_FIELDS]);
// The field holding a point, -1 for none.
int status_field_at(const RendRect rects[STATUS_FIELDS], int x, int y);

// Time spent in 100-nanosecond units as a short text with its unit: "no time", "700 nano",
// "12.3 mc", "1.23 ml", "123 ml", "12345.6 sec".
void status_time_text(uint64_t units, char* out, size_t size);

// Debug states and colour states of the status field.
enum StatusState : int { SS_NOTLOADED, SS_LOADING, SS_RUNNING, SS_PAUSED, SS_EXITED };
enum StatusColour : int { SC_IDLE, SC_RUNNING, SC_EXITED, SC_EXCEPTION, SC_LASTERROR, SC_OK };
struct StatusInput {
  StatusState state = SS_NOTLOADED;
  const char* stop_text = nullptr;      // paused: the pending exception's or breakpoint's text
  uint32_t last_error = 0;              // paused: the thread's last-error value, 0 for none
  const char* error_message = nullptr;  // the system's message for it (may end in CR LF)
  int32_t exit_code = 0;
};
// The status text and its colour state.
StatusColour status_text(const StatusInput* in, char* out, size_t size);
// Background and text colours of a colour state (blink: the running state's on phase);
// STATUS_FACE stands for the 3-D face colour.
constexpr uint32_t STATUS_FACE = 0xFFFFFFFF;
void status_colours(StatusColour c, bool blink_on, uint32_t* back, uint32_t* text);
