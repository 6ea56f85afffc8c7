// The panel layout engine on stand-in windows: sizes and positions, drags, the holder order and
// the group commands, and the shipped script.
#include "ui/layoutgeo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/notify.h"
#include "ui/layoutwin_fake.h"

namespace {

const char* const kPanels[] = {"cover", "animator", "cmdline", "reg",  "map",
                               "log",   "source",   "code",    "data", "watch"};

struct LayoutFixture : ::testing::Test {
  void SetUp() override {
    notify_init();
    // The main window's size is the base of the positions worked out below, such as 500 for half
    // the width.
    FakeWin_Reset(1000, 800);
    LayoutInit();
    for (const char* p : kPanels) FakeWin_AddPanel(p);
  }
  void TearDown() override { LayoutDone(); }

  // Returns the holder at the front of the list after loading. Asking for the pending error also
  // clears it, so a message left here cannot reach a later check.
  Holder* load(const std::string& text) {
    EXPECT_TRUE(Layout_LoadText(text.c_str(), "test"));
    EXPECT_EQ(Layout_PendingError(), nullptr);
    return Layout_HolderAt(0);
  }
  static FakeWindow* panel(const char* id) { return (FakeWindow*)LayoutWin_FindPanel(id); }
  // Looks a section up by id because its index is not fixed: activating a section moves it to the
  // front. Null means that the holder has no such section, which ChainSizes uses to tell chains of
  // two from chains of three.
  static Section* section(Holder* h, const char* id) {
    for (int i = 0; i < h->secnum; i++)
      if (!strcmp(h->sections[i]->id, id)) return h->sections[i];
    return nullptr;
  }
  static void resize(Holder* h, int width, int height) {
    FakeWin_SetSize(h->window, width, height);
    Holder_Relayout(h);
  }
  static std::string active_id() {
    Section* s = Layout_ActiveSection();
    return s ? std::string(s->holder->id) + "/" + s->id : "none";
  }
  // Layout notifications delivered at the next tick.
  static inline int seen;
  // A plain function has no place for a context, hence the static counter. One delivery adds at
  // most 1, however many changes came before it.
  static void count_layout(uint32_t) { seen += IsNotified(NTF_Layout); }
  static int layout_notes() {
    // Notifications raised before the subscription are still pending and arrive with this
    // dispatch. Each call therefore reports what has happened since the last dispatch and leaves
    // nothing behind for the next one.
    seen = 0;
    Subscribe(count_layout, 0);
    DispatchNotifications();
    Unsubscribe(count_layout, 0);
    return seen;
  }
};

TEST_F(LayoutFixture, TwoStarsShareTheWidthAndPanelsSitInsideTheGrips) {
  Holder* h = load("<holder id=H><section id=code right=data><section id=data></holder>");
  ASSERT_TRUE(Holder_ActivateById("H"));
  EXPECT_EQ(h->window, Holder_Window());
  FakeWindow* code = panel("code");
  FakeWindow* data = panel("data");
  EXPECT_EQ(code->x, 3);
  // Each star gets 500 of the 1000 pixels, and the panel stays 3 pixels inside its section on both
  // sides: 500 - 3 = 497 here, and 500 + 3 = 503 for the left edge of data.
  EXPECT_EQ(code->x + code->width, 497);
  EXPECT_EQ(data->x, 503);
  EXPECT_EQ(data->x + data->width, 997);
  // Vertically the margins differ: 6 pixels at the top and 2 at the bottom of the 800.
  EXPECT_EQ(code->y, 6);
  EXPECT_EQ(code->y + code->height, 798);
  EXPECT_EQ(code->parent, (FakeWindow*)h->window);
  EXPECT_TRUE(code->visible && data->visible);
}

TEST_F(LayoutFixture, ChainSizes) {
  // Worked through: three times 50% is 1.5, so each gets 0.5 / 1.5 of 999 = 333. With 25% of 1000
  // taken, two stars share 750, 375 each, which puts the second edge at 625. Minimums of 400 and
  // 300 need 700 although the window has only 500.
  struct Case {
    const char* sections;
    int width;
    std::vector<int> lefts;  // the sections' left edges, then the last one's right edge
  } cases[] = {
      // Fractions adding up to more than 1 are scaled down to fill the span.
      {"<section id=a right=b width=50%><section id=b right=c width=50%><section id=c width=50%>",
       999,
       {0, 333, 666, 999}},
      // A fixed section leaves the pass; the star takes what remains.
      {"<section id=a right=b width=120><section id=b>", 1000, {0, 120, 1000}},
      // Fractions below 1 leave the rest to the stars.
      {"<section id=a right=b width=25%><section id=b right=c><section id=c>",
       1000,
       {0, 250, 625, 1000}},
      // Narrower than the minimums: the right edge goes to their sum; each keeps its minimum.
      {"<section id=a right=b width=400><section id=b width=300>", 500, {0, 400, 700}},
      // A small fraction and a star.
      {"<section id=a right=b width=10%><section id=b>", 1000, {0, 100, 1000}},
      {"<section id=a right=b width=1%><section id=b width=*>", 1000, {0, 10, 1000}},
  };
  for (const Case& c : cases) {
    Holder* h = load(std::string("<holder id=H>") + c.sections + "</holder>");
    resize(h, c.width, 300);
    std::vector<int> got;
    // The rectangle is stored as left, top, right, bottom, so rc[0] is a left edge and rc[2] a
    // right edge.
    for (const char* id : {"a", "b", "c"})
      if (Section* s = section(h, id)) got.push_back(s->rc[0]);
    // Three edges collected so far mean that section c exists and is the last one; otherwise it is
    // b.
    got.push_back(section(h, got.size() == 3 ? "c" : "b")->rc[2]);
    EXPECT_EQ(got, c.lefts) << c.sections;
  }
}

TEST_F(LayoutFixture, GridOfRowsAndColumns) {
  Holder* h = load(
      "<holder id=H>"
      "<section id=code right=reg bottom=data width=60% height=50%>"
      "<section id=reg bottom=watch>"
      "<section id=data right=watch bottom=cmdline>"
      "<section id=watch bottom=cmdline>"
      "<section id=cmdline height=100>"
      "</holder>");
  resize(h, 1000, 800);
  auto rc = [&](const char* id) {
    Section* s = section(h, id);
    return std::vector<int>(s->rc, s->rc + 4);
  };
  // The command line's fixed 100 leaves 700 of the 800, and half of that is 350. The width is 60%
  // of 1000.
  EXPECT_EQ(rc("code"), (std::vector<int>{0, 0, 600, 350}));
  EXPECT_EQ(rc("reg"), (std::vector<int>{600, 0, 1000, 350}));
  // The second row is divided on its own: two stars at 500 each, whatever the split at 600 above
  // them.
  EXPECT_EQ(rc("data"), (std::vector<int>{0, 350, 500, 700}));
  EXPECT_EQ(rc("watch"), (std::vector<int>{500, 350, 1000, 700}));
  EXPECT_EQ(rc("cmdline"), (std::vector<int>{0, 700, 1000, 800}));
}

TEST_F(LayoutFixture, DraggingTheBarBetweenTwoStars) {
  Holder* h = load("<holder id=H><section id=a right=b><section id=b></holder>");
  resize(h, 1000, 400);
  Section* a = section(h, "a");
  Section* b = section(h, "b");
  // The grip of the bar is the gap between the panels: 497..503.
  EXPECT_EQ(Holder_PointerDown(h, 499, 200), CURSOR_WestEast);
  EXPECT_EQ(Holder_PointerMove(h, 599, 200), CURSOR_WestEast);
  EXPECT_EQ(Holder_PointerUp(h, 599, 200), CURSOR_WestEast);
  EXPECT_EQ(h->drag, nullptr);
  // The bar was pressed at 499 and released at 599, so it moves by 100, from 500 to 600. The two
  // stars keep their total weight of 2, divided as 600 to 400: 2 * 600 / 1000 = 1.2 and 0.8. The
  // new widths also become the minimums.
  EXPECT_FLOAT_EQ(a->rule[0].rel, -1.2f);
  EXPECT_FLOAT_EQ(a->rule[0].min, 600);
  EXPECT_FLOAT_EQ(b->rule[0].rel, -0.8f);
  EXPECT_FLOAT_EQ(b->rule[0].min, 400);
  EXPECT_EQ(a->rc[2], 600);
  EXPECT_EQ(b->rc[2], 1000);
  // Growing the window afterwards widens only the last section of the chain.
  resize(h, 1200, 400);
  // Sharing 1200 by the weights alone would give 1.2 / 2 * 1200 = 720 here.
  EXPECT_EQ(a->rc[2], 600);
  EXPECT_EQ(b->rc[2], 1200);
}

TEST_F(LayoutFixture, PressAwayFromGripsDragsNothingAndHolderEdgesStayPut) {
  Holder* h = load("<holder id=H><section id=a right=b><section id=b></holder>");
  resize(h, 1000, 400);
  EXPECT_EQ(Holder_PointerDown(h, 250, 200), CURSOR_Arrow);
  // A press always starts a drag record, even here in the middle of section a; -1 for both
  // directions means that no bar is held, so the move and the release below change nothing.
  ASSERT_NE(h->drag, nullptr);
  EXPECT_EQ(h->drag->bar[0], -1);
  EXPECT_EQ(h->drag->bar[1], -1);
  EXPECT_EQ(Holder_PointerMove(h, 400, 300), CURSOR_Arrow);
  Holder_PointerUp(h, 400, 300);
  EXPECT_EQ(section(h, "a")->rc[2], 500);
  // The right edge's grip: dragging it changes the rule of the section along it, not the edge.
  EXPECT_EQ(Holder_HitTest(h, 0, 998, 200), SIDE_Right);
  Holder_PointerDown(h, 998, 200);
  Holder_PointerUp(h, 900, 200);
  EXPECT_EQ(section(h, "b")->rc[2], 1000);
  // The drag went 98 pixels to the left, so the section's 500 becomes 402, while the edge itself
  // stays at the holder's width.
  EXPECT_FLOAT_EQ(section(h, "b")->rule[0].min, 402);
  // Corner of a vertical and a horizontal grip.
  Holder* v = load(
      "<holder id=V><section id=a right=b bottom=c><section id=b><section id=c>"
      "</holder>");
  resize(v, 1000, 800);
  // The horizontal bar is at 400, half of 800, so y = 401 is on its grip, and x = 10 is far from
  // the vertical bar at 500. No button is down, so the move just picks the cursor.
  EXPECT_EQ(Holder_PointerMove(v, 10, 401), CURSOR_NorthSouth);
  EXPECT_EQ(Holder_PointerMove(v, 10, 100), CURSOR_Arrow);
}

TEST_F(LayoutFixture, NoRuleOrDragPutsNanOrInfinityIntoPositions) {
  // Beside plain stars these are huge fractions, negative sizes, and minimums whose sum, 6e38, is
  // beyond the largest float and would become infinity.
  const char* scripts[] = {
      "<holder id=H><section id=a right=b width=*><section id=b width=*></holder>",
      "<holder id=H><section id=a right=b width=1e38%><section id=b width=3e38%></holder>",
      "<holder id=H><section id=a right=b width=-50%><section id=b width=-5></holder>",
      "<holder id=H><section id=a right=b width=3e38><section id=b width=3e38></holder>",
  };
  for (const char* script : scripts) {
    Holder* h = load(script);
    // Width 0 would be a zero divisor for any share of the span. The sizes and drags run on the
    // same holder, so each step starts from the rules that the one before it left.
    for (int width : {1000, 0, 1, 3000}) {
      resize(h, width, 300);
      for (float to : {-1e9f, 0.0f, 1.0f, 500.0f, 1e9f, 2.0f}) {
        Holder_MoveBar(h, 4, to);
        Holder_Relayout(h);
        for (int i = 0; i < h->secnum; i++) {
          Section* s = h->sections[i];
          for (int d = 0; d < 4; d++) {
            // Positions are integers computed from floats; a NaN or an infinity has no integer
            // value, so the float must be limited before it is converted.
            EXPECT_GE(s->rc[d], 0) << script;
            EXPECT_LE(s->rc[d], LAYOUT_MAX_POS) << script;
          }
          for (const SizeRule& r : s->rule)
            EXPECT_TRUE(std::isfinite(r.rel) && std::isfinite(r.min));
        }
      }
    }
  }
}

TEST_F(LayoutFixture, ContradictorySidesRejectTheHolderAndKeepTheOthers) {
  // Section b names two different neighbours for its left side. Only its holder is dropped, and
  // loading still counts as successful.
  EXPECT_TRUE(
      Layout_LoadText("<holder id=Good><section id=code></holder>"
                      "<holder id=Bad><section id=a><section id=b left=a left=screen></holder>",
                      "test"));
  ASSERT_EQ(Layout_HolderCount(), 1);
  EXPECT_STREQ(Layout_HolderAt(0)->id, "Good");
  // An unknown neighbour is only a warning; the side stays unnamed.
  EXPECT_TRUE(Layout_LoadText("<holder id=H><section id=a right=nobody></holder>", "test"));
  resize(Layout_HolderAt(0), 800, 600);
  // With its neighbour unknown, the section reaches the holder's right edge, at the full 800.
  EXPECT_EQ(Layout_HolderAt(0)->sections[0]->rc[2], 800);
}

TEST_F(LayoutFixture, SyntaxErrorKeepsItsMessageAndFallsBackToEveryPanel) {
  // False tells that the script was refused, but a layout is in place all the same: one holder
  // with the ten panels, so the program stays usable. The line is 3 because two line feeds come
  // before the bad element.
  EXPECT_FALSE(Layout_LoadText("<holder id=A>\n<section id=code>\n<bogus>\n</holder>", "x.layout"));
  EXPECT_STREQ(Layout_PendingError(),
               "Layout script 'x.layout', line 3: Cannot create #bogus here");
  EXPECT_EQ(Layout_PendingError(), nullptr);  // shown once
  ASSERT_EQ(Layout_HolderCount(), 1);
  Holder* h = Layout_HolderAt(0);
  EXPECT_STREQ(h->id, "Cover");
  ASSERT_TRUE(Holder_ActivateById("Cover"));
  ASSERT_EQ(h->secnum, 10);
  // Every panel is shown, inside the holder, and no two overlap.
  for (const char* id : kPanels) {
    FakeWindow* p = panel(id);
    EXPECT_TRUE(p->visible) << id;
    EXPECT_GT(p->width, 100) << id;
    EXPECT_GT(p->height, 100) << id;
    EXPECT_LE(p->x + p->width, 1000) << id;
    EXPECT_LE(p->y + p->height, 800) << id;
    for (const char* other : kPanels) {
      FakeWindow* q = panel(other);
      // Two rectangles are apart when one ends before the other begins in at least one direction.
      // Touching edges count as apart, and a panel is not compared with itself.
      bool apart = p == q || p->x + p->width <= q->x || q->x + q->width <= p->x ||
                   p->y + p->height <= q->y || q->y + q->height <= p->y;
      EXPECT_TRUE(apart) << id << " " << other;
    }
  }
  Holder_ShowGroup("Debug");  // a loaded program finds it too
  EXPECT_EQ(Holder_Window(), h->window);
}

TEST_F(LayoutFixture, ActivationOrderAndCycle) {
  load(
      "<holder id=A group=Debug><section id=code></holder>"
      "<holder id=B group=Debug><section id=code></holder>"
      "<holder id=Other><section id=log></holder>"
      "<holder id=C group=Debug><section id=code></holder>");
  ASSERT_TRUE(Holder_ActivateById("A"));
  // Activating A gathers its group at the front of the list, which moves Other behind C. The
  // members keep their order among themselves.
  EXPECT_EQ(Layout_GroupCount(), 3);
  EXPECT_STREQ(Layout_HolderAt(1)->id, "B");
  EXPECT_STREQ(Layout_HolderAt(2)->id, "C");
  EXPECT_STREQ(Layout_HolderAt(3)->id, "Other");
  std::string order = "A";
  for (int i = 0; i < 3; i++) {
    // Each cycle takes the last member of the group to the front: A B C becomes C A B, then B C A,
    // and the third step restores A B C. Other is never reached.
    Holder_Cycle();
    order += Layout_HolderAt(0)->id;
    EXPECT_TRUE(LayoutWin_IsVisible(Holder_Window()));
    EXPECT_EQ(LayoutWin_Parent(Holder_Window()), LayoutWin_Main());
  }
  EXPECT_EQ(order, "ACBA");
  // Only the displayed holder is shown and attached.
  for (int i = 1; i < Layout_HolderCount(); i++) {
    EXPECT_FALSE(LayoutWin_IsVisible(Layout_HolderAt(i)->window));
    EXPECT_EQ(LayoutWin_Parent(Layout_HolderAt(i)->window), nullptr);
  }
}

TEST_F(LayoutFixture, MaximizeAndDebugToggleKeepTheActivePanel) {
  load(
      "<holder id=Cover><section id=cover></holder>"
      "<holder id=D1 group=Debug><section id=code right=data><section id=data></holder>"
      "<holder id=D2 group=Debug><section id=code right=reg><section id=reg></holder>"
      "<holder id=MaxCode group=Maximize><section id=code></holder>"
      "<holder id=MaxData group=Maximize><section id=data></holder>");
  ASSERT_TRUE(Holder_ActivateById("Cover"));
  EXPECT_EQ(active_id(), "Cover/cover");
  Holder_ShowGroup("Debug");
  EXPECT_EQ(active_id(), "D1/code");
  // Focusing a panel makes its section the active one, and the toggles below depend on that.
  ASSERT_TRUE(Holder_FocusPanel(panel("data")));
  EXPECT_EQ(active_id(), "D1/data");
  EXPECT_EQ(FakeWin_Focused(), panel("data"));
  // The target is the holder of the other group that contains the active panel, so data leads to
  // MaxData and not to MaxCode.
  Holder_ToggleGroup("Maximize", "Debug");
  EXPECT_EQ(active_id(), "MaxData/data");
  EXPECT_EQ(Holder_CurrentGroup(), std::string("Maximize"));
  // The same call goes back, because the current group is now the first one named, and the active
  // panel is kept again.
  Holder_ToggleGroup("Maximize", "Debug");
  EXPECT_EQ(active_id(), "D1/data");
  // The layout command moves to D2, which has no data panel: its most recent section.
  Holder_Cycle();
  EXPECT_EQ(active_id(), "D2/code");
  // Swap goes back to the passive section only within the group.
  Holder_SwapActivePassive();
  EXPECT_EQ(active_id(), "D1/data");
  // The swap exchanges the two, so the section just left is now the passive one, and another swap
  // would return to it.
  EXPECT_EQ(Layout_PassiveSection()->holder->id, std::string("D2"));
  Holder_ActivateById("Cover");
  Holder_SwapActivePassive();  // the passive one is in another group: nothing
  EXPECT_EQ(active_id(), "Cover/cover");
  Holder_ToggleGroup("Maximize", "Debug");  // Cover has no group: nothing
  EXPECT_EQ(active_id(), "Cover/cover");
  // An unknown holder or section id is reported by the result and not treated as fatal.
  EXPECT_FALSE(Holder_ActivateById("Nowhere"));
  EXPECT_FALSE(Holder_Activate(Layout_HolderAt(0), "nothing"));
}

TEST_F(LayoutFixture, ActivatingTheActiveSectionRaisesNothing) {
  load("<holder id=H><section id=code right=data><section id=data></holder>");
  ASSERT_TRUE(Holder_ActivateById("H"));
  // Reading the count also delivers what the load and the first activation have raised, so the
  // following checks start from nothing.
  EXPECT_EQ(layout_notes(), 1);
  // Activating what is already active succeeds but raises no notification, so its listeners are
  // not run for nothing.
  EXPECT_TRUE(Holder_Activate(Layout_HolderAt(0), "code"));
  EXPECT_EQ(layout_notes(), 0);
  EXPECT_TRUE(Holder_Activate(Layout_HolderAt(0), "data"));
  EXPECT_EQ(layout_notes(), 1);
  EXPECT_EQ(Layout_HolderAt(0)->sections[0]->id, std::string("data"));  // moved to the front
}

TEST_F(LayoutFixture, SectionWithoutPanelIsLaidOutWithoutOne) {
  Holder* h = load("<holder id=H><section id=code right=nopanel><section id=nopanel></holder>");
  ASSERT_TRUE(Holder_ActivateById("H"));
  EXPECT_EQ(section(h, "nopanel")->hPanel, nullptr);
  // The section keeps its half of the width, so its neighbour does not grow: code is 500 - 3 - 3 =
  // 494 wide.
  EXPECT_EQ(section(h, "nopanel")->rc[0], 500);
  EXPECT_EQ(panel("code")->width, 494);
}

TEST_F(LayoutFixture, DiscardDetachesPanelsAndLeavesThemAlive) {
  load("<holder id=H><section id=code></holder>");
  ASSERT_TRUE(Holder_ActivateById("H"));
  // The panels are not the layout's to destroy. They have to be hidden and detached before the
  // holder's window goes, because a child window is destroyed together with its parent.
  Layout_Discard();
  EXPECT_EQ(Layout_HolderCount(), 0);
  EXPECT_EQ(Holder_Window(), nullptr);
  EXPECT_EQ(Layout_ActiveSection(), nullptr);
  EXPECT_TRUE(panel("code")->alive);
  EXPECT_FALSE(panel("code")->visible);
  EXPECT_EQ(panel("code")->parent, nullptr);
}

TEST_F(LayoutFixture, ShippedScriptHasTheHoldersTheProgramNeeds) {
  // The path is joined at compile time from the source directory and the script's place in it. The
  // test stops here if loading fails, since the fallback layout has none of the groups counted
  // below.
  ASSERT_TRUE(Layout_Load(QK_SOURCE_DIR "/res/panels.layout"));
  int debug = 0, maximize = 0;
  for (int i = 0; i < Layout_HolderCount(); i++) {
    Holder* h = Layout_HolderAt(i);
    std::string group = h->group ? h->group : "";
    debug += group == "Debug";
    // A holder of this group counts only with a single section, which is what makes it show one
    // panel at full size.
    maximize += group == "Maximize" && h->secnum == 1;
  }
  EXPECT_GE(debug, 2);
  EXPECT_EQ(maximize, 8);
  ASSERT_TRUE(Holder_ActivateById("Cover"));
  EXPECT_EQ(active_id(), "Cover/cover");
  Holder_ShowGroup("Animation");
  EXPECT_EQ(active_id(), "Animation/animator");
  // Each Debug holder fills the area with panels that do not overlap.
  Holder_ShowGroup("Debug");
  for (int k = 0; k < debug; k++) {
    // The holder at the front is the displayed one. Holder_Cycle at the end of the loop brings
    // another member of the group there, so as many passes as the group has members visit each of
    // them once.
    Holder* h = Layout_HolderAt(0);
    resize(h, 1278, 900);
    int area = 0;
    for (int i = 0; i < h->secnum; i++) {
      Section* s = h->sections[i];
      EXPECT_GT(s->rc[2] - s->rc[0], 150) << h->id << " " << s->id;
      EXPECT_GT(s->rc[3] - s->rc[1], 80) << h->id << " " << s->id;
      // The rectangles' areas are added up and compared with the whole window; a gap would make
      // the sum too small and an overlap too large.
      area += (s->rc[2] - s->rc[0]) * (s->rc[3] - s->rc[1]);
    }
    EXPECT_EQ(area, 1278 * 900) << h->id;
    // On a mismatch the rectangles are printed one by one, since the sum alone does not tell which
    // section is wrong.
    if (area != 1278 * 900)
      for (int i = 0; i < h->secnum; i++)
        ADD_FAILURE() << h->sections[i]->id << " " << h->sections[i]->rc[0] << " "
                      << h->sections[i]->rc[1] << " " << h->sections[i]->rc[2] << " "
                      << h->sections[i]->rc[3];
    Holder_Cycle();
  }
}

}  // namespace
