// Unloading modules: what one module holds must stay sound when another goes. Run under ASan,
// every dangling handle these tests touch would be a use after free.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support.h"

namespace {

using Unload = TypeTest;

std::set<HTYPE> live_types() {
  std::set<HTYPE> live;
  for (int32_t slot = 0; slot < 100000; slot++)
    if (HTYPE t = type_at(slot)) live.insert(t);
  return live;
}

// Every type a live type refers to is live as well.
void expect_references_sound() {
  std::set<HTYPE> live = live_types();
  for (HTYPE t : live) {
    std::vector<HTYPE> refs;
    if (t->kind == TK_POINTER || t->kind == TK_ARRAY || t->kind == TK_ENUM)
      refs.push_back(QK_DerefType(t));
    if (t->kind == TK_FUNCTION) {
      refs.push_back(((FunctionLayout*)t->data)->arg);
      refs.push_back(((FunctionLayout*)t->data)->ret);
    }
    if (t->kind == TK_FRAME) refs.push_back(((FrameLayout*)t->data)->function);
    HTYPE m;
    for (int32_t i = 0; QK_EnumTypeMember(t, i, nullptr, &m); i++) refs.push_back(m);
    for (HTYPE r : refs)
      if (r) {
        ASSERT_TRUE(live.count(r)) << "type in slot " << t->index << " refers to a dead type";
      }
  }
}

TEST_F(Unload, AStructSharedByNameMovesToTheModuleThatStays) {
  TypeOwner a = module_id(1), b = module_id(2);
  type_set_owner(a);
  HTYPE point = QK_DefineStruct("POINT", 8);
  QK_DefineMember(point, "x", 0, QK_FindType("long"));
  QK_DefineMember(point, "y", 4, QK_FindType("long"));
  type_set_owner(b);
  EXPECT_EQ(QK_DefineStruct("POINT", 8), point);  // shared by name
  HTYPE ptr = QK_DefinePointer(point);
  type_set_owner(nullptr);

  type_drop_owner(a);
  ASSERT_EQ(QK_FindType("POINT"), point);
  EXPECT_EQ(point->owner, b);
  EXPECT_STREQ(QK_EnumTypeMember(point, 1, nullptr, nullptr), "y");
  EXPECT_EQ(QK_DerefType(ptr), point);
  EXPECT_EQ(text_of(ptr), "struct POINT*");

  type_drop_owner(b);
  EXPECT_EQ(QK_FindType("POINT"), nullptr);
  EXPECT_EQ(type_count(), BT_COUNT);
}

TEST_F(Unload, ATypeFoundInAnotherModuleLivesWhileReferredTo) {
  TypeOwner a = module_id(1), b = module_id(2);
  type_set_owner(a);
  HTYPE rect = QK_DefineStruct("RECT", 16);
  QK_DefineMember(rect, "left", 0, QK_FindType("long"));
  HTYPE rect_ptr = QK_DefinePointer(rect);
  QK_DefineStruct("UNUSED", 4);
  type_set_owner(b);
  // B uses A's types without defining them: as a member, and through A's pointer.
  HTYPE window = QK_DefineStruct("WINDOW", 20);
  QK_DefineMember(window, "bounds", 0, QK_FindType("RECT"));
  QK_DefineMember(window, "client", 16, rect_ptr);
  type_set_owner(nullptr);

  type_drop_owner(a);
  EXPECT_EQ(QK_FindType("UNUSED"), nullptr);  // nothing of B's refers to it
  HTYPE bounds = nullptr, client = nullptr;
  ASSERT_TRUE(QK_FindTypeMember(window, "bounds", nullptr, &bounds));
  ASSERT_TRUE(QK_FindTypeMember(window, "client", nullptr, &client));
  EXPECT_EQ(bounds, rect);
  EXPECT_EQ(client, rect_ptr);
  EXPECT_STREQ(QK_EnumTypeMember(bounds, 0, nullptr, nullptr), "left");
  EXPECT_EQ(QK_DerefType(client), rect);
  EXPECT_EQ(rect->owner, nullptr);  // orphans: held only by B's references
  EXPECT_TRUE(rect->flags & TF_ORPHAN);
  EXPECT_EQ(rect_ptr->owner, nullptr);
  expect_references_sound();

  // A new module asking for a pointer to the orphan gets its own, not the orphan's pointer.
  TypeOwner c = module_id(3);
  type_set_owner(c);
  HTYPE c_ptr = QK_DefinePointer(rect);
  EXPECT_NE(c_ptr, rect_ptr);
  type_set_owner(nullptr);

  type_drop_owner(b);
  EXPECT_EQ(QK_FindType("WINDOW"), nullptr);
  EXPECT_EQ(QK_FindType("RECT"), rect);  // C's pointer still refers to it
  type_drop_owner(c);
  EXPECT_EQ(QK_FindType("RECT"), nullptr);
  EXPECT_EQ(type_count(), BT_COUNT);
}

TEST_F(Unload, FreePointersLiveWhileTheirTargetsDo) {
  TypeOwner a = module_id(1);
  type_set_owner(a);
  HTYPE node = QK_DefineStruct("NODE", 8);
  type_set_owner(nullptr);
  HTYPE node_pp = QK_GetType("NODE**");
  ASSERT_NE(node_pp, nullptr);
  HTYPE dword_pa = QK_GetType("dword*[]");
  HTYPE free_struct = QK_DefineStruct("FREE", 4);  // outside a load: no owner
  QK_DefineMember(free_struct, "next", 0, QK_GetType("FREE*"));

  type_drop_owner(a);
  EXPECT_EQ(QK_FindType("NODE"), nullptr);
  EXPECT_EQ(QK_GetType("NODE*"), nullptr);
  std::set<HTYPE> live = live_types();
  EXPECT_FALSE(live.count(node));
  EXPECT_FALSE(live.count(node_pp));  // gone with its target, not left pointing at it
  EXPECT_TRUE(live.count(dword_pa));
  EXPECT_EQ(QK_GetType("dword*[]"), dword_pa);
  expect_references_sound();

  // Program unload: owned types go; base types, free types and what they use stay.
  type_set_owner(a);
  QK_DefineStruct("NODE", 8);
  HTYPE mine = QK_DefinePointer(QK_FindType("FREE"));
  type_set_owner(nullptr);
  type_drop_owner(nullptr);
  EXPECT_EQ(QK_FindType("NODE"), nullptr);
  live = live_types();
  EXPECT_FALSE(live.count(mine));
  EXPECT_EQ(QK_FindType("FREE"), free_struct);
  EXPECT_EQ(QK_GetType("dword*[]"), dword_pa);
  HTYPE next = nullptr;
  ASSERT_TRUE(QK_FindTypeMember(free_struct, "next", nullptr, &next));
  EXPECT_EQ(QK_DerefType(next), free_struct);
  expect_references_sound();
}

TEST_F(Unload, AnOwnerAddedForAnotherRecordKeepsTheTypeAlive) {
  TypeOwner a = module_id(1), b = module_id(2);
  type_set_owner(a);
  HTYPE e = QK_DefineEnum("STATE", QK_FindType("byte"));
  type_set_owner(nullptr);
  type_add_owner(e, b);  // a symbol entry of B has this type
  type_drop_owner(a);
  EXPECT_EQ(QK_FindType("STATE"), e);
  EXPECT_EQ(e->owner, b);
  type_drop_owner(b);
  EXPECT_EQ(QK_FindType("STATE"), nullptr);
}

// Random loads and unloads of modules that share names, point at each other's types and nest
// them in members. After every unload, each handle a loaded module received from a QK_Define*
// call must still be live, and every live type's references must be live. When every module is
// gone only the base types remain.
TEST_F(Unload, RandomLoadsAndUnloadsKeepEveryHeldHandleSound) {
  const char* names[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
  for (uint32_t seed : {11u, 12u, 13u, 14u, 15u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::map<int, std::vector<HTYPE>> held;  // loaded module -> handles it got
    auto any_type = [&](int m) -> HTYPE {
      switch (rng() % 4) {
        case 0:
          return type_base((int32_t)(rng() % BT_COUNT));
        case 1:
          return QK_FindType(names[rng() % 8]);  // possibly another module's
        default:
          return held[m].empty() ? nullptr : held[m][rng() % held[m].size()];
      }
    };
    auto load = [&](int m) {
      type_set_owner(module_id(m));
      std::vector<HTYPE>& mine = held[m];
      for (int i = 0; i < 40; i++) {
        const char* name = names[rng() % 8];
        HTYPE t = nullptr;
        switch (rng() % 8) {
          case 0:
            t = QK_DefineStruct(name, rng() % 3 ? 4 + rng() % 16 : 0);
            break;
          case 1:
            t = QK_DefineEnum(name, any_type(m));
            break;
          case 2:
            t = QK_DefineFrame(name, QK_DefineFunction(any_type(m), any_type(m), 0), 0, 0);
            break;
          case 3:
            t = QK_DefinePointer(any_type(m));
            break;
          case 4:
            t = QK_DefineArray(any_type(m), rng() % 32);
            break;
          case 5:
            t = QK_DefineFunction(any_type(m), any_type(m), 1);
            break;
          default: {
            HTYPE host = any_type(m);
            QK_DefineMember(host, "m", (int32_t)(rng() % 16), any_type(m));
            break;
          }
        }
        if (t) mine.push_back(t);
      }
      type_set_owner(nullptr);
    };
    for (int step = 0; step < 60; step++) {
      int m = (int)(rng() % 6);
      if (!held.count(m)) {
        load(m);
        continue;
      }
      type_drop_owner(module_id(m));
      held.erase(m);
      std::set<HTYPE> live = live_types();
      for (auto& [other, handles] : held)
        for (HTYPE h : handles) ASSERT_TRUE(live.count(h)) << "module " << other << " lost a type";
      expect_references_sound();
      if (HasFatalFailure()) return;
    }
    for (auto it = held.begin(); it != held.end(); it = held.erase(it))
      type_drop_owner(module_id(it->first));
    EXPECT_EQ(type_count(), BT_COUNT);
  }
}

}  // namespace
