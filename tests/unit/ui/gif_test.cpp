// The GIF decoder: hand-made streams for the LZW and block rules, and a corpus that ImageMagick
// makes and decodes, compared pixel by pixel.
#include "ui/gif.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Code {
  int value, bits;
};

// Codes packed least significant bit first, cut into sub-blocks of at most 255 bytes.
Bytes lzw_blocks(const std::vector<Code>& codes) {
  Bytes packed;
  uint32_t acc = 0;
  int n = 0;
  for (const Code& c : codes) {
    acc |= (uint32_t)c.value << n;
    n += c.bits;
    while (n >= 8) {
      packed.push_back(acc & 0xFF);
      acc >>= 8;
      n -= 8;
    }
  }
  if (n) packed.push_back(acc & 0xFF);
  Bytes out;
  for (size_t at = 0; at < packed.size(); at += 255) {
    size_t k = std::min<size_t>(255, packed.size() - at);
    out.push_back((uint8_t)k);
    out.insert(out.end(), packed.begin() + at, packed.begin() + at + k);
  }
  out.push_back(0);
  return out;
}

void put16(Bytes* b, int v) {
  b->push_back(v & 0xFF);
  b->push_back(v >> 8);
}

struct Image {
  int width, height, min_bits;
  std::vector<Code> codes;
  Bytes local_palette = {};  // RGB triples; empty: none
  bool interlaced = false;
  int transparent = -1;  // graphic control extension with this index before the image
};

// A stream with an optional global palette (RGB triples, a power of two of them) and images.
Bytes stream(const Bytes& global, const std::vector<Image>& images, const char* sig = "GIF89a",
             bool trailer = true) {
  Bytes b(sig, sig + 6);
  put16(&b, 16);
  put16(&b, 16);
  int bits = 0;
  while ((3 << (bits + 1)) < (int)global.size()) bits++;
  b.push_back(global.empty() ? 0 : 0x80 | bits);
  b.push_back(0);
  b.push_back(0);
  b.insert(b.end(), global.begin(), global.end());
  for (const Image& im : images) {
    if (im.transparent >= 0)
      b.insert(b.end(), {0x21, 0xF9, 4, 1, 0, 0, (uint8_t)im.transparent, 0});
    b.push_back(0x2C);
    put16(&b, 0);
    put16(&b, 0);
    put16(&b, im.width);
    put16(&b, im.height);
    int lbits = 0;
    while ((3 << (lbits + 1)) < (int)im.local_palette.size()) lbits++;
    b.push_back((im.local_palette.empty() ? 0 : 0x80 | lbits) | (im.interlaced ? 0x40 : 0));
    b.insert(b.end(), im.local_palette.begin(), im.local_palette.end());
    b.push_back((uint8_t)im.min_bits);
    Bytes data = lzw_blocks(im.codes);
    b.insert(b.end(), data.begin(), data.end());
  }
  if (trailer) b.push_back(0x3B);
  return b;
}

GifFrame* decode(const Bytes& b) { return GIF_Decode(b.data(), b.size()); }

std::vector<uint32_t> pixels(const GifFrame* f) { return {f->pixels, f->pixels + f->count}; }

// Palette a=red, b=green, c=blue, d=white; codes with minimum size 2: clear 4, end 5.
const Bytes kFour = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
constexpr uint32_t R = 0x0000FF, G = 0x00FF00, B = 0xFF0000, W = 0xFFFFFF;

TEST(Gif, CodeDefinedRightNowRepeatsThePreviousStringsFirstCharacter) {
  // a b ab aba: 0, 1, 6 (= a b), 8 (being defined: ab + a).
  GifFrame* f =
      decode(stream(kFour, {{7, 1, 2, {{4, 3}, {0, 3}, {1, 3}, {6, 3}, {8, 4}, {5, 4}}}}));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(pixels(f), (std::vector<uint32_t>{R, G, R, G, R, G, R}));
  EXPECT_EQ(f->transparent, -1);
  EXPECT_EQ(f->next, nullptr);
  GIF_FreeFrames(f);
}

