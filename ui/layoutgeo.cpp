// The panel layout engine.
//
//   records       make_bar / attach, Layout_CreateObject (holder, section), destroy_holder
//   resolve       bind_side, min_sizes, build_chains, Holder_Resolve
//   relayout      size_chain, place_bar, Holder_Relayout, move_panels
//   pointer       Holder_HitTest, Holder_Pointer*, Holder_MoveBar
//   order         Holder_Activate and the group commands on the most-recently-shown list
//   load          Layout_Load, Layout_LoadText, the built-in layout, Layout_Discard
#include "ui/layoutgeo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/notify.h"
#include "core/log.h"
#include "core/os.h"
#include "core/umisc.h"
#include "core/zone.h"

namespace {

// Layout state.
Holder** holders;    // display order: the displayed one, its group, then the rest
int32_t holdernum;   // entries of `holders`
// Stays 0 until Holder_Activate has shown a holder, so the current group is null and Holder_Cycle
// does nothing before that.
int32_t groupcount;  // holders at the front sharing the displayed holder's group
Section* active;     // section whose panel has the focus, or null
Section* passive;    // the one active before it, or null
LayoutNode* tree;    // the script's tree; sections keep pointers into it
char pending_error[LAYOUT_MESSAGE_SIZE + 300];  // syntax error not yet shown to the user
bool error_pending;

int opposite(int side) { return (side + 2) % 4; }

// Two missing texts are equal, so holders without a group count as one group together.
bool same_text(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return strcmp(a, b) == 0;
}

// A parameter written twice ends with its last value; the earlier copy is freed here.
void replace_text(char** field, const char* value) {
  zone_free(*field);
  *field = zone_strdup(value);
}

// The list may start as null. The block can move when it grows, so no pointer into the array may
// be kept across a call.
template <typename T>
void append(T*** list, int32_t* count, T* item) {
  *list = (T**)zone_realloc(*list, sizeof(T*) * (*count + 1));
  (*list)[(*count)++] = item;
}

// Closes the gap and keeps the order; the block itself is not shrunk. `at` must be a valid index.
template <typename T>
void remove_at(T** list, int32_t* count, int32_t at) {
  memmove(list + at, list + at + 1, sizeof(T*) * (*count - at - 1));
  (*count)--;
}

// A float position as a window coordinate: truncated toward zero, NaN as 0, kept in range.
int32_t to_pos(float p) {
  // NaN is the one value that differs from itself. The range tests come before the cast because
  // converting a float outside the integer range is undefined. 12.9 gives 12 and -3.7 gives -3.
  if (!(p == p)) return 0;
  if (p > (float)LAYOUT_MAX_POS) return LAYOUT_MAX_POS;
  if (p < (float)-LAYOUT_MAX_POS) return -LAYOUT_MAX_POS;
  return (int32_t)p;
}

// Axis 0 holds left and right bars, axis 1 top and bottom ones. The -1 in `pos` means not yet
// placed and the -1 in `sumMin` not yet computed; min_sizes, build_chains and place_bar use them
// to visit a bar once.
Bar* make_bar(Holder* h, int side) {
  Bar* b = (Bar*)zone_alloc(sizeof(Bar));
  memset(b, 0, sizeof *b);
  b->holder = h;
  b->axis = side % 2;
  b->pos = -1;
  b->sumMin = -1.0f;
  append(&h->bars, &h->barnum, b);
  return b;
}

void attach(Bar* b, Section* s) { append(&b->sections, &b->secnum, s); }

// Starts at the parent, so with nested holders a section belongs to the innermost one around it.
Holder* nearest_holder(const LayoutNode* node) {
  for (const LayoutNode* n = node->parent; n; n = n->parent)
    if (n->kind == LAYOUT_Holder) return (Holder*)n->object;
  return nullptr;
}

// Size rules are kept at or above zero pixels: a negative minimum means nothing on screen.
void apply_size(const char* word, SizeRule* rule) {
  // Parts the word does not mention keep their value: "60%" sets rel to 0.6 and leaves min, "200"
  // sets min to 200 and rel to 0, and "*" sets rel to -1 and min to 0.
  Layout_ParseSize(word, &rule->rel, &rule->min);
  if (rule->min < 0.0f) rule->min = 0.0f;
}

// Chains are reachable through their sections alone. Clearing the pointer in all of them lets the
// first section destroyed free the chain, while the others find null and do not free it again.
void free_chain(Chain* c) {
  for (int32_t i = 0; i < c->secnum; i++)
    if (c->sections[i]->chains[c->axis] == c) c->sections[i]->chains[c->axis] = nullptr;
  zone_free(c->sections);
  zone_free(c);
}

void destroy_section(Section* s) {
  if (active == s) active = nullptr;
  if (passive == s) passive = nullptr;
  // The panel is detached before destroy_holder destroys the holder's window, because a Win32
  // parent takes its child windows down with it.
  if (s->hPanel) {
    LayoutWin_Hide(s->hPanel);
    LayoutWin_SetParent(s->hPanel, nullptr);
  }
  for (Chain* c : s->chains)
    if (c) free_chain(c);
  zone_free(s->id);
  zone_free(s);
}

int32_t holder_index(const Holder* h) {
  for (int32_t i = 0; i < holdernum; i++)
    if (holders[i] == h) return i;
  return -1;
}

void destroy_holder(Holder* h) {
  int32_t at = holder_index(h);
  if (at >= 0) {
    // The displayed group is the front part of the list, so its count shrinks only when the
    // removed holder lay inside that part.
    if (at < groupcount) groupcount--;
    remove_at(holders, &holdernum, at);
  }
  for (int32_t i = 0; i < h->barnum; i++) {
    zone_free(h->bars[i]->sections);
    zone_free(h->bars[i]);
  }
  for (int32_t i = h->secnum - 1; i >= 0; i--) destroy_section(h->sections[i]);
  LayoutWin_Destroy(h->window);
  zone_free(h->bars);
  zone_free(h->sections);
  zone_free(h->group);
  zone_free(h->id);
  zone_free(h->drag);
  zone_free(h);
}

// ---- resolve ------------------------------------------------------------------------------

void bind_side(Section* s, int d) {
  if (s->bars[d]) return;
  Section* n = s->neighbours[d];
  Bar* b = nullptr;
  if (n == s) {
    b = make_bar(s->holder, d);
  } else if (n) {
    s->neighbours[d] = s;  // in progress: a loop back here makes a bar of its own
    bind_side(n, opposite(d));
    b = n->bars[opposite(d)];
  } else {
    s->neighbours[d] = s;
    // With no neighbour on this side, the section lines up with those next to it: the walk goes
    // along the two crossing directions and takes the first bar found. If there is none, the
    // holder's own edge serves.
    for (int turn : {1, 3}) {
      for (Section* x = s->neighbours[(d + turn) % 4]; x && x != s && !b;
           x = x->neighbours[(d + turn) % 4]) {
        bind_side(x, d);
        b = x->bars[d];
      }
      if (b) break;
    }
    if (!b) b = s->holder->bars[d];
  }
  // A loop through the neighbours may have bound this side already.
  if (s->bars[d]) return;
  attach(b, s);
  s->bars[d] = b;
}

// Computes the room needed from this bar to the far edge, as the largest sum of minimum sizes
// along any path. Setting sumMin to 0 before descending also stops the recursion when bars form a
// loop.
void min_sizes(Bar* b) {
  if (b->sumMin >= 0.0f) return;
  b->sumMin = 0.0f;
  int a = b->axis;
  int32_t k = 0;
  for (int32_t i = 0; i < b->secnum; i++) {
    // Sections that begin at this bar are swapped to the front and `middle` counts them; those
    // behind end at it. The later walks look at the front part alone.
    if (b->sections[i]->bars[a + 2] != b) {
      Section* t = b->sections[k];
      b->sections[k] = b->sections[i];
      b->sections[i] = t;
      k++;
    }
  }
  b->middle = k;
  for (int32_t i = 0; i < b->middle; i++) {
    Section* s = b->sections[i];
    Bar* f = s->bars[a + 2];
    min_sizes(f);
    // With 100 pixels needed beyond the far bar and a minimum of 50 here, the extent is 150.
    s->extent = f->sumMin + s->rule[a].min;
    if (b->sumMin < s->extent) b->sumMin = s->extent;
    // The swap brings the largest extent to index 0, which build_chains relies on. The rest is not
    // fully sorted: 5, 3, 2 followed by 4 becomes 5, 4, 2, 3.
    for (int32_t j = 0; j < i; j++) {
      if (b->sections[j]->extent < s->extent) {
        b->sections[i] = b->sections[j];
        b->sections[j] = s;
        break;
      }
    }
  }
}

void chain_add(Chain* c, Section* s) {
  s->chains[c->axis] = c;
  append(&c->sections, &c->secnum, s);
}

// False when the layout cannot be used: a chain walk meets an unplaced bar with nothing after
// it, or comes round to a section already in a chain.
bool build_chains(Bar* b) {
  if (b->pos >= 0) return true;
  // Marks the bar as visited; Holder_Relayout sets real positions later. It must come before the
  // walk below, which ends at the first bar that is no longer -1.
  b->pos = 0;
  int a = b->axis;
  for (int32_t i = 0; i < b->middle; i++) {
    Section* s = b->sections[i];
    Bar* f = s->bars[a + 2];
    if (!s->chains[a]) {
      Chain* c = (Chain*)zone_alloc(sizeof(Chain));
      memset(c, 0, sizeof *c);
      c->axis = a;
      chain_add(c, s);
      // Follows the most demanding section from bar to bar. With A and B side by side, the left
      // edge starts a chain with A, the bar between them adds B, and the right edge, which
      // Holder_Resolve has marked, ends it.
      for (Bar* scan = f; scan->pos == -1;) {
        if (scan->middle == 0) return false;
        Section* t = scan->sections[0];
        if (t->chains[a]) return false;
        chain_add(c, t);
        scan = t->bars[a + 2];
      }
    }
    if (!build_chains(f)) return false;
  }
  return true;
}

// ---- relayout -----------------------------------------------------------------------------

void size_chain(Chain* c) {
  if (!c || !c->secnum) return;
  int a = c->axis;
  Section* first = c->sections[0];
  Section* last = c->sections[c->secnum - 1];
  float span = (float)last->bars[a + 2]->pos - (float)first->bars[a]->pos;
  float sumRel;
  // Repeats until no section falls below its minimum. Take 1000 pixels for a fixed 200 and a star:
  // the first round gives 0 and 1000, the fixed one is raised to 200, and the second round gives
  // the star the remaining 800.
  for (;;) {
    sumRel = 0.0f;
    int stars = 0;
    float clamped = 0.0f;
    for (int32_t i = c->secnum - 1; i >= 0; i--) {
      Section* s = c->sections[i];
      // A section at its minimum is settled: its pixels have left `span`, and its share no longer
      // counts. Sizes start at -1 and minimums are not negative, so none is settled in the first
      // round.
      if (s->size[a] == s->rule[a].min) continue;
      if (s->rule[a].rel == -1.0f)
        stars++;
      else
        sumRel += s->rule[a].rel;
    }
    float share = 0.0f;
    // Stars split what the percentages leave: 60% and two stars give each star 0.2. At 100% or
    // more they get nothing, and the shares are scaled down by their sum.
    if (sumRel < 1.0f) {
      if (stars) share = (1.0f - sumRel) / (float)stars;
      sumRel = 1.0f;
    }
    for (int32_t i = c->secnum - 1; i >= 0; i--) {
      Section* s = c->sections[i];
      if (s->size[a] == s->rule[a].min) continue;
      float r = s->rule[a].rel == -1.0f ? share : s->rule[a].rel;
      s->size[a] = span * r / sumRel;
      if (s->size[a] < s->rule[a].min) {
        s->size[a] = s->rule[a].min;
        clamped += s->rule[a].min;
      }
    }
    if (clamped == 0.0f) break;
    span -= clamped;
  }
  // Kept for Holder_MoveBar, which turns a dragged size back into a share with the same two
  // numbers.
  c->space = span;
  c->sumRel = sumRel;
}

// Places a bar, then the far bar of each section that begins at it. The walk takes the same order
// as build_chains, so the bar a chain ends at has its position by the time the chain is sized. A
// bar reached a second time keeps its first position.
void place_bar(Bar* b, float p) {
  if (b->pos >= 0) return;
  int32_t pos = to_pos(p);
  b->pos = pos < 0 ? 0 : pos;  // placed bars are never negative, so each is placed once
  int a = b->axis;
  for (int32_t i = 0; i < b->middle; i++) {
    Section* s = b->sections[i];
    if (s->size[a] == -1.0f) size_chain(s->chains[a]);
    place_bar(s->bars[a + 2], (float)b->pos + s->size[a]);
  }
}

void panel_rect(const Section* s, PanelMove* m) {
  m->panel = s->hPanel;
  m->x = s->rc[0] + PANEL_INSET_LEFT;
  m->y = s->rc[1] + PANEL_INSET_TOP;
  m->width = s->rc[2] - s->rc[0] - PANEL_INSET_LEFT - PANEL_INSET_RIGHT;
  m->height = s->rc[3] - s->rc[1] - PANEL_INSET_TOP - PANEL_INSET_BOTTOM;
}

// ---- order --------------------------------------------------------------------------------

void place_panels(Holder* h) {
  for (int32_t i = 0; i < h->secnum; i++) {
    Section* s = h->sections[i];
    // Looked up again on each activation, so a panel created after the script was loaded is still
    // found; when the lookup fails, the panel known before stays.
    LayoutWindow panel = LayoutWin_FindPanel(s->id);
    if (panel) s->hPanel = panel;
    if (!s->hPanel) continue;
    LayoutWin_SetParent(s->hPanel, h->window);
    PanelMove m;
    panel_rect(s, &m);
    // Uses the rectangle from the last Holder_Relayout; activation alone computes no new one.
    LayoutWin_PlacePanel(s->hPanel, m.x, m.y, m.width, m.height);
  }
}

Section* find_section(const Holder* h, const char* id) {
  for (int32_t i = 0; i < h->secnum; i++)
    if (same_text(h->sections[i]->id, id)) return h->sections[i];
  return nullptr;
}

// ---- load ---------------------------------------------------------------------------------

// Every panel in one holder, in two rows: what the user gets when the script is broken.
const char kBuiltinLayout[] =
    "<holder id=Cover group=Debug>\n"
    " <section id=code right=data bottom=cover>\n"
    " <section id=data right=reg bottom=log>\n"
    " <section id=reg right=source bottom=cmdline>\n"
    " <section id=source right=watch bottom=map>\n"
    " <section id=watch bottom=animator>\n"
    " <section id=cover right=log>\n"
    " <section id=log right=cmdline>\n"
    " <section id=cmdline right=map>\n"
    " <section id=map right=animator>\n"
    " <section id=animator>\n"
    "</holder>\n";

// True when the given text itself parsed and at least one holder survived resolving. A fallback to
// the built-in layout still returns false, because error_pending is set; callers must clear that
// flag first.
bool parse_and_resolve(const char* text, const char* name) {
  LayoutError error;
  tree = Layout_Parse(text, Layout_CreateObject, nullptr, &error);
  if (!tree) {
    log_line("Error:%s (line %i of '%s')", error.message, error.line, name);
    snprintf(pending_error, sizeof pending_error, "Layout script '%s', line %i: %s", name,
             error.line, error.message);
    error_pending = true;
    // The parser has freed its nodes, but holders made before the error are still listed and must
    // go before the second parse. Their sections point to freed nodes, so destroying a section
    // must not read `node`.
    Layout_Discard();
    tree = Layout_Parse(kBuiltinLayout, Layout_CreateObject, nullptr, &error);
  }
  // Holder_Resolve may destroy the holder and close the gap in the list; counting down keeps the
  // indexes of those still to do.
  for (int32_t i = holdernum - 1; i >= 0; i--) {
    if (i < holdernum) Holder_Resolve(holders[i]);
  }
  return error_pending == false && holdernum > 0;
}

}  // namespace

