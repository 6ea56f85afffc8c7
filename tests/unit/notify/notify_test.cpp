#include "core/notify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> calls;  // "<parameter>:<ids current at the call>"

std::string current_ids() {
  std::string s;
  for (int id = 1; id < NTF_COUNT; id++)
    if (IsNotified(id)) s += std::to_string(id) + ",";
  return s;
}

void record(uint32_t p) { calls.push_back(std::to_string(p) + ":" + current_ids()); }

struct Registry : ::testing::Test {
  void SetUp() override {
    notify_init();
    calls.clear();
  }
  void TearDown() override { notify_done(); }
};

TEST_F(Registry, DeliversOncePerTickNewestFirst) {
  Subscribe(record, 1);
  Subscribe(record, 2);
  DispatchNotifications();  // nothing pending: nobody is called
  EXPECT_TRUE(calls.empty());
  for (int i = 0; i < 10; i++) RaiseNotification(NTF_Memory);
  RaiseNotification(NTF_RunState);
  DispatchNotifications();
  EXPECT_EQ(calls, (std::vector<std::string>{"2:1,8,", "1:1,8,"}));
  EXPECT_TRUE(IsAnyNotified(NTF_Guards, NTF_Memory, 0));
  EXPECT_FALSE(IsAnyNotified(NTF_Guards, NTF_Layout, 0));
  calls.clear();
  DispatchNotifications();  // the current set stays until the next delivery
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(IsNotified(NTF_Memory));
}

TEST_F(Registry, DuplicateSubscriberIsCalledTwiceAndRemovedAtOnce) {
  Subscribe(record, 7);
  Subscribe(record, 7);
  Subscribe(record, 8);
  RaiseNotification(NTF_Layout);
  DispatchNotifications();
  EXPECT_EQ(calls.size(), 3u);
  Unsubscribe(record, 7);
  EXPECT_EQ(notify_subscriber_count(), 1);
  calls.clear();
  RaiseNotification(NTF_Layout);
  DispatchNotifications();
  EXPECT_EQ(calls, (std::vector<std::string>{"8:9,"}));
}

// Callbacks that change the subscriber array under the delivery loop.
void subscribes_another(uint32_t p) {
  record(p);
  Subscribe(record, 100 + p);
}
void leaves_and_removes(uint32_t p) {
  record(p);
  Unsubscribe(leaves_and_removes, p);
  Unsubscribe(record, 1);
}
void raises_more(uint32_t p) {
  record(p);
  RaiseNotification(NTF_Watches);
}

TEST_F(Registry, DeliveryStaysSoundWhenCallbacksChangeTheSubscribers) {
  Subscribe(record, 1);
  Subscribe(leaves_and_removes, 2);
  Subscribe(subscribes_another, 3);
  Subscribe(raises_more, 4);
  RaiseNotification(NTF_Thread);
  DispatchNotifications();
  // Newest first; 1 left during the delivery and is not called; the newcomer waits for the next
  // tick, and so does the notification raised during the delivery.
  EXPECT_EQ(calls, (std::vector<std::string>{"4:3,", "3:3,", "2:3,"}));
  calls.clear();
  DispatchNotifications();
  EXPECT_EQ(calls, (std::vector<std::string>{"103:12,", "4:12,", "3:12,"}));
  Unsubscribe(raises_more, 4);
  Unsubscribe(subscribes_another, 3);
  Unsubscribe(record, 103);
  Unsubscribe(record, 104);
}

}  // namespace