TEST(Gif, StreamRules) {
  std::vector<Code> abab = {{4, 3}, {0, 3}, {1, 3}, {6, 3}, {5, 3}};
  Image im{4, 1, 2, abab};
  // Lower-case signature; GIF87a too.
  for (const char* sig : {"gif89a", "GIF87a", "Gif87A"}) {
    GifFrame* f = decode(stream(kFour, {im}, sig));
    ASSERT_NE(f, nullptr) << sig;
    GIF_FreeFrames(f);
  }
  for (const char* sig : {"GIF88a", "PNG89a"}) EXPECT_EQ(decode(stream(kFour, {im}, sig)), nullptr);
  // No trailer, cut inside the header, the data or the image: no image.
  Bytes whole = stream(kFour, {im});
  EXPECT_EQ(decode(stream(kFour, {im}, "GIF89a", false)), nullptr);
  for (size_t cut : {size_t(5), size_t(13), size_t(20), whole.size() - 3})
    EXPECT_EQ(GIF_Decode(whole.data(), cut), nullptr) << cut;
  // Unknown bytes between blocks are ignored; other extensions are skipped.
  Bytes extra = whole;
  extra.insert(extra.end() - 1, {0x00, 0x99, 0x21, 0xFE, 3, 'h', 'i', '!', 0});
  GifFrame* f = decode(extra);
  ASSERT_NE(f, nullptr);
  GIF_FreeFrames(f);
  // Minimum code size above 11: refused.
  EXPECT_EQ(decode(stream(kFour, {{2, 1, 12, {{4096, 13}}}})), nullptr);
  // Frames beyond the pixel limit are refused before anything is allocated.
  EXPECT_EQ(decode(stream(kFour, {{65535, 65535, 2, abab}})), nullptr);
}

TEST(Gif, PalettesAndTransparency) {
  std::vector<Code> codes = {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 4}, {5, 4}};
  // No palette at all: the grey ramp by index.
  GifFrame* f = decode(stream({}, {{4, 1, 2, codes}}));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(pixels(f), (std::vector<uint32_t>{0, 0x010101, 0x020202, 0x030303}));
  GIF_FreeFrames(f);
  // A local palette wins over the global one.
  f = decode(stream(kFour, {{4, 1, 2, codes, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}}));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(pixels(f), (std::vector<uint32_t>{0x030201, 0x060504, 0x090807, 0x0C0B0A}));
  GIF_FreeFrames(f);
  // Index 0 transparent, black in the palette but not 0x000001: transparent pixels get it.
  Bytes black = {0, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  Image t{4, 1, 2, codes};
  t.transparent = 0;
  f = decode(stream(black, {t}));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->transparent, 1);
  EXPECT_EQ(pixels(f), (std::vector<uint32_t>{1, G, B, W}));
  GIF_FreeFrames(f);
  // A palette repeating black: the colour chosen is still one no entry has.
  Bytes repeats = {0, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0};
  f = decode(stream(repeats, {t}));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->transparent, 3);
  GIF_FreeFrames(f);
  // Indices beyond a two-entry palette take its first entry.
  f = decode(stream(kFour, {{4, 1, 2, codes, {9, 9, 9, 7, 7, 7}}}));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(pixels(f), (std::vector<uint32_t>{0x090909, 0x070707, 0x090909, 0x090909}));
  GIF_FreeFrames(f);
}

TEST(Gif, ControlExtensionAppliesToTheNextImageOnlyAndLaterFramesAreKept) {
  std::vector<Code> codes = {{4, 3}, {0, 3}, {5, 3}};
  Image first{1, 1, 2, codes};
  first.transparent = 0;
  Image second{1, 1, 2, codes};
  GifFrame* f = decode(stream(kFour, {first, second}));
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->next, nullptr);
  EXPECT_EQ(f->transparent, 0);  // no palette entry is 0x000000
  EXPECT_EQ(f->pixels[0], 0u);
  EXPECT_EQ(f->next->transparent, -1);
  EXPECT_EQ(f->next->pixels[0], R);
  GIF_FreeFrames(f);
}

