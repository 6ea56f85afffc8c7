// The animation panel's model (see particles.h).
#include "views/particles.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/zone.h"
#include "ui/colour.h"
#include "ui/rendput.h"

namespace {

// Weighted mean of v (weight 1) and target (weight k), so for positive k the result never
// overshoots. relax(0.1, 1.0, 0.1) gives 0.2 / 1.1, about 0.18.
double relax(double v, double target, double k) { return (target * k + v) / (1 + k); }

// The index stores only slots, so the graph arrives through user and the key is read from the live
// particle. A slot in by_key must therefore keep a valid particle pointer.
int compare_key(const void* key, uintptr_t user, uint32_t value) {
  const ParticleGraph* g = reinterpret_cast<const ParticleGraph*>(user);
  uint32_t a = *static_cast<const uint32_t*>(key);
  uint32_t b = (*static_cast<Particle**>(tab_record(&g->particles, int32_t(value))))->key;
  return a < b ? -1 : a > b;
}

// Orders by a, then by b. Direction counts: (1, 2) and (2, 1) are different links.
int compare_pair(const void* key, uintptr_t user, uint32_t value) {
  const ParticleGraph* g = reinterpret_cast<const ParticleGraph*>(user);
  const uint32_t* k = static_cast<const uint32_t*>(key);
  const Link* l = static_cast<const Link*>(tab_record(&g->links, int32_t(value)));
  if (k[0] != l->a) return k[0] < l->a ? -1 : 1;
  return k[1] < l->b ? -1 : k[1] > l->b;
}

Particle* particle(const ParticleGraph* g, int32_t slot) {
  return *static_cast<Particle**>(tab_record(&g->particles, slot));
}
Link* link_at(const ParticleGraph* g, int32_t slot) {
  return static_cast<Link*>(tab_record(&g->links, slot));
}

// The index entry goes first, because compare_pair reads the link record that tab_release gives
// up.
void remove_link(ParticleGraph* g, int32_t slot) {
  Link* l = link_at(g, slot);
  uint32_t key[2] = {l->a, l->b};
  idx_remove(&g->by_pair, key, uint32_t(slot));
  tab_release(&g->links, slot, nullptr);
}

// Links name particles by slot, so every link touching this slot goes first; anim_tick would
// otherwise follow it to a freed particle.
void remove_particle(ParticleGraph* g, int32_t slot) {
  for (int32_t i = g->links.len; i-- > 0;)
    if (tab_used(&g->links, i)) {
      Link* l = link_at(g, i);
      if (l->a == uint32_t(slot) || l->b == uint32_t(slot)) remove_link(g, i);
    }
  Particle* p = particle(g, slot);
  // Must precede the frees: the key is read from p itself, and compare_key reads it through the
  // table.
  idx_remove(&g->by_key, &p->key, uint32_t(slot));
  zone_free(p->name);
  zone_free(p);
  tab_release(&g->particles, slot, nullptr);
}

// Maps 0..32767 onto -width/2..width/2: a width of 0.8 gives -0.4 to 0.4. Each call draws one
// random value, so the number and order of calls shape the sequence.
float spread(ParticleGraph* g, float width) {
  int r = g->random(g->random_user);
  return float((r / 32767.0 - 0.5) * width);
}

}  // namespace

// Both indexes keep the graph's address for their comparisons, so the graph must stay where it is
// after this call. Nothing is freed here; a graph in use needs anim_free first.
void anim_init(ParticleGraph* g, AnimRandom random, void* user) {
  memset(g, 0, sizeof *g);
  tab_init(&g->particles, int32_t(sizeof(Particle*) < 4 ? 4 : sizeof(Particle*)));
  tab_init_for<Link>(&g->links);
  idx_init(&g->by_key);
  idx_init(&g->by_pair);
  idx_set_compare(&g->by_key, compare_key, reinterpret_cast<uintptr_t>(g));
  idx_set_compare(&g->by_pair, compare_pair, reinterpret_cast<uintptr_t>(g));
  g->random = random;
  g->random_user = user;
}

// The table holds only pointers, so names and particles are freed before it is cleared. Angle,
// scroll, tick count and generator stay as they are.
void anim_clear(ParticleGraph* g) {
  for (int32_t i = g->particles.len; i-- > 0;)
    if (tab_used(&g->particles, i)) {
      Particle* p = particle(g, i);
      zone_free(p->name);
      zone_free(p);
    }
  tab_clear(&g->particles);
  tab_clear(&g->links);
  idx_clear(&g->by_key);
  idx_clear(&g->by_pair);
}

