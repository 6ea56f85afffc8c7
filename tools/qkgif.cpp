// Draws the program's start-up pictures and writes them as GIF files into the folder given on
// the command line; the resource script then takes them in as raw data. Runs on the build
// machine at build time, so the pictures are made from this source and nothing else.
//
//   160  68 x 68  yellow and black diagonal stripes: the active panel's frame (tiles)
//   170  12 x 12  red disc: breakpoint marker
//   180   6 x  6  black triangle: menu item marker
//   210  19 x 14  green bent arrow: instruction pointer at a jump that will be taken
//   220  19 x 14  yellow arrow: instruction pointer
//   230  12 x 13  blue bar: code line marker
// and the views' pictures:
//   100  40 x 190 the code panel's jump arrow pieces (rows of 16: ends and middles, the bar)
//   110  20 x 20  light paper pattern: code panel and status bar background
//   120  250 x 123 the cover page's background
//   130, 140, 150  40 x 40  paper patterns of the log, source and watch panels
//   350  19 x 26  the map's view markers: code (rows 0-12) above data (rows 13-25), white clear
//   App, Imprint, Logo, VexaDebugger  the cover page's and module header lines' pictures
//
// Usage: qkgif <folder>   (writes img<id>.gif for every picture)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Picture {
  int width, height;
  std::vector<uint32_t> palette;  // 0xRRGGBB; a power of two of entries, at most 256
  std::vector<uint8_t> pixels;    // palette indices, rows top to bottom
  int transparent = -1;           // index shown as transparent, or -1
  uint8_t& at(int x, int y) { return pixels[(size_t)y * width + x]; }
};

Picture make(int width, int height, std::vector<uint32_t> palette, int transparent) {
  Picture p{width, height, std::move(palette), std::vector<uint8_t>((size_t)width * height, 0),
            transparent};
  return p;
}

// The GIF writer: one image, a global palette, codes grown from 2^bits + 1 up to 12 bits with a
// clear code whenever the table is full.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>* out) : out_(out) {}
  void code(int value, int bits) {
    acc_ |= (uint32_t)value << n_;
    n_ += bits;
    while (n_ >= 8) {
      byte(acc_ & 0xFF);
      acc_ >>= 8;
      n_ -= 8;
    }
  }
  void flush() {
    if (n_) byte(acc_ & 0xFF);
    if (!block_.empty()) end_block();
    out_->push_back(0);
  }

 private:
  void byte(uint8_t b) {
    block_.push_back(b);
    if (block_.size() == 255) end_block();
  }
  void end_block() {
    out_->push_back((uint8_t)block_.size());
    out_->insert(out_->end(), block_.begin(), block_.end());
    block_.clear();
  }
  std::vector<uint8_t>* out_;
  std::vector<uint8_t> block_;
  uint32_t acc_ = 0;
  int n_ = 0;
};

void put16(std::vector<uint8_t>* b, int v) {
  b->push_back(v & 0xFF);
  b->push_back((v >> 8) & 0xFF);
}

std::vector<uint8_t> encode(const Picture& p) {
  int bits = 1;
  while ((1 << bits) < (int)p.palette.size()) bits++;
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
  put16(&b, p.width);
  put16(&b, p.height);
  b.push_back(0x80 | (bits - 1));
  b.push_back(0);
  b.push_back(0);
  for (int i = 0; i < (1 << bits); i++) {
    uint32_t c = i < (int)p.palette.size() ? p.palette[i] : 0;
    b.push_back((c >> 16) & 0xFF);
    b.push_back((c >> 8) & 0xFF);
    b.push_back(c & 0xFF);
  }
  if (p.transparent >= 0) b.insert(b.end(), {0x21, 0xF9, 4, 1, 0, 0, (uint8_t)p.transparent, 0});
  b.push_back(0x2C);
  put16(&b, 0);
  put16(&b, 0);
  put16(&b, p.width);
  put16(&b, p.height);
  b.push_back(0);
  int min_bits = bits < 2 ? 2 : bits;
  b.push_back((uint8_t)min_bits);

  Writer w(&b);
  const int clear = 1 << min_bits, end = clear + 1;
  int size = min_bits + 1, next = clear + 2;
  std::map<std::pair<int, int>, int> table;
  w.code(clear, size);
  int prefix = -1;
  for (uint8_t c : p.pixels) {
    if (prefix < 0) {
      prefix = c;
      continue;
    }
    auto found = table.find({prefix, c});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    w.code(prefix, size);
    if (next < 4096) {
      table[{prefix, c}] = next++;
      if (next > (1 << size) && size < 12) size++;
    } else {
      w.code(clear, size);
      table.clear();
      size = min_bits + 1;
      next = clear + 2;
    }
    prefix = c;
  }
  if (prefix >= 0) w.code(prefix, size);
  w.code(end, size);
  w.flush();
  b.push_back(0x3B);
  return b;
}