void LayoutInit() {
  holders = nullptr;
  holdernum = groupcount = 0;
  active = passive = nullptr;
  tree = nullptr;
  error_pending = false;
  log_caller("OK\n");
}

void LayoutDone() {
  Layout_Discard();
  log_caller("OK\n");
}

// Called by the parser once a tag's parameters are complete. The answer steers it: a holder makes
// it read children and a close tag, a section does neither, and a refusal ends the parse with an
// error.
int Layout_CreateObject(LayoutNode* node, const char* class_name, void*) {
  if (!strcmp(class_name, "holder")) {
    Holder* h = (Holder*)zone_alloc(sizeof(Holder));
    memset(h, 0, sizeof *h);
    h->bgcolor = LayoutWin_FaceColour();
    h->window = LayoutWin_CreateHolder(h);
    // These must be the first bars made: `bars` is indexed by side for the holder's own edges, so
    // entries 0 to 3 are left, top, right and bottom.
    for (int side = 0; side < 4; side++) make_bar(h, side);
    append(&holders, &holdernum, h);
    node->kind = LAYOUT_Holder;
    node->object = h;
    for (const LayoutParam* p = node->params; p->name; p++) {
      if (!strcmp(p->name, "id"))
        replace_text(&h->id, p->value);
      else if (!strcmp(p->name, "group"))
        replace_text(&h->group, p->value);
      else if (!strcmp(p->name, "bgcolor"))
        Layout_ParseColour(p->value, &h->bgcolor);
    }
    LayoutWin_Refresh(h->window);
    return LAYOUT_Container;
  }
  if (!strcmp(class_name, "section")) {
    Holder* h = nearest_holder(node);
    if (!h) return LAYOUT_CannotCreate;
    Section* s = (Section*)zone_alloc(sizeof(Section));
    memset(s, 0, sizeof *s);
    s->framed = true;
    s->holder = h;
    s->node = node;
    // Without width or height a section is a star of at least one pixel.
    s->rule[0] = s->rule[1] = {-1.0f, 1.0f};
    append(&h->sections, &h->secnum, s);
    node->kind = LAYOUT_Section;
    node->object = s;
    // Side parameters are skipped here and read in Holder_Resolve, since they may name sections
    // further down the script.
    for (const LayoutParam* p = node->params; p->name; p++) {
      if (!strcmp(p->name, "id"))
        replace_text(&s->id, p->value);
      else if (!strcmp(p->name, "width"))
        apply_size(p->value, &s->rule[0]);
      else if (!strcmp(p->name, "height"))
        apply_size(p->value, &s->rule[1]);
      else if (!strcmp(p->name, "framed"))
        s->framed = Layout_ParseBool(p->value);
    }
    return LAYOUT_Leaf;
  }
  return LAYOUT_CannotCreate;
}

