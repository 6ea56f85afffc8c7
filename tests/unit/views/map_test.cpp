// The map panel's model over a made-up module: press, drag and release mapped to addresses (the
// sideways slow-down included), the band colours, the drawing order of bands, breakpoint and
// comment lines, the markers, the section help between bands, and a view outside every module.
#include "views/map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/notify.h"
#include "core/zone.h"
#include "image/modules.h"
#include "tests/unit/views/raised.h"
#include "ui/rendrec.h"
#include "views/comments.h"
#include "views/pos.h"
#include "views/viewfake.h"

namespace {

// A module of 64 KB in a column 256 pixels high: 256 bytes a pixel. The column is
// {2, 82, 98, 338} in a client area of 100 x 340.
constexpr uint32_t kBase = 0x400000, kSize = 0x10000;
constexpr int kTop = 82, kBottom = 338, kLeft = 2, kRight = 98;

struct Map : testing::Test {
  FakeProgram program;
  int repaints = 0;
  static Map* self;
  void SetUp() override {
    notify_init();
    self = this;
    program.regions = {{kBase, kSize, true, true, {}}};
    program.modules = {{"app.exe",
                        kBase,
                        kBase + kSize,
                        {{".text", 0x401000, 0x3000, 0x60000020},
                         {".rdata", 0x405000, 0x800, 0x40000040},  // raw size short of the next
                         {".data", 0x406000, 0x2000, 0xC0000040},
                         {".code2", 0x408000, 0x1000, 0xE0000020}}}};
    program.names = {{"here", 0x402000}};
    FakeInstall(&program);
    Pos_Init();
    InitComments();
    MapInit([] { self->repaints++; });
    Map_Layout(100, 340);
    Pos_Set(POS_CODE, 0x401000);
  }
  void TearDown() override {
    MapDone();
    ShutdownComments();
    Pos_Done();
    FakeUninstall();
    notify_done();
  }
  std::vector<RecOp> Draw() {
    RecTarget t;
    RecTargetInit(&t, RendRect{0, 0, 100, 340});
    Map_Draw(&t.target);
    return t.ops;
  }
};
Map* Map::self;

TEST_F(Map, FollowsTheCurrentViewsModuleAndPlacesTheColumn) {
  const MapPanel* m = Map_State();
  EXPECT_EQ(m->rect.left, kLeft);
  EXPECT_EQ(m->rect.top, kTop);
  EXPECT_EQ(m->rect.right, kRight);
  EXPECT_EQ(m->rect.bottom, kBottom);
  EXPECT_EQ(m->base, kBase);
  EXPECT_EQ(m->size, kSize);
  ASSERT_EQ(m->section_count, 4u);
  EXPECT_STREQ(m->sections[2].name, ".data");
  EXPECT_EQ(Map_Y(0x401000), kTop + 16);
  EXPECT_EQ(Map_Y(0x401080), kTop + 17) << "rounded to the nearest pixel";
  // The data view outside every module: the map shows nothing once it is current.
  Pos_Set(POS_DATA, 0x10000);
  Pos_SelectView(POS_DATA);
  EXPECT_EQ(Map_State()->size, 0u);
  EXPECT_TRUE(Draw().empty());
  MapMarker markers[2];
  EXPECT_EQ(Map_Markers(markers), 0);
  Map_Press(50, 130);
  Map_Drag(50, 200);
  EXPECT_EQ(Pos_Address(POS_DATA), 0x10000u) << "base 0: presses change nothing";
  Pos_SelectView(POS_CODE);
  EXPECT_EQ(Map_State()->size, kSize);
  // The notifications it follows rebuild it; a rebuild asks the window to repaint.
  int before = repaints;
  RaiseNotification(NTF_Breakpoints);
  Raised();
  EXPECT_GT(repaints, before);
}

TEST_F(Map, PressDragAndReleaseMapToAddresses) {
  const double third = 10.0 / 3;
  auto at = [](double y) { return kBase + (uint32_t)(kSize * (y - kTop) / (kBottom - kTop)); };
  struct Case {
    const char* what;
    int view;
    int press_x, press_y;
    int x, y;  // the drag or release
    uint32_t expected;
  } cases[] = {
      {"release where pressed", POS_CODE, 50, 130, 50, 130, at(130)},
      {"release where pressed, odd pixel", POS_CODE, 9, 301, 9, 301, at(301)},
      {"10 right of the left edge, 10 down", POS_CODE, 60, 130, kLeft + 10, 140, at(130 + third)},
      {"10 left of the right edge, 10 down", POS_DATA, 20, 130, kRight - 10, 140, at(130 + third)},
      {"10 right of the left edge, 10 up", POS_CODE, 60, 130, kLeft + 10, 120, at(130 - third)},
      {"far sideways: slower still", POS_CODE, 50, 130, kLeft + 40, 140,
       at(130 + 10 * 100.0 / (100 + 3200))},
      {"straight down follows one to one", POS_CODE, 50, 130, kLeft, 200, at(200)},
      {"one pixel down stays", POS_CODE, 50, 130, kLeft, 131, at(130)},
      {"one pixel up stays", POS_CODE, 50, 130, kLeft + 30, 129, at(130)},
      {"below the column: no change", POS_CODE, 50, 130, kLeft, kBottom, at(130)},
      {"above the column: no change", POS_CODE, 50, 130, kLeft, kTop - 1, at(130)},
      {"last row of the column", POS_CODE, 50, 130, kLeft, kBottom - 1, at(kBottom - 1)},
  };
  Pos_Set(POS_DATA, 0x406000);
  for (const Case& c : cases) {
    Pos_SelectView(c.view);
    Map_Press(c.press_x, c.press_y);
    EXPECT_EQ(Map_State()->press_x, c.view == POS_CODE ? kLeft : kRight) << c.what;
    EXPECT_EQ(Pos_Address(c.view), at(c.press_y)) << c.what;
    Map_Drag(c.x, c.y);
    EXPECT_EQ(Pos_Address(c.view), c.expected) << c.what << std::hex << " 0x" << c.expected;
  }
  EXPECT_EQ(Pos_Record(POS_CODE)->index, 0) << "a drag makes no history entry";
  EXPECT_EQ(Pos_Record(POS_CODE)->top, 0);
}

TEST_F(Map, BandColoursByCharacteristicsAndHover) {
  struct Case {
    uint32_t characteristics;
    bool hover;
    uint32_t colour;
  } cases[] = {
      {0x60000020, true, 0x00FFFF},                                  // code: yellow
      {0xE0000020, true, 0x00FFFF},                                  // code whatever else is set
      {0x00000020, true, 0x00FFFF},  {0x40000040, true, 0xF0F0F0},   // read-only data: light grey
      {0x00000000, true, 0xF0F0F0},  {0xC0000040, true, 0xFFFFFF},   // writable data: white
      {0x80000000, true, 0xFFFFFF},  {0x60000020, false, 0x00F5F5},  // each channel * 245 / 255
      {0x40000040, false, 0xE6E6E6},                                 // 240 * 245 / 255 = 230
      {0xC0000040, false, 0xF5F5F5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Map_BandColour(c.characteristics, c.hover), c.colour)
        << std::hex << c.characteristics << " hover " << c.hover;
}

TEST_F(Map, DrawsBandsThenBreakpointsThenCommentsOnTop) {
  program.breakpoints = {0x402000, 0x300000, 0x403000};  // one outside the module
  FakeInstall(&program);
  AddComment("here", "a comment");  // 0x402000, where a breakpoint is too
  Map_SetHover(true);
  std::vector<RecOp> ops = Draw();
  auto fill = [](int top, int bottom, uint32_t colour) {
    return std::to_string(top) + ".." + std::to_string(bottom) + " " + std::to_string(colour);
  };
  std::vector<std::string> got, expected = {
                                    fill(98, 146, 0x00FFFF),  // .text
                                    fill(98, 99, 0),          // its edges
                                    fill(146, 147, 0),
                                    fill(162, 170, 0xF0F0F0),  // .rdata
                                    fill(162, 163, 0),
                                    fill(170, 171, 0),
                                    fill(178, 210, 0xFFFFFF),  // .data
                                    fill(178, 179, 0),
                                    fill(210, 211, 0),
                                    fill(210, 226, 0x00FFFF),  // .code2
                                    fill(210, 211, 0),
                                    fill(226, 227, 0),
                                    fill(114, 115, MAP_BREAKPOINT_COLOUR),
                                    fill(130, 131, MAP_BREAKPOINT_COLOUR),
                                    fill(114, 115, MAP_COMMENT_COLOUR),  // over the red one
                                };
  for (const RecOp& op : ops) {
    ASSERT_EQ(op.kind, RecOp::Fill);
    EXPECT_EQ(op.x, kLeft);
    EXPECT_EQ(op.x1, kRight);
    got.push_back(fill(op.y, op.y1, op.colour));
  }
  EXPECT_EQ(got, expected);

  Pos_Set(POS_DATA, 0x406000);
  Pos_Set(POS_CODE, 0x402000);
  MapMarker m[2];
  ASSERT_EQ(Map_Markers(m), 2);
  EXPECT_EQ(m[0].view, POS_CODE);
  EXPECT_EQ(m[0].x, kLeft);
  EXPECT_EQ(m[0].y, 114 - 6);
  EXPECT_EQ(m[1].view, POS_DATA);
  EXPECT_EQ(m[1].x, kRight - MAP_MARKER_W);
  EXPECT_EQ(m[1].y, 178 - 6);
}

TEST_F(Map, SectionHelpInsideBandsOnly) {
  struct Case {
    int y;
    const char* text;  // none: between bands or beyond them
  } cases[] = {
      {kTop, nullptr},  // above the first section (the headers)
      {98, "SECTION '.text' = EXECUTABLE | EXECUTE | READ"},
      {145, "SECTION '.text' = EXECUTABLE | EXECUTE | READ"},
      {146, nullptr},  // the band's bottom belongs to the gap
      {150, nullptr},  // between .text and .rdata
      {171, nullptr},  // the raw size ends short of .data
      {200, "SECTION '.data' = INITIATED | READ | WRITE"},
      {210, "SECTION '.code2' = EXECUTABLE | EXECUTE | READ | WRITE"},
      {250, nullptr},  // below the last band
      {1000, nullptr},
  };
  for (const Case& c : cases) {
    char text[260] = "stale";
    EXPECT_EQ(Map_SectionHelp(c.y, text, sizeof text), c.text != nullptr) << c.y;
    EXPECT_STREQ(text, c.text ? c.text : "") << c.y;
  }
}

}  // namespace
