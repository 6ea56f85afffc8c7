// The notification registry: modules raise change ids at any time; once per tick the pending set
// becomes the current set and every subscriber is called, newest first, to test the ids it
// cares about.
#pragma once
#include <cstdint>

enum Notification : int {
  NTF_RunState = 1,
  NTF_Registers = 2,
  NTF_Thread = 3,
  NTF_Modules = 4,
  NTF_Threads = 5,  // never raised; the thread navigator listens to it
  NTF_Breakpoints = 6,
  NTF_Guards = 7,
  NTF_Memory = 8,
  NTF_Layout = 9,
  NTF_CodePosition = 10,
  NTF_DataPosition = 11,
  NTF_Watches = 12,
  NTF_Settings = 13,
  NTF_Plugins = 14,
  NTF_Commands = 15,
  NTF_Comments = 16,
  NTF_Privileges = 17,
};
constexpr int NTF_COUNT = 18;  // ids 1..17; 0 ends id lists

using NotifyCallback = void (*)(uint32_t parameter);

void notify_init();
void notify_done();
void RaiseNotification(int id);
void Subscribe(NotifyCallback callback, uint32_t parameter);
void Unsubscribe(NotifyCallback callback, uint32_t parameter);
bool IsNotified(int id);
// A list of ids ended by 0.
bool IsAnyNotified(int id, ...);
void DispatchNotifications();
int notify_subscriber_count();