// Turns the side names into bars and chains, after all sections exist. On contradictory sides it
// frees `h`, so a caller must not use the pointer afterwards without checking the list.
void Holder_Resolve(Holder* h) {
  static const char* const kSides[4] = {"left", "top", "right", "bottom"};
  for (int32_t i = h->secnum - 1; i >= 0; i--) {
    Section* s = h->sections[i];
    for (const LayoutParam* p = s->node->params; p->name; p++) {
      int d = 0;
      while (d < 4 && strcmp(p->name, kSides[d])) d++;
      if (d == 4) continue;
      if (!strcmp(p->value, "screen")) {
        // A side already bound is left alone, so a repeated "screen" does not enter the section
        // twice in the edge's list.
        if (!s->bars[d]) {
          s->bars[d] = h->bars[d];
          attach(h->bars[d], s);
        }
        continue;
      }
      Section* n = nullptr;
      // Searches from the end and stops at the first match, so among duplicate ids the last
      // declared one is taken.
      for (int32_t j = h->secnum - 1; j >= 0 && !n; j--)
        if (same_text(h->sections[j]->id, p->value)) n = h->sections[j];
      if (!n) {
        log_warning("Unknown section %s", p->value);
        continue;
      }
      s->neighbours[d] = n;
      // The link is made both ways: "code right=data" also gives data the left neighbour code,
      // unless data already has one.
      if (!n->neighbours[opposite(d)]) n->neighbours[opposite(d)] = n;
    }
  }
  for (int32_t i = h->secnum - 1; i >= 0; i--)
    for (int d = 0; d < 4; d++) bind_side(h->sections[i], d);
  // The order matters: chains need the counts and the leading section from min_sizes, and the far
  // edges must be marked before the walks so that the chains can end there.
  min_sizes(h->bars[SIDE_Left]);
  min_sizes(h->bars[SIDE_Top]);
  h->bars[SIDE_Right]->pos = 0;
  h->bars[SIDE_Bottom]->pos = 0;
  if (!build_chains(h->bars[SIDE_Left]) || !build_chains(h->bars[SIDE_Top])) {
    log_warning("Holder '%s' has contradictory section sides and cannot be laid out",
                h->id ? h->id : "");
    destroy_holder(h);
  }
}

