// The models of the function-key bar, the console, the status bar, the cover page's recent list
// and the animation panel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/zone.h"
#include "ui/keyb.h"
#include "ui/rendput.h"
#include "ui/rendrec.h"
#include "views/conbar.h"
#include "views/particles.h"
#include "views/recent.h"
#include "views/statusmodel.h"

// The widest label is 6 + 36 = 42, so the widest slot needs 78 of the 80 pixels each slot gets
// from 800, and every slot can come out equal.
TEST(FunctionKeyBar, SlotWidthsShareTheClientWidth) {
  int key[BAR_SLOTS], label[BAR_SLOTS], out[BAR_SLOTS];
  for (int i = 0; i < BAR_SLOTS; i++) key[i] = 36, label[i] = 6 + 4 * i;  // F1..F10 labels
  bar_layout(key, label, 800, out);
  for (int i = 0; i < BAR_SLOTS; i++) EXPECT_EQ(key[i] + out[i], 80) << "slot " << i;
  // Slots are half-open ranges: pixel 799 is the last one of slot 9, and 800 lies past the bar and
  // gives -1.
  EXPECT_EQ(bar_slot_at(key, out, 0), 0);
  EXPECT_EQ(bar_slot_at(key, out, 799), 9);
  EXPECT_EQ(bar_slot_at(key, out, 800), -1);
  EXPECT_EQ(bar_slot_left(key, out, 3), 240);
  // Every label as wide as the widest and more than fits: the widths stay (no 0 / 0).
  for (int i = 0; i < BAR_SLOTS; i++) key[i] = 36, label[i] = 70;
  bar_layout(key, label, 800, out);
  for (int i = 0; i < BAR_SLOTS; i++) EXPECT_EQ(out[i], 70);
  // Mixed widths beyond the room: the narrow ones grow by the share of room left.
  for (int i = 0; i < BAR_SLOTS; i++) key[i] = 36, label[i] = i == 0 ? 200 : 10;
  bar_layout(key, label, 800, out);
  EXPECT_EQ(out[0], 200);
  // Slot 0 needs 36 + 200 = 236 and the others 46, so the average is 65 and f = (80 - 65) / (236 -
  // 65), about 0.088. Each narrow label grows by int(190 * f) = 16, to 26. Cutting the fraction
  // keeps the sum at 236 + 9 * 62 = 794, within the 800.
  double avg = (236 + 9 * 46) / 10.0, f = (80 - avg) / (236 - avg);
  EXPECT_EQ(out[1], 10 + int((236 - 46) * f));
  // The share is now 10 against an average of 65, which would make f negative; the labels keep
  // their widths instead of shrinking.
  bar_layout(key, label, 100, out);  // less room than the average: nothing grows
  EXPECT_EQ(out[1], 10);
}

TEST(FunctionKeyBar, ColoursFollowTheModifiers) {
  // Colours hold blue in the high byte and red in the low one, so 0xC89632 is a blue. Ctrl and Alt
  // together match neither single-key row and get the plain bar face.
  struct {
    uint8_t state;
    uint32_t back, text;
  } cases[] = {
      {0, 0xC89632, 0xFFFFFF},        {KEYS_SHIFT, 0x14FF14, 0},           {KEYS_CTRL, 0x64FFFF, 0},
      {KEYS_ALT, 0x3264FF, 0xFFFFFF}, {KEYS_CTRL | KEYS_ALT, BAR_FACE, 0},
  };
  for (auto& c : cases) {
    BarColours b = bar_colours(c.state);
    EXPECT_EQ(b.back, c.back) << int(c.state);
    EXPECT_EQ(b.text, c.text) << int(c.state);
  }
}