void anim_free(ParticleGraph* g) {
  anim_clear(g);
  tab_free(&g->particles);
  tab_free(&g->links);
  idx_free(&g->by_key);
  idx_free(&g->by_pair);
}

// Runs in three passes: sightings strengthen or create particles and links, links then decay and
// add their pull to velocities, and particles finally fade and move. With no frames or no lookup
// the last two still run, so the graph dies away.
void anim_tick(ParticleGraph* g, const uint32_t* frames, int count, AnimEntryLookup lookup) {
  if (count > ANIM_MAXFRAMES) count = ANIM_MAXFRAMES;
  Particle* previous = nullptr;
  for (int i = 0; i < count && lookup; i++) {
    uint32_t key = 0;
    const char* name = nullptr;
    // A skipped frame leaves previous alone, so the frames on either side of it become linked
    // directly.
    if (!lookup(frames[i], &key, &name)) continue;
    uint32_t slot = 0;
    Particle* p;
    if (idx_find(&g->by_key, &key, &slot)) {
      p = particle(g, int32_t(slot));
      p->presence = relax(p->presence, 1.0, 0.1);
      // Only the innermost frame heats an existing particle. If its lookup fails, no existing
      // particle is heated in this tick.
      if (i == 0) p->heat = relax(p->heat, 1.0, 0.1);
    } else {
      int32_t s;
      tab_new(&g->particles, &s, nullptr);
      p = static_cast<Particle*>(zone_alloc(sizeof(Particle)));
      *static_cast<Particle**>(tab_record(&g->particles, s)) = p;
      p->slot = uint32_t(s);
      p->key = key;
      p->name = zone_strdup(name ? name : "");
      p->heat = p->presence = 0.1;
      p->velocity = {0, 0, 0};
      // A new particle starts beside the one it was reached from; the first in a chain starts at
      // height -1, where cold particles sink.
      p->position = previous ? previous->position : Vec3f{0, -1, 0};
      // Three successive values, in the order x, z, y.
      p->position.x += spread(g, 0.8f);
      p->position.z += spread(g, 0.8f);
      p->position.y += spread(g, 0.1f);
      idx_insert(&g->by_key, &key, uint32_t(s));
    }
    if (previous) {
      // Frames run innermost first, so the current particle is the caller and previous the callee.
      // Direct recursion gives a link from a slot to itself, which has zero length and pulls
      // nothing.
      uint32_t pair[2] = {p->slot, previous->slot};
      uint32_t ls = 0;
      if (idx_find(&g->by_pair, pair, &ls)) {
        Link* l = link_at(g, int32_t(ls));
        l->strength = relax(l->strength, 1.0, 0.1);
      } else {
        int32_t s;
        tab_new(&g->links, &s, nullptr);
        *link_at(g, s) = {pair[0], pair[1], 0.1};
        idx_insert(&g->by_pair, pair, uint32_t(s));
      }
    }
    previous = p;
  }
  for (int32_t i = 0; i < g->links.len; i++) {
    if (!tab_used(&g->links, i)) continue;
    Link* l = link_at(g, i);
    // A link created at 0.1 and not seen again falls below 0.001 on its 463rd decay, the first
    // being in the tick that made it.
    l->strength = relax(l->strength, 0.0, 0.01);
    if (l->strength < 0.001) {
      remove_link(g, i);
      continue;
    }
    Particle* a = particle(g, int32_t(l->a));
    Particle* b = particle(g, int32_t(l->b));
    float dx = b->position.x - a->position.x, dy = b->position.y - a->position.y,
          dz = b->position.z - a->position.z;
    float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The offset is multiplied by the distance again, so the pull grows with its square: at
    // strength 0.1, distance 1 adds 0.05 and distance 2 adds 0.2. Only a's velocity changes, and
    // positions wait for the next pass, so link order does not alter the distances.
    float k = d * float(0.5 * l->strength);
    a->velocity.x += dx * k;
    a->velocity.y += dy * k;
    a->velocity.z += dz * k;
  }
  for (int32_t i = 0; i < g->particles.len; i++) {
    if (!tab_used(&g->particles, i)) continue;
    Particle* p = particle(g, i);
    // Seen once per tick, presence levels off near 0.9; unseen, it drops from 0.1 to below 0.004
    // in 324 ticks. Heat fades about five times more slowly.
    p->presence = relax(p->presence, 0.0, 0.01);
    p->heat = relax(p->heat, 0.0, 0.002);
    if (p->presence < 0.004) {
      remove_particle(g, i);
      continue;
    }
    // Heat lifts towards 1 while a constant 0.1 draws towards -1. Without links the balance is
    // (heat - 0.1) / (heat + 0.1): height 0 at heat 0.1, and 0.8 at heat 0.9.
    p->velocity.y += float((1.0 - p->position.y) * p->heat);
    p->velocity.y += float((-1.0 - p->position.y) * 0.1);
    p->position.x += p->velocity.x;
    p->position.y += p->velocity.y;
    p->position.z += p->velocity.z;
    // Velocity is one tick's displacement, not momentum; clearing it lets the next link pass sum
    // from zero.
    p->velocity = {0, 0, 0};
  }
}