void Holder_Relayout(Holder* h) {
  int width = 0, height = 0;
  LayoutWin_ClientSize(h->window, &width, &height);
  for (int32_t i = 0; i < h->barnum; i++) h->bars[i]->pos = -1;
  for (int32_t i = 0; i < h->secnum; i++) h->sections[i]->size[0] = h->sections[i]->size[1] = -1.0f;
  Bar** e = h->bars;
  // A window smaller than the minimums does not squeeze the sections: with 700 needed and 600
  // available, the right edge lies at 700, beyond the client area.
  e[SIDE_Right]->pos = (float)width >= e[SIDE_Left]->sumMin ? width : to_pos(e[SIDE_Left]->sumMin);
  e[SIDE_Bottom]->pos = (float)height >= e[SIDE_Top]->sumMin ? height : to_pos(e[SIDE_Top]->sumMin);
  place_bar(e[SIDE_Left], 0.0f);
  place_bar(e[SIDE_Top], 0.0f);
  for (int32_t i = 0; i < h->secnum; i++) {
    Section* s = h->sections[i];
    // Rectangles come from the bars, not from the computed sizes, so neighbours meet exactly
    // despite rounding, and the last section of a chain reaches to its end bar.
    for (int d = 0; d < 4; d++) s->rc[d] = s->bars[d]->pos;
  }
  PanelMove moves_inline[16];
  PanelMove* moves =
      h->secnum <= 16 ? moves_inline : (PanelMove*)zone_alloc(sizeof(PanelMove) * h->secnum);
  // Sections without a panel are left out, so `count` may be smaller than secnum. The moves are
  // handed over together in one call.
  int count = 0;
  for (int32_t i = h->secnum - 1; i >= 0; i--)
    if (h->sections[i]->hPanel) panel_rect(h->sections[i], &moves[count++]);
  LayoutWin_MovePanels(moves, count);
  if (moves != moves_inline) zone_free(moves);
  LayoutWin_Refresh(h->window);
}

