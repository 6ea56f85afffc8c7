// The notifications raised since the last call, as the panels see them: delivered to a
// subscriber at a dispatch (none when nothing is pending).
#pragma once
#include <set>

#include "core/notify.h"

inline std::set<int> Raised() {
  static std::set<int>* seen;
  std::set<int> ids;
  seen = &ids;
  auto record = [](uint32_t) {
    for (int id = 1; id < NTF_COUNT; id++)
      if (IsNotified(id)) seen->insert(id);
  };
  Subscribe(record, 0);
  DispatchNotifications();
  Unsubscribe(record, 0);
  return ids;
}