int32_t anim_particle_count(const ParticleGraph* g) { return tab_count(&g->particles); }
int32_t anim_link_count(const ParticleGraph* g) { return tab_count(&g->links); }

// Null also marks an unused slot between used ones, so a walk must run to particles.len and not
// stop at the first null.
Particle* anim_particle_at(const ParticleGraph* g, int32_t slot) {
  return slot >= 0 && slot < g->particles.len && tab_used(&g->particles, slot) ? particle(g, slot)
                                                                               : nullptr;
}

// The pointer is to the live particle and lasts only until a tick fades it out or the graph is
// cleared.
const Particle* anim_find(const ParticleGraph* g, uint32_t key) {
  uint32_t slot;
  return idx_find(&g->by_key, &key, &slot) ? particle(g, int32_t(slot)) : nullptr;
}

// Copies the link, so the result outlives its removal; out is untouched when the pair is not
// found.
bool anim_find_link(const ParticleGraph* g, uint32_t a, uint32_t b, Link* out) {
  uint32_t pair[2] = {a, b}, slot;
  if (!idx_find(&g->by_pair, pair, &slot)) return false;
  *out = *link_at(g, int32_t(slot));
  return true;
}

// Turns the point about the vertical axis and drops the depth, so there is no perspective. Model
// -1..1 spans the rectangle, with y flipped: in a height of 0 to 100, y = 1 lands on 0 and y = -1
// on 100.
void anim_project(const ParticleGraph* g, Vec3f p, int left, int top, int right, int bottom,
                  float* sx, float* sy) {
  float c = std::cos(g->angle), s = std::sin(g->angle);
  float x = c * p.x + s * p.z, y = p.y;
  *sx = x * float(right - left) * 0.5f + float((right + left) / 2);
  *sy = y * float(bottom - top) * -0.5f + float((bottom + top) / 2);
}

uint32_t anim_scale_colour(uint32_t colour, int percent) { return Colour_Scale(colour, percent); }

void anim_put_counters(ParticleGraph* g, RenderDoc* doc) {
  Rend_OpenColor(doc, 0x009BFF);
  Rend_PutMarkup(doc, "<font SYSTEM>");
  Rend_Printf(doc, "<color #FFFFFF>%i</color> #Particle\n", int(anim_particle_count(g)));
  Rend_Printf(doc, "<color #FFFFFF>%i</color> #Link\n", int(anim_link_count(g)));
  Rend_Printf(doc, "<color #FFFFFF>%i</color> #Tick\n", int(g->ticks));
  // Advanced by drawing, not by anim_tick, and after printing: the first draw shows 0.
  g->ticks++;
  Rend_Printf(doc, "<color #FFFFFF>%i</color> Top\n", int(g->top));
  Rend_PutMarkup(doc, "</font>");
  Rend_CloseColor(doc);
}

void anim_put_list(const ParticleGraph* g, RenderDoc* doc) {
  Rend_PutMarkup(doc, "<font SMALL>");
  for (int32_t i = 0; i < g->particles.len; i++) {
    if (!tab_used(&g->particles, i)) continue;
    const Particle* p = particle(g, i);
    Rend_Printf(doc, "<color #00FFFF>%f %f</color> ", double(p->position.x), double(p->position.y));
    Rend_PutText(doc, p->name);  // a name may hold "<...>": it is text, never mark-up
    Rend_PutText(doc, " \n");
  }
  Rend_PutMarkup(doc, "</font>");
}

// A new particle seen once in each tick ends its ticks at about 0.10, 0.18, 0.25 and 0.32, so its
// label appears after the fourth. On false, out is not written.
bool anim_label(const Particle* p, char* out, size_t size) {
  if (!(p->presence > 0.3)) return false;
  snprintf(out, size, "%s %.1f", p->name, p->heat);
  return true;
}