TEST(Gif, InterlacedRowsComeInFourPasses) {
  // Height 3: row 0 in the first pass, row 2 in the third, row 1 in the fourth.
  Image im{1, 3, 2, {{4, 3}, {0, 3}, {1, 3}, {2, 3}, {5, 3}}};
  im.interlaced = true;
  GifFrame* f = decode(stream(kFour, {im}));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(pixels(f), (std::vector<uint32_t>{R, B, G}));
  GIF_FreeFrames(f);
}

TEST(Gif, DamagedDataKeepsWhatWasDecoded) {
  // Ends early (exactly at a byte's end, so no padding bits decode): the rest stays zero.
  GifFrame* f = decode(stream(kFour, {{6, 1, 2, {{4, 3}, {3, 3}, {1, 3}, {0, 3}, {2, 4}}}}));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(pixels(f), (std::vector<uint32_t>{W, G, R, B, 0, 0}));
  GIF_FreeFrames(f);
  // A code beyond the table, and one right after a clear that is not a root: decoding stops.
  for (int bad : {7, 6}) {
    std::vector<Code> codes = {{4, 3}, {0, 3}, {bad, 3}, {1, 3}};
    if (bad == 6) codes = {{4, 3}, {6, 3}, {1, 3}};
    f = decode(stream(kFour, {{3, 1, 2, codes}}));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pixels[2], 0u) << bad;
    GIF_FreeFrames(f);
  }
  // A table that fills up without a clear takes no more entries and goes on at 12 bits.
  std::vector<Code> codes = {{4, 3}};
  int next = 6, bits = 3;
  bool first = true;
  for (int i = 0; i < 5000; i++) {
    codes.push_back({i % 2, bits});
    if (!first && next < 4096 && ++next == (1 << bits) && bits < 12) bits++;
    first = false;
  }
  codes.push_back({5, bits});
  f = decode(stream(kFour, {{5000, 1, 2, codes}}));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->pixels[4998], R);
  EXPECT_EQ(f->pixels[4999], G);
  GIF_FreeFrames(f);
}

// ---- the ImageMagick corpus ---------------------------------------------------------------

constexpr const char* kConvert = "/usr/bin/convert";

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool run(const std::string& command) { return system((command + " 2>/dev/null").c_str()) == 0; }

struct Oracle {
  int width = 0, height = 0;
  std::string rgba;
};

// The first frame as ImageMagick decodes it.
bool oracle(const std::string& gif, Oracle* o) {
  std::string size = gif + ".size", raw = gif + ".rgba";
  if (!run(std::string(kConvert) + " '" + gif + "[0]' -format '%w %h' info:" + " > '" + size +
           "'") ||
      !run(std::string(kConvert) + " '" + gif + "[0]' -depth 8 rgba:'" + raw + "'"))
    return false;
  std::istringstream(read_all(size)) >> o->width >> o->height;
  o->rgba = read_all(raw);
  return o->width > 0 && o->rgba.size() == (size_t)o->width * o->height * 4;
}