// Returns the index of the bar under the point, or -1. A vertical bar at 400 between two sections
// is hit from x = 397 to 402, a horizontal one at 300 from y = 298 to 305. Higher indexes are
// tried first, so the holder's own edges come last.
int Holder_HitTest(const Holder* h, int axis, int x, int y) {
  for (int32_t b = h->barnum - 1; b >= 0; b--) {
    const Bar* bar = h->bars[b];
    if (bar->axis != axis) continue;
    for (int32_t i = h->secnum - 1; i >= 0; i--) {
      const Section* s = h->sections[i];
      int32_t l = s->bars[0]->pos, t = s->bars[1]->pos, r = s->bars[2]->pos, btm = s->bars[3]->pos,
              p = bar->pos;
      int32_t g[4];
      if (s->bars[SIDE_Left] == bar)
        g[0] = p, g[1] = t, g[2] = p + 3, g[3] = btm;
      else if (s->bars[SIDE_Right] == bar)
        g[0] = p - 3, g[1] = t, g[2] = p, g[3] = btm;
      else if (s->bars[SIDE_Top] == bar)
        g[0] = l, g[1] = p, g[2] = r, g[3] = p + 6;
      else if (s->bars[SIDE_Bottom] == bar)
        g[0] = l - 3, g[1] = p - 2, g[2] = r + 3, g[3] = p;
      else
        continue;
      if (x >= g[0] && x < g[2] && y >= g[1] && y < g[3]) return b;
    }
  }
  return -1;
}