TEST(Console, LineEndsBecomeCrLfAndFullConsolesDropATenth) {
  char out[64];
  // The flag outlives the call: it records that the last append ended in CR, so an LF opening the
  // next append can be dropped. Each output stream needs its own flag, starting at false.
  bool cr = false;
  std::string text = "a\rb\nc\r\nd\n\n";
  console_normalise(text.data(), text.size(), out, &cr);
  EXPECT_STREQ(out, "a\r\nb\r\nc\r\nd\r\n\r\n");
  cr = false;
  console_normalise("x\r", 2, out, &cr);
  EXPECT_STREQ(out, "x\r\n");
  console_normalise("\ny", 2, out, &cr);
  EXPECT_STREQ(out, "y") << "a CR LF split between two appends is one line end";
  struct {
    int lines, limit, drop;
  } cases[] = {{1000, 1000, 0}, {1001, 1000, 100}, {1150, 1000, 150}, {3, 1, 2}, {12, 10, 2}};
  // The drop is the larger of the excess and a tenth of the limit, and 0 up to the limit itself.
  // 1001 lines drop 100 rather than 1, so a full console is not trimmed again at each new line;
  // 1150 drop the whole excess of 150. With a limit of 1 the tenth is 0 and the excess of 2
  // decides.
  for (auto& c : cases) EXPECT_EQ(console_trim_count(c.lines, c.limit), c.drop) << c.lines;
}