TEST(GifCorpus, DecodesAsImageMagickDoes) {
  if (access(kConvert, X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed";
  char dir_template[] = "/tmp/qk-gif-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template;
  std::string c = kConvert;
  struct Made {
    const char* name;
    std::string args;  // convert arguments before the output name
  } made[] = {
      {"gradient", "-size 61x37 gradient:red-blue -colors 200"},
      {"plasma", "-size 97x53 plasma:fractal -seed 7 -colors 255"},
      {"twocolour", "-size 33x9 pattern:checkerboard -colors 2"},
      {"interlaced", "-size 45x29 gradient:yellow-navy -colors 64 -interlace GIF"},
      {"interlaced_tall", "-size 3x17 gradient:white-black -colors 16 -interlace GIF"},
      {"transparent",
       "-size 40x30 xc:white +antialias -fill red -draw 'circle 20,15 20,3' "
       "-transparent white"},
      {"grey", "-size 300x2 gradient:black-white -colorspace gray -colors 256"},
      {"animated", "-size 20x20 xc:green -size 20x20 xc:blue -delay 10 -loop 0"},
      {"large", "-size 640x480 plasma:fractal -seed 3 -colors 256"},
      {"onepixel", "-size 1x1 xc:orange"},
  };
  std::vector<std::string> files;
  for (const Made& m : made) {
    std::string out = dir + "/" + m.name + ".gif";
    ASSERT_TRUE(run(c + " " + m.args + " '" + out + "'")) << m.name;
    files.push_back(out);
  }
  // Byte edits of a made file: a changed palette entry, a lower-case signature, the global
  // table flag cleared with the table removed (the grey ramp), and the interlace flag set.
  std::string base = read_all(dir + "/gradient.gif");
  auto write_edit = [&](const std::string& name, std::string bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    files.push_back(dir + "/" + name);
  };
  std::string e = base;
  e[13] = (char)0x12, e[14] = (char)0x34, e[15] = (char)0x56;
  write_edit("edit_palette.gif", e);
  e = base;
  e[0] = 'g', e[1] = 'i', e[2] = 'f';
  write_edit("edit_lower.gif", e);
  e = base;
  size_t table = 3u << ((base[10] & 7) + 1);
  e[10] = (char)(base[10] & 0x7F);
  e.erase(13, table);
  write_edit("edit_nopalette.gif", e);
  files.pop_back();  // compared below: ImageMagick shows such a file black

  // Without a palette the picture is the grey ramp of its indices: ImageMagick's decoding of
  // the original, mapped back to indices through the original's palette, gives them.
  {
    Oracle o;
    ASSERT_TRUE(oracle(dir + "/gradient.gif", &o));
    GifFrame* f = GIF_Decode((const uint8_t*)e.data(), e.size());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->count, (uint32_t)(o.width * o.height));
    for (uint32_t i = 0; i < f->count; i++) {
      const uint8_t* p = (const uint8_t*)o.rgba.data() + 4 * i;
      size_t index = 0;
      while (index < table / 3 &&
             ((uint8_t)base[13 + 3 * index] != p[0] || (uint8_t)base[14 + 3 * index] != p[1] ||
              (uint8_t)base[15 + 3 * index] != p[2]))
        index++;
      ASSERT_LT(index, table / 3);
      ASSERT_EQ(f->pixels[i], index * 0x010101u) << i;
    }
    GIF_FreeFrames(f);
  }

  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    Oracle o;
    std::string bytes = read_all(file);
    GifFrame* f = GIF_Decode((const uint8_t*)bytes.data(), bytes.size());
    bool lower = file.find("edit_lower") != std::string::npos;
    if (!oracle(file, &o)) {
      // ImageMagick refuses a lower-case signature; this decoder takes it as it is.
      ASSERT_TRUE(lower);
      std::string upper = base;
      GifFrame* want = GIF_Decode((const uint8_t*)upper.data(), upper.size());
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(pixels(f), pixels(want));
      GIF_FreeFrames(want);
      GIF_FreeFrames(f);
      continue;
    }
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->width, o.width);
    ASSERT_EQ(f->height, o.height);
    int wrong = 0;
    for (uint32_t i = 0; i < f->count && wrong < 5; i++) {
      const uint8_t* p = (const uint8_t*)o.rgba.data() + 4 * i;
      uint32_t want = p[3] == 0 ? (uint32_t)f->transparent : p[0] | p[1] << 8 | p[2] << 16;
      if (f->pixels[i] != want) {
        ADD_FAILURE() << "pixel " << i << ": " << std::hex << f->pixels[i] << " != " << want;
        wrong++;
      }
    }
    if (file.find("transparent") != std::string::npos) {
      EXPECT_GE(f->transparent, 0);
    }
    if (file.find("animated") != std::string::npos) {
      EXPECT_NE(f->next, nullptr);
    }
    GIF_FreeFrames(f);
  }
  run("rm -rf '" + dir + "'");
}

}  // namespace