namespace {
// Arguments are bar indexes, with -1 for no hit; both at once means a crossing, where the two bars
// move together.
int cursor_for(int vertical, int horizontal) {
  if (vertical < 0 && horizontal < 0) return CURSOR_Arrow;
  if (vertical >= 0 && horizontal >= 0) return CURSOR_FourWay;
  return vertical >= 0 ? CURSOR_WestEast : CURSOR_NorthSouth;
}

void drag_to(Holder* h, int x, int y) {
  HolderDrag* d = h->drag;
  if (d->bar[0] >= 0) Holder_MoveBar(h, d->bar[0], (float)(x - d->offset[0]));
  if (d->bar[1] >= 0) Holder_MoveBar(h, d->bar[1], (float)(y - d->offset[1]));
  // Moving a bar changes the size rules of its sections; the positions of all bars follow from
  // this one relayout.
  Holder_Relayout(h);
}
}  // namespace

int Holder_PointerDown(Holder* h, int x, int y) {
  int v = Holder_HitTest(h, 0, x, y), w = Holder_HitTest(h, 1, x, y);
  // The record is made even when no bar was hit, with both indexes -1, so its presence means that
  // the button is down.
  if (!h->drag) h->drag = (HolderDrag*)zone_alloc(sizeof(HolderDrag));
  h->drag->bar[0] = v;
  h->drag->bar[1] = w;
  // Keeps the bar from jumping to the pointer: a bar at 400 grabbed at 402 has offset 2, and
  // moving to 450 puts it at 448.
  h->drag->offset[0] = v >= 0 ? x - h->bars[v]->pos : 0;
  h->drag->offset[1] = w >= 0 ? y - h->bars[w]->pos : 0;
  return cursor_for(v, w);
}

int Holder_PointerMove(Holder* h, int x, int y) {
  if (!h->drag) return cursor_for(Holder_HitTest(h, 0, x, y), Holder_HitTest(h, 1, x, y));
  drag_to(h, x, y);
  return cursor_for(h->drag->bar[0], h->drag->bar[1]);
}

int Holder_PointerUp(Holder* h, int x, int y) {
  if (!h->drag) return -1;
  drag_to(h, x, y);
  // Read before the record is freed, since the cursor depends on the dragged bars.
  int cursor = cursor_for(h->drag->bar[0], h->drag->bar[1]);
  zone_free(h->drag);
  h->drag = nullptr;
  return cursor;
}

void Holder_MoveBar(Holder* h, int32_t index, float pos) {
  if (index < 0 || index >= h->barnum) return;
  Bar* b = h->bars[index];
  // Serves just to measure the new sizes below; the next Holder_Relayout resets every position and
  // derives it from the rules.
  b->pos = to_pos(pos);
  int a = b->axis;
  // The list holds the sections on both sides of the bar, so one side grows while the other
  // shrinks.
  for (int32_t i = b->secnum - 1; i >= 0; i--) {
    Section* s = b->sections[i];
    Chain* c = s->chains[a];
    float f = (float)s->bars[a + 2]->pos - (float)s->bars[a]->pos;
    if (f < 0.0f) f = 0.0f;  // dragged past the other side: the section is empty, not negative
    SizeRule* r = &s->rule[a];
    float size = s->size[a];
    // A section laid out empty, or a chain that divided nothing, gives no ratio to scale by.
    bool ratio = size > 0.0f && c && c->space != 0.0f && std::isfinite(c->space / c->sumRel);
    // A section held at its minimum follows the bar through that minimum: a fixed 200 dragged to
    // 260 gets min 260, and the next relayout raises it to exactly that.
    if (size == r->min) {
      r->min = f;
      if (ratio && (f / size) * r->rel * c->space / c->sumRel > f)
        r->rel = f * c->sumRel / c->space;
    } else {
      if (ratio) r->rel = (f / size) * r->rel;
      if (r->min < f || (c && c->space == 0.0f)) r->min = f;
    }
    if (!std::isfinite(r->rel)) r->rel = -1.0f;
  }
}

