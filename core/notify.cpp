/*
 * Batches change ids as one byte flag each. RaiseNotification only marks an id in the pending set;
 * DispatchNotifications copies that set to the current one, empties it and then calls the
 * subscribers, which ask IsNotified or IsAnyNotified what the batch holds. An id raised inside a
 * callback therefore waits for the next dispatch. The subscriber array is a heap-zone block that
 * grows by one entry per Subscribe.
 */
#include "core/notify.h"

#include <cstdarg>
#include <cstring>

#include "core/fatal.h"
#include "core/log.h"
#include "core/zone.h"

namespace {
struct Subscriber {
  NotifyCallback callback;
  uint32_t parameter;
};

uint8_t pending[NTF_COUNT];        // raised since the last delivery
uint8_t current[NTF_COUNT];        // the set being (or last) delivered
Subscriber* subscribers = nullptr;  // zone array, oldest first
int subscriber_count = 0;

// Callback and parameter must both match, so one function subscribed with two parameters counts as
// two subscribers.
bool still_subscribed(const Subscriber& s) {
  for (int i = 0; i < subscriber_count; i++)
    if (subscribers[i].callback == s.callback && subscribers[i].parameter == s.parameter)
      return true;
  return false;
}
}  // namespace

void notify_init() {
  memset(pending, 0, sizeof pending);
  memset(current, 0, sizeof current);
  log_caller("OK\n");
}

void notify_done() {
  zone_free(subscribers);
  subscribers = nullptr;
  subscriber_count = 0;
}

void RaiseNotification(int id) {
  QK_ASSERT(id > 0 && id < NTF_COUNT);
  pending[id] = 1;
}

void Subscribe(NotifyCallback callback, uint32_t parameter) {
  subscribers = (Subscriber*)zone_realloc(subscribers, (subscriber_count + 1) * sizeof(Subscriber));
  subscribers[subscriber_count++] = {callback, parameter};
}

void Unsubscribe(NotifyCallback callback, uint32_t parameter) {
  // Going down from the end, closing a gap moves only entries already tested, so every duplicate
  // of the pair is removed.
  for (int i = subscriber_count - 1; i >= 0; i--) {
    if (subscribers[i].callback != callback || subscribers[i].parameter != parameter) continue;
    memmove(&subscribers[i], &subscribers[i + 1], (subscriber_count - i - 1) * sizeof(Subscriber));
    subscriber_count--;
  }
  if (subscriber_count == 0) {
    zone_free(subscribers);
    subscribers = nullptr;
  }
}

bool IsNotified(int id) { return id > 0 && id < NTF_COUNT && current[id]; }

bool IsAnyNotified(int id, ...) {
  bool any = false;
  va_list ap;
  va_start(ap, id);
  // The 0 is the only end mark va_arg has; a first id of 0 reads no further argument.
  for (int i = id; i != 0; i = va_arg(ap, int))
    if (IsNotified(i)) any = true;
  va_end(ap);
  return any;
}

void DispatchNotifications() {
  bool any = false;
  for (int i = 0; i < NTF_COUNT; i++) any |= pending[i] != 0;
  // With nothing pending, the current set stays as the last batch left it.
  if (!any) return;
  memcpy(current, pending, sizeof current);
  memset(pending, 0, sizeof pending);
  // Callbacks may subscribe or unsubscribe: the array can move or close its gap under the loop.
  // Deliver to a copy of the subscribers taken now, newest first, skipping any that left.
  int n = subscriber_count;
  if (n == 0) return;
  Subscriber* snapshot = (Subscriber*)zone_dup(n * sizeof(Subscriber), subscribers);
  for (int i = n - 1; i >= 0; i--)
    if (still_subscribed(snapshot[i])) snapshot[i].callback(snapshot[i].parameter);
  zone_free(snapshot);
}

int notify_subscriber_count() { return subscriber_count; }