// ---- the pictures -------------------------------------------------------------------------

Picture stripes() {
  Picture p = make(68, 68, {0x000000, 0xFFD700}, -1);
  for (int y = 0; y < 68; y++)
    for (int x = 0; x < 68; x++) p.at(x, y) = ((x + y) / 17) % 2 ? 0 : 1;
  return p;
}

Picture breakpoint() {
  Picture p = make(12, 12, {0xFF00FF, 0x800000, 0xE02020, 0xFF9090}, 0);
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < 12; x++) {
      double d = std::hypot(x - 5.5, y - 5.5);
      if (d <= 5.5) p.at(x, y) = d > 4.5 ? 1 : 2;
      if (std::hypot(x - 4.0, y - 4.0) < 1.5) p.at(x, y) = 3;  // the highlight
    }
  return p;
}

Picture item_marker() {
  Picture p = make(6, 6, {0xFF00FF, 0x000000}, 0);
  for (int y = 0; y < 6; y++)
    for (int x = 1; x < 6; x++)
      if (x - 1 <= (y < 3 ? y : 5 - y) * 2) p.at(x, y) = 1;
  return p;
}

// A right-pointing arrow: shaft rows 4..9 from x 1, head from x 10 to the tip at x 18.
void arrow(Picture* p, int fill, int outline) {
  for (int y = 0; y < 14; y++)
    for (int x = 0; x < 19; x++) {
      bool shaft = x >= 1 && x <= 10 && y >= 4 && y <= 9;
      int half = (18 - x) * 7 / 8;  // the head narrows to the tip
      bool head = x >= 10 && x <= 18 && y >= 7 - half - 1 && y <= 6 + half + 1;
      if (shaft || head) p->at(x, y) = (uint8_t)fill;
    }
  // Outline: filled pixels next to the background.
  std::vector<uint8_t> copy = p->pixels;
  for (int y = 0; y < 14; y++)
    for (int x = 0; x < 19; x++) {
      if (copy[(size_t)y * 19 + x] != fill) continue;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= 19 || ny >= 14 || copy[(size_t)ny * 19 + nx] == 0)
            p->at(x, y) = (uint8_t)outline;
        }
    }
}

Picture ip_arrow() {
  Picture p = make(19, 14, {0xFF00FF, 0x000000, 0xFFE020, 0xFFFFFF}, 0);
  arrow(&p, 2, 1);
  return p;
}

Picture jump_arrow() {
  Picture p = make(19, 14, {0xFF00FF, 0x004000, 0x20C020, 0xFFFFFF}, 0);
  arrow(&p, 2, 1);
  // A notch in the shaft: the bend of a jump.
  for (int y = 1; y <= 4; y++)
    for (int x = 2; x <= 5; x++) p.at(x, y) = y == 1 || x == 2 || x == 5 ? 1 : 2;
  return p;
}

Picture line_marker() {
  Picture p = make(12, 13, {0xFF00FF, 0x000060, 0x3060E0}, 0);
  for (int y = 2; y <= 10; y++)
    for (int x = 3; x <= 8; x++) p.at(x, y) = (x == 3 || x == 8 || y == 2 || y == 10) ? 1 : 2;
  return p;
}