// Units are 100 nanoseconds. Digits are cut, not rounded: 99999999 units are 9.9999999 seconds and
// show as 9.99, and 12345 units are 1.2345 milliseconds and show as 1.23. Short times keep three
// digits, while long second counts keep all whole digits and one decimal.
TEST(StatusBar, TimeTexts) {
  struct {
    uint64_t units;
    const char* text;
  } cases[] = {
      {0, "no time"},
      {7, "700 nano"},
      {1, "100 nano"},
      {12, "1.20 mc"},
      {123, "12.3 mc"},
      {12345, "1.23 ml"},
      {1234567, "123 ml"},
      {10000000, "1.00 sec"},
      {123456000000ull, "12345.6 sec"},
      {99999999, "9.99 sec"},
      {36000000000000ull, "3600000.0 sec"},
  };
  char out[STATUS_TEXT];
  for (auto& c : cases) {
    status_time_text(c.units, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.units;
  }
}

// The rows fill the input in order: state, exception text, last error number, system message, exit
// code; what a row leaves out is zero or null. A paused program shows its exception or last error
// in place of "OK.". Line breaks inside a system message become one space and those at its end
// vanish, and an error without a message falls back to its number.
TEST(StatusBar, StatusTextsAndColours) {
  char out[STATUS_TEXT];
  struct {
    StatusInput in;
    const char* text;
    StatusColour colour;
  } cases[] = {
      {{SS_NOTLOADED}, "Not loaded", SC_IDLE},
      {{SS_LOADING}, "Loading...", SC_IDLE},
      {{SS_RUNNING}, "Running...", SC_RUNNING},
      {{SS_PAUSED}, "OK.", SC_OK},
      {{SS_PAUSED, "Breakpoint 'main'"}, "Breakpoint 'main'", SC_EXCEPTION},
      {{SS_PAUSED, "Access violation"}, "Access violation", SC_EXCEPTION},
      {{SS_PAUSED, nullptr, 2, "The system cannot find the file specified.\r\n"},
       "The system cannot find the file specified.",
       SC_LASTERROR},
      {{SS_PAUSED, nullptr, 5, "Two\r\nlines\r\n"}, "Two lines", SC_LASTERROR},
      {{SS_PAUSED, nullptr, 1234, nullptr}, "Error 1234", SC_LASTERROR},
      {{SS_EXITED, nullptr, 0, nullptr, -1}, "Exit -1", SC_EXITED},
  };
  for (auto& c : cases) {
    EXPECT_EQ(status_text(&c.in, out, sizeof out), c.colour) << c.text;
    EXPECT_STREQ(out, c.text);
  }
  uint32_t back, text;
  status_colours(SC_EXCEPTION, false, &back, &text);
  EXPECT_EQ(back, 0x0000FFu) << "red on an exception";
  status_colours(SC_RUNNING, true, &back, &text);
  EXPECT_EQ(text, 0xFFFFFFu);
  status_colours(SC_RUNNING, false, &back, &text);
  EXPECT_EQ(text, 0x646464u);
}

// Each rectangle is inset 2 pixels on both sides, hence the + 4 when a full width is compared. The
// first field is 20 wide, so at 660 it runs from 2 to 18. With 120 pixels to spare, field 1 grows
// from 200 to 220 and field 3 from 160 to 210.
TEST(StatusBar, FieldsShareTheWidthByWeight) {
  RendRect r[STATUS_FIELDS];
  status_layout(660, 19, r);  // exactly the minimums
  EXPECT_EQ(r[0].left, 2);
  EXPECT_EQ(r[0].right, 18);
  EXPECT_EQ(r[5].right, 658);
  status_layout(780, 19, r);  // 120 over: 20, 50, 50 of 120
  EXPECT_EQ(r[1].right - r[1].left + 4, 220);
  EXPECT_EQ(r[3].right - r[3].left + 4, 210);
  EXPECT_EQ(r[5].right, 778);
  status_layout(300, 19, r);  // narrower than the minimums: the last fields are cut off
  EXPECT_EQ(r[1].right - r[1].left + 4, 200);
  // At a width of 300 the first two fields still take 20 + 200, so the third starts at 220,
  // remains partly visible and must still answer to the mouse.
  EXPECT_EQ(status_field_at(r, r[2].left + 1, 5), SF_TIME);
  EXPECT_STREQ(StatusFieldTable[SF_TIME].help, "The time spent by process execution");
}

namespace {
// Stands in for the disk with answers that depend on the path alone, so a second refresh sees no
// change. A path containing "gone" fails and leaves both outputs unwritten.
struct Fs {
  static bool stat(const char* path, uint64_t* time, uint32_t* size) {
    if (strstr(path, "gone")) return false;
    *time = strlen(path) * 1000;
    *size = uint32_t(strlen(path));
    return true;
  }
};
}  // namespace

// Adding puts a path on top, but saving writes the oldest first. Parsing adds the paths in stored
// order, so the newest ends on top again.
TEST(RecentFiles, StoredFormRoundTrips) {
  RecentList l;
  recent_init(&l);
  recent_add(&l, "C:\\older.exe");
  recent_add(&l, "C:\\newer.exe");
  uint32_t size;
  uint8_t* bytes = recent_save(&l, &size);
  const char want[] = "C:\\older.exe\0C:\\newer.exe\0";  // and the literal's own zero
  // Two paths of 12 characters with their zeros make 26 bytes, and the empty path that closes the
  // value makes 27. An empty list is stored as that closing zero alone.
  ASSERT_EQ(size, sizeof want);
  EXPECT_EQ(memcmp(bytes, want, size), 0);
  RecentList back;
  recent_init(&back);
  EXPECT_EQ(recent_parse(&back, bytes, size), 2);
  ASSERT_EQ(back.count, 2);
  EXPECT_STREQ(back.items[0].path, "C:\\newer.exe");
  // The saved bytes belong to the caller and come from the zone, so the block count at the end
  // would show them if they were kept.
  zone_free(bytes);
  recent_free(&back);
  recent_free(&l);
  recent_init(&l);
  bytes = recent_save(&l, &size);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(bytes[0], 0);
  zone_free(bytes);
  EXPECT_EQ(zone_totals().blocks, 0u);
}

TEST(RecentFiles, HostileValuesAndCaseInsensitivePaths) {
  RecentList l;
  recent_init(&l);
  // No final zero: the last path ends with the value.
  const uint8_t open_end[] = {'a', '.', 'e', 'x', 'e', 0, 'b', '.', 'e', 'x', 'e'};
  EXPECT_EQ(recent_parse(&l, open_end, sizeof open_end), 2);
  EXPECT_STREQ(l.items[0].path, "b.exe");
  // The same list is filled again below without another init, so freeing must leave it empty and
  // usable.
  recent_free(&l);
  // A path of 260 characters or more cannot be one; the rest of the value still counts.
  std::string value = std::string(300, 'x') + '\0' + "C:\\ok.exe" + '\0' + '\0' + "late.exe";
  EXPECT_EQ(
      recent_parse(&l, reinterpret_cast<const uint8_t*>(value.data()), uint32_t(value.size())), 1);
  EXPECT_STREQ(l.items[0].path, "C:\\ok.exe") << "reading stops at the empty path";
  EXPECT_FALSE(recent_add(&l, std::string(260, 'y').c_str()));
  EXPECT_FALSE(recent_add(&l, ""));
  // The same path in another case moves to the top with its state, no second row.
  recent_add(&l, "C:\\two.exe");
  recent_add(&l, "C:\\gone.exe");
  EXPECT_TRUE(recent_refresh(&l, Fs::stat));
  EXPECT_FALSE(recent_refresh(&l, Fs::stat)) << "nothing changed on disk";
  EXPECT_FALSE(l.items[0].found);
  // The order before this is gone, two, ok. The match ignores case, and the row keeps its first
  // spelling and what the refresh found; its size of 9 is the length of "C:\ok.exe" as the fake
  // reports it.
  EXPECT_TRUE(recent_add(&l, "c:\\OK.EXE"));
  ASSERT_EQ(l.count, 3);
  EXPECT_STREQ(l.items[0].path, "C:\\ok.exe");
  EXPECT_TRUE(l.items[0].found);
  EXPECT_EQ(l.items[0].size, 9u);
  EXPECT_STREQ(l.items[1].path, "C:\\gone.exe");
  // The path has 9 characters and a final zero, so 8 bytes cannot hold it.
  char small[8], big[RECENT_PATH];
  EXPECT_FALSE(recent_copy(&l, 0, small, sizeof small)) << "a buffer too small gets nothing";
  EXPECT_STREQ(small, "");
  EXPECT_TRUE(recent_copy(&l, 0, big, sizeof big));
  EXPECT_FALSE(recent_copy(&l, 3, big, sizeof big));
  recent_remove(&l, 0);
  recent_remove(&l, 0);
  recent_remove(&l, 0);
  // The fourth removal meets an empty list and must do nothing.
  recent_remove(&l, 0);
  EXPECT_EQ(l.count, 0);
  recent_free(&l);
  EXPECT_EQ(zone_totals().blocks, 0u);
}

namespace {
// The generator's whole state is the caller's 32-bit word, so two graphs with equal seeds draw the
// same numbers without disturbing each other. Results run from 0 to 32767.
int lcg(void* user) {
  uint32_t* s = static_cast<uint32_t*>(user);
  *s = *s * 1103515245u + 12345u;
  return int((*s >> 16) & 0x7FFF);
}
struct Sym {
  uint32_t address;
  const char* name;
};
const Sym kSyms[] = {{0x1000, "main"}, {0x2000, "std::vector<int>::push"}, {0x3000, "</font>"}};
// Finds the last symbol at or below the address, so 0x2020 gives 0x2000 and 0x0500 gives none. The
// table must stay in ascending order, and the loop's start must follow if a row is added.
bool lookup(uint32_t address, uint32_t* key, const char** name) {
  for (int i = 2; i >= 0; i--)
    if (address >= kSyms[i].address) {
      *key = kSyms[i].address;
      *name = kSyms[i].name;
      return true;
    }
  return false;
}
}  // namespace

TEST(Animation, TicksAreDeterministic) {
  uint32_t s1 = 7, s2 = 7;
  ParticleGraph a, b;
  anim_init(&a, lcg, &s1);
  anim_init(&b, lcg, &s2);
  // The innermost frame comes first, so 0x3010 is the running function and 0x1004 the outermost
  // caller.
  const uint32_t chain[] = {0x3010, 0x0500, 0x2020, 0x1004};  // 0x500: no symbol, skipped
  for (int t = 0; t < 50; t++) {
    anim_tick(&a, chain, 4, lookup);
    anim_tick(&b, chain, 4, lookup);
  }
  ASSERT_EQ(anim_particle_count(&a), 3);
  EXPECT_EQ(anim_link_count(&a), 2) << "the frame without a symbol is bridged";
  Link l;
  EXPECT_TRUE(anim_find_link(&a, anim_find(&a, 0x2000)->slot, anim_find(&a, 0x3000)->slot, &l));
  for (uint32_t key : {0x1000u, 0x2000u, 0x3000u}) {
    const Particle* pa = anim_find(&a, key);
    const Particle* pb = anim_find(&b, key);
    // Positions are compared bit for bit, without tolerance: equal seeds and equal calls must give
    // equal floats.
    EXPECT_EQ(memcmp(&pa->position, &pb->position, sizeof(Vec3f)), 0) << key;
    EXPECT_EQ(pa->heat, pb->heat);
  }
  EXPECT_GT(anim_find(&a, 0x3000)->heat, anim_find(&a, 0x1000)->heat) << "the innermost warms";
  // The first particle of a fresh chain appears near (0, -1, 0).
  ParticleGraph c;
  uint32_t s3 = 1;
  anim_init(&c, lcg, &s3);
  anim_tick(&c, chain + 3, 1, lookup);
  const Particle* first = anim_find(&c, 0x1000);
  // One seen tick adds 0.1 and the fade then divides by 1.01. The comparison is exact, so the
  // expectation repeats those operations instead of giving a rounded 0.099.
  EXPECT_EQ(first->presence, (0.1 * 1) / 1.01);
  anim_free(&c);
  RecReset();
  Rend_CacheInit();
  RenderDoc* doc = Rend_Create();
  anim_put_counters(&a, doc);
  // The second call appends to the document, so the text holds both the block with tick 0 and the
  // one with tick 1. The 50 animation ticks above do not count.
  anim_put_counters(&a, doc);
  char* text = Rend_GetText(doc, 0, Rend_DataLength(doc));
  EXPECT_NE(strstr(text, "3 #Particle\r\n2 #Link\r\n0 #Tick\r\n0 Top\r\n"), nullptr) << text;
  EXPECT_NE(strstr(text, "1 #Tick"), nullptr) << "the counter counts draws";
  zone_free(text);
  Rend_Clear(doc);
  anim_put_list(&a, doc);
  text = Rend_GetText(doc, 0, Rend_DataLength(doc));
  EXPECT_NE(strstr(text, " std::vector<int>::push \r\n"), nullptr) << "names are plain text";
  EXPECT_NE(strstr(text, " </font> \r\n"), nullptr);
  zone_free(text);
  Rend_Destroy(doc);
  Rend_CacheDone();
  anim_free(&a);
  anim_free(&b);
  EXPECT_EQ(zone_totals().blocks, 0u);
}

TEST(Animation, UnseenParticlesFadeAndRecursionDoesNotPull) {
  uint32_t seed = 3;
  ParticleGraph g;
  anim_init(&g, lcg, &seed);
  // Both addresses resolve to 0x1000, which makes one particle with a link from its slot to
  // itself.
  const uint32_t self[] = {0x1004, 0x1008};  // main calling itself
  anim_tick(&g, self, 2, lookup);
  uint32_t slot = anim_find(&g, 0x1000)->slot;
  Link l;
  ASSERT_TRUE(anim_find_link(&g, slot, slot, &l));
  Particle* p = anim_particle_at(&g, int32_t(slot));
  p->heat = 0;
  float x = p->position.x, z = p->position.z;
  anim_tick(&g, self, 2, lookup);
  EXPECT_EQ(p->position.x, x) << "a link to itself exerts no pull";
  EXPECT_EQ(p->position.z, z);
  p->presence = 1.0;
  int ticks = 0;
  // The bound of 1000 ends the loop if particles never vanish.
  while (anim_particle_count(&g) && ticks < 1000) {
    anim_tick(&g, nullptr, 0, lookup);
    ticks++;
  }
  // Each unseen tick divides presence by 1.01: after 554 ticks it is about 0.00404, after 555
  // about 0.003996.
  EXPECT_EQ(ticks, 555) << "presence 1.0 falls below 0.004 on the 555th unseen tick";
  EXPECT_EQ(anim_link_count(&g), 0);
  // A label shows only above 0.3.
  Particle q{};
  // The name is a literal behind a cast, so this particle stays outside any graph and is never
  // given to anim_free.
  q.name = const_cast<char*>("f<x>");
  q.presence = 0.3;
  char label[64];
  EXPECT_FALSE(anim_label(&q, label, sizeof label));
  q.presence = 0.31;
  q.heat = 0.25;
  EXPECT_TRUE(anim_label(&q, label, sizeof label));
  EXPECT_STREQ(label, "f<x> 0.2");
  // Half of 255 is 127.5 and comes out as 128, or 0x80. Above 100 a full channel stays at 255 and
  // does not spill into its neighbour.
  EXPECT_EQ(anim_scale_colour(0xFFFFFF, 50), 0x808080u);
  EXPECT_EQ(anim_scale_colour(0x00FFFF, 200), 0x00FFFFu);
  anim_free(&g);
}
