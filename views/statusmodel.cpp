// The status bar's model (see statusmodel.h).
#include "views/statusmodel.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

// Turns plain numbers and states into what the bar shows, without any window calls. status_layout
// divides the client width using this table, and status_field_at finds a point in the rectangles
// it made. status_text picks the words and a colour state from a StatusInput, and status_colours
// turns that state into colours. The rows must stand in StatusField order, as they are indexed by
// field.
const StatusFieldInfo StatusFieldTable[STATUS_FIELDS] = {
    {20, 0, "The source/code mode"},
    {200, 20, "The current location"},
    {80, 0, "The time spent by process execution"},
    {160, 50, "The process's status or the last error code"},
    {180, 50, "The tooltip text"},
    {20, 0, "The sizing grip"},
};

void status_layout(int client_w, int client_h, RendRect out[STATUS_FIELDS]) {
  int minimum = 0, weights = 0;
  for (const StatusFieldInfo& f : StatusFieldTable) {
    minimum += f.min_width;
    weights += f.weight;
  }
  int extra = client_w - minimum;
  if (extra < 0) extra = 0;
  int x = 0;
  for (int i = 0; i < STATUS_FIELDS; i++) {
    int w = StatusFieldTable[i].min_width;
    // Rounds each share to the nearest pixel. The minimums add up to 660 and the weights to 120,
    // so a width of 900 leaves 240 to share: location gets 40 more, status and help 100 each.
    if (extra) w += (StatusFieldTable[i].weight * extra + weights / 2) / weights;
    // Two pixels stay free on each side, so neighbours stand four apart and a point between them
    // belongs to no field.
    out[i] = {x + 2, 0, x + w - 2, client_h};
    x += w;
  }
}

int status_field_at(const RendRect rects[STATUS_FIELDS], int x, int y) {
  for (int i = 0; i < STATUS_FIELDS; i++)
    if (x >= rects[i].left && x < rects[i].right && y >= rects[i].top && y < rects[i].bottom)
      return i;
  return -1;
}

void status_time_text(uint64_t units, char* out, size_t size) {
  if (!units) {
    snprintf(out, size, "no time");
    return;
  }
  // Three significant digits of the value in the largest unit it reaches; whole seconds are
  // never cut, and a tenth follows them.
  uint64_t ns = units * 100;
  static const struct {
    uint64_t scale;
    const char* name;
  } units_of[] = {{1, "nano"}, {1000, "mc"}, {1000000, "ml"}, {1000000000, "sec"}};
  int u = ns < 1000 ? 0 : ns < 1000000 ? 1 : ns < 1000000000 ? 2 : 3;
  // Fractions are cut, not rounded: 123 units are 12300 ns, giving whole 12 and frac 300, shown as
  // 12.3 mc.
  uint64_t scale = units_of[u].scale, whole = ns / scale, frac = ns % scale;
  char number[32];
  if (whole >= 1000)
    snprintf(number, sizeof number, "%" PRIu64 ".%" PRIu64, whole, frac * 10 / scale);
  else if (whole >= 100)
    snprintf(number, sizeof number, "%" PRIu64, whole);
  else if (whole >= 10)
    snprintf(number, sizeof number, "%" PRIu64 ".%" PRIu64, whole, frac * 10 / scale);
  else
    snprintf(number, sizeof number, "%" PRIu64 ".%02" PRIu64, whole, frac * 100 / scale);
  snprintf(out, size, "%s %s", number, units_of[u].name);
}

StatusColour status_text(const StatusInput* in, char* out, size_t size) {
  switch (in->state) {
    case SS_NOTLOADED:
      snprintf(out, size, "Not loaded");
      return SC_IDLE;
    case SS_LOADING:
      snprintf(out, size, "Loading...");
      return SC_IDLE;
    case SS_RUNNING:
      snprintf(out, size, "Running...");
      return SC_RUNNING;
    case SS_EXITED:
      snprintf(out, size, "Exit %i", int(in->exit_code));
      return SC_EXITED;
    case SS_PAUSED:
      break;
  }
  if (in->stop_text && in->stop_text[0]) {
    snprintf(out, size, "%s", in->stop_text);
    return SC_EXCEPTION;
  }
  if (in->last_error) {
    // The system's messages end in CR LF (and some hold more): one line for the field.
    char* o = out;
    size_t left = size;
    for (const char* p = in->error_message ? in->error_message : ""; *p && left > 1; p++) {
      char c = *p == '\r' || *p == '\n' || *p == '\t' ? ' ' : *p;
      // Drops leading and repeated blanks, so a message of blanks alone leaves the output empty
      // and falls back to the error number below.
      if (c == ' ' && (o == out || o[-1] == ' ')) continue;
      *o++ = c;
      left--;
    }
    while (o > out && o[-1] == ' ') o--;
    if (size) *o = 0;
    if (o == out) snprintf(out, size, "Error %u", unsigned(in->last_error));
    return SC_LASTERROR;
  }
  snprintf(out, size, "OK.");
  return SC_OK;
}

// The values are COLORREFs with red in the low byte, so 0x0000FF is red. STATUS_FACE has its high
// byte set and cannot equal one of them.
void status_colours(StatusColour c, bool blink_on, uint32_t* back, uint32_t* text) {
  switch (c) {
    case SC_IDLE:
      *back = STATUS_FACE, *text = 0x9B9B9B;
      break;
    case SC_RUNNING:
      *back = 0x009B00, *text = blink_on ? 0xFFFFFF : 0x646464;
      break;
    case SC_EXCEPTION:
      *back = 0x0000FF, *text = 0xFFFFFF;
      break;
    case SC_LASTERROR:
      *back = 0x00FFFF, *text = 0x000000;
      break;
    default:
      *back = STATUS_FACE, *text = 0x000000;
      break;
  }
}