// A paper texture: a base colour with a faint regular grain.
Picture paper(int w, int h, uint32_t base, uint32_t grain) {
  Picture p = make(w, h, {base, grain}, -1);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if ((x * 7 + y * 13) % 17 == 0) p.at(x, y) = 1;
  return p;
}

// Jump arrow pieces: in each 16-pixel row a left end (x 0-9), a middle (10-29) and a right end
// (30-39), a line through the row's middle; the bar piece at (30, 164), 10 x 16.
Picture arrow_pieces() {
  Picture p = make(40, 190, {0xFFFFFF, 0x000000, 0x2060C0, 0xC02020}, 0);
  for (int row = 1; row <= 9; row++) {
    int y = 16 * row + 7;
    uint8_t c = row <= 3 ? 2 : row <= 6 ? 3 : 1;
    for (int x = 2; x < 36; x++) p.at(x, y) = p.at(x, y + 1) = c;
    if (row <= 3)  // the target's line ends in a head pointing left
      for (int d = 0; d < 4; d++) p.at(2 + d, y - d) = p.at(2 + d, y + 1 + d) = c;
  }
  for (int y = 164; y < 180; y++) p.at(34, y) = p.at(35, y) = 1;
  return p;
}

// Two triangles pointing right (code view, yellow) and left (data view, cyan) above each other.
Picture view_markers() {
  Picture p = make(19, 26, {0xFFFFFF, 0x000000, 0xFFE020, 0x20C0E0}, 0);
  for (int m = 0; m < 2; m++)
    for (int y = 0; y < 13; y++)
      for (int x = 0; x < 19; x++) {
        int half = 6 - (m == 0 ? x : 18 - x) * 6 / 18;
        if (y >= 6 - half && y <= 6 + half) p.at(x, 13 * m + y) = (uint8_t)(m == 0 ? 2 : 3);
        if (y == 6 - half || y == 6 + half) p.at(x, 13 * m + y) = 1;
      }
  return p;
}

// A framed block of colour with a darker inner frame: the pictures whose content is ours.
Picture badge(int w, int h, uint32_t fill, uint32_t frame) {
  Picture p = make(w, h, {fill, frame, 0xFFFFFF, 0x000000}, -1);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      bool inner = x == 3 || y == 3 || x == w - 4 || y == h - 4;
      if (edge)
        p.at(x, y) = 3;
      else if (inner && x >= 3 && y >= 3 && x <= w - 4 && y <= h - 4)
        p.at(x, y) = 1;
    }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: qkgif <folder>\n");
    return 2;
  }
  const std::pair<std::string, Picture> pictures[] = {
      {"160", stripes()},
      {"170", breakpoint()},
      {"180", item_marker()},
      {"210", jump_arrow()},
      {"220", ip_arrow()},
      {"230", line_marker()},
      {"100", arrow_pieces()},
      {"110", paper(20, 20, 0xF4F4EC, 0xE4E4D8)},
      {"120", badge(250, 123, 0x3296C8, 0x1E5A78)},
      {"130", paper(40, 40, 0xF8F4E8, 0xE8E0D0)},
      {"140", paper(40, 40, 0xF0F6FF, 0xDCE6F4)},
      {"150", paper(40, 40, 0xF4FFF0, 0xE0F0DC)},
      {"350", view_markers()},
      {"App", badge(32, 32, 0xFFE020, 0x806000)},
      {"Imprint", badge(160, 29, 0xE0E0E0, 0x606060)},
      {"Logo", badge(100, 100, 0x3296C8, 0x1E5A78)},
      {"VexaDebugger", badge(318, 42, 0xFFFFFF, 0x3296C8)}};
  for (const auto& [id, picture] : pictures) {
    std::string path = std::string(argv[1]) + "/img" + id + ".gif";
    std::vector<uint8_t> bytes = encode(picture);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
      fprintf(stderr, "qkgif: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