// Makes a section the active one and brings its holder to the front. False, with nothing changed,
// when the holder is empty or has no such section; a section that is already active returns true
// at once.
bool Holder_Activate(Holder* h, const char* section_id) {
  if (!h || !h->secnum) return false;
  Section* s = find_section(h, section_id);
  if (!s) return false;
  if (s == active) return true;
  passive = active;
  active = s;
  RaiseNotification(NTF_Layout);
  int32_t at = 0;
  while (h->sections[at] != s) at++;
  // Most recently used first: activating c in a, b, c gives c, a, b. Holder_ActivateFirst takes
  // the front section when it has no better choice.
  memmove(h->sections + 1, h->sections, sizeof(Section*) * at);
  h->sections[0] = s;
  place_panels(h);
  LayoutWindow main = LayoutWin_Main();
  // The holder is already on screen, so the order of the holders and the visible window stay as
  // they are.
  if (holdernum && holders[0] == h && LayoutWin_IsVisible(h->window) &&
      LayoutWin_Parent(h->window) == main && main) {
    LayoutWin_ResizeMain();
    Holder_FocusActive();
    return true;
  }
  if (holdernum) {
    LayoutWin_Hide(holders[0]->window);
    LayoutWin_SetParent(holders[0]->window, nullptr);
  }
  int32_t from = holder_index(h);
  if (from > 0) {
    memmove(holders + 1, holders, sizeof(Holder*) * from);
    holders[0] = h;
  }
  // The rest of the group moves up behind it, in the order it had.
  int32_t k = 1;
  // From h, o1, g1, o2, g2, with g1 and g2 in the group of h, this makes h, g1, g2, o1, o2 and a
  // groupcount of 3.
  for (int32_t i = 1; i < holdernum; i++) {
    if (same_text(holders[i]->group, h->group)) {
      Holder* g = holders[i];
      memmove(holders + k + 1, holders + k, sizeof(Holder*) * (i - k));
      holders[k++] = g;
    }
  }
  groupcount = k;
  LayoutWin_SetParent(h->window, main);
  LayoutWin_ShowNoActivate(h->window);
  LayoutWin_ResizeMain();
  Holder_FocusActive();
  return true;
}

// Prefers the section with the id of the active one, so the user stays on the same panel when the
// arrangement changes; otherwise the one used last in this holder.
bool Holder_ActivateFirst(Holder* h) {
  if (active && find_section(h, active->id)) return Holder_Activate(h, active->id);
  if (h->secnum) return Holder_Activate(h, h->sections[0]->id);
  return false;
}

bool Holder_ActivateById(const char* holder_id) {
  for (int32_t i = 0; i < holdernum; i++)
    if (same_text(holders[i]->id, holder_id) && Holder_ActivateFirst(holders[i])) return true;
  return false;
}

void Holder_ShowGroup(const char* group) {
  if (active) {
    // The first pass looks for a holder of the group that also shows the active panel. A failed
    // Holder_Activate changes nothing, so the id stays valid through the loop.
    const char* id = active->id;
    for (int32_t i = 0; i < holdernum; i++)
      if (same_text(holders[i]->group, group) && Holder_Activate(holders[i], id)) return;
  }
  for (int32_t i = 0; i < holdernum; i++)
    if (same_text(holders[i]->group, group)) {
      Holder_ActivateFirst(holders[i]);
      return;
    }
}

// Does nothing when the current group is neither of the two.
void Holder_ToggleGroup(const char* group1, const char* group2) {
  const char* current = Holder_CurrentGroup();
  if (!current) return;
  if (same_text(current, group1))
    Holder_ShowGroup(group2);
  else if (same_text(current, group2))
    Holder_ShowGroup(group1);
}

void Holder_Cycle() {
  // Taking the last of the group rather than the second visits them all, because activation moves
  // it to the front: A, B, C becomes C, A, B, then B, C, A, then A, B, C again.
  if (groupcount) Holder_ActivateById(holders[groupcount - 1]->id);
}

void Holder_SwapActivePassive() {
  if (!passive || !active) return;
  if (holder_index(passive->holder) < 0) return;
  if (!same_text(passive->holder->group, active->holder->group)) return;
  // Holder_Activate stores the old active section as the passive one, which completes the swap.
  Holder_Activate(passive->holder, passive->id);
}

bool Holder_FocusPanel(LayoutWindow panel) {
  char name[LAYOUT_WORD_SIZE];
  LayoutWin_ClassName(panel, name, sizeof name);
  // A panel's window class name serves as its section id. Holders are tried in display order, so
  // the displayed one is preferred when several contain the panel.
  for (int32_t i = 0; i < holdernum; i++)
    if (Holder_Activate(holders[i], name)) return true;
  return false;
}

void Holder_FocusActive() {
  if (!active) return;
  LayoutWin_Focus(active->hPanel);
  LayoutWin_Refresh(active->holder->window);
  RaiseNotification(NTF_Layout);
}

LayoutWindow Holder_Window() { return holdernum ? holders[0]->window : nullptr; }

const char* Holder_CurrentGroup() { return groupcount ? holders[0]->group : nullptr; }

void Holder_Dump(const Holder* h) {
  log_printf("\tDump of Holder '%s' (%X)\n", h->id ? h->id : "", (unsigned)(uintptr_t)h);
  for (int32_t i = 0; i < h->secnum; i++) {
    const Section* s = h->sections[i];
    // Bars appear as addresses, to be matched with the "Bar" lines below.
    log_printf("Section %i %s: bar rect=%x %x %x %x\n", (int)i, s->id ? s->id : "",
               (unsigned)(uintptr_t)s->bars[0], (unsigned)(uintptr_t)s->bars[1],
               (unsigned)(uintptr_t)s->bars[2], (unsigned)(uintptr_t)s->bars[3]);
    log_printf("\t[0] min=%f rel=%f\n", s->rule[0].min, s->rule[0].rel);
    log_printf("\t[1] min=%f rel=%f\n", s->rule[1].min, s->rule[1].rel);
  }
  for (int32_t i = 0; i < h->barnum; i++) {
    const Bar* b = h->bars[i];
    log_printf("Bar %i (%X): axis=%i sumMin=%f pos=%i middle=%i secnum=%i\n", (int)i,
               (unsigned)(uintptr_t)b, b->axis, b->sumMin, (int)b->pos, (int)b->middle,
               (int)b->secnum);
  }
}

void Section_Dump(const Section* s) {
  int rc[4] = {0, 0, 0, 0};
  if (s->hPanel) LayoutWin_ScreenRect(s->hPanel, rc);
  // The console panel takes these lines once it exists; until then they go to the log.
  log_printf("Section_Dump: section=%s hPanel=%X rc=%i %i %i %i\n", s->id ? s->id : "",
             (unsigned)(uintptr_t)s->hPanel, rc[0], rc[1], rc[2], rc[3]);
}

int32_t Layout_HolderCount() { return holdernum; }
Holder* Layout_HolderAt(int32_t index) {
  return index >= 0 && index < holdernum ? holders[index] : nullptr;
}
int32_t Layout_GroupCount() { return groupcount; }
Section* Layout_ActiveSection() { return active; }
Section* Layout_PassiveSection() { return passive; }

// Holders go before the tree because their sections point into it. Destroying the first holder
// shortens the list, which ends the loop.
void Layout_Discard() {
  while (holdernum) destroy_holder(holders[0]);
  zone_free(holders);
  holders = nullptr;
  groupcount = 0;
  active = passive = nullptr;
  Layout_FreeTree(tree);
  tree = nullptr;
}

// Hands out the message once; a second call returns null until another script fails. The text is a
// static buffer that the next syntax error overwrites.
const char* Layout_PendingError() {
  if (!error_pending) return nullptr;
  error_pending = false;
  return pending_error;
}

bool Layout_LoadText(const char* text, const char* name) {
  Layout_Discard();
  error_pending = false;
  return parse_and_resolve(text, name);
}

bool Layout_Load(const char* path) {
  // The old layout goes before the file is opened, so a missing file leaves no holders at all; the
  // built-in layout replaces a script with a syntax error, not an absent one.
  Layout_Discard();
  error_pending = false;
  // The current directory first; a start from elsewhere (just-in-time, a shortcut) finds the
  // script beside the executable.
  char found[600];
  str_copy(found, sizeof found, path);
  FILE* f = fopen(found, "rb");
  if (!f) {
    char exe[520];
    if (os_module_path(exe, sizeof exe)) {
      char* slash = nullptr;
      for (char* p = exe; *p; p++)
        if (*p == '\\' || *p == '/') slash = p;
      if (slash) {
        // Cuts after the last slash, leaving the directory with its separator.
        slash[1] = 0;
        snprintf(found, sizeof found, "%s%s", exe, path);
        f = fopen(found, "rb");
      }
    }
  }
  if (!f) {
    log_warning("Cannot open '%s\n'", path);
    return false;
  }
  fseek(f, 0, SEEK_END);
  long length = ftell(f);
  fseek(f, 0, SEEK_SET);
  // ftell reports failure as -1; the text is then empty and yields no holders.
  if (length < 0) length = 0;
  char* text = (char*)zone_alloc((size_t)length + 1);
  size_t got = fread(text, 1, (size_t)length, f);
  // Ends the text at what was really read, since a short read leaves the rest of the block unset.
  text[got] = 0;
  fclose(f);
  log_line("Parsing layout script '%s'", found);
  bool ok = parse_and_resolve(text, found);
  // The nodes hold their own copies of names and values, so the file text can go once it is
  // parsed.
  zone_free(text);
  return ok;
}
