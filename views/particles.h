// The animation panel's model, without a window system: the graph of sampled call chains, one
// particle per function seen and one link per caller-callee pair, its tick, the projection and
// the texts drawn over it.
//
// The pseudo-random generator is injected, so a sequence of ticks is the same on every run.
// Names from debug information go onto the page as plain text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/index.h"
#include "core/tab.h"

struct RenderDoc;

constexpr int ANIM_MAXFRAMES = 100;

struct Vec3f {
  float x, y, z;
};

struct Particle {
  uint32_t slot;
  char* name;    // zone copy
  uint32_t key;  // the symbol entry's address
  double heat, presence;
  Vec3f position, velocity;
};

struct Link {
  uint32_t a, b;  // slots of the caller's and the callee's particle
  double strength;
};
static_assert(sizeof(Link) == 16, "a link is a 16-byte record of the link table");

// The symbol entry at or below an address: its address and its name.
using AnimEntryLookup = bool (*)(uint32_t address, uint32_t* key, const char** name);
// A value from 0 to 32767.
using AnimRandom = int (*)(void* user);

struct ParticleGraph {
  TABLE particles;  // Particle* per slot
  TABLE links;      // Link per slot
  INDEX by_key;     // particle slots by key
  INDEX by_pair;    // link slots by (a, b)
  float angle;      // rotation about the vertical axis, radians
  int32_t ticks;    // counts draws of the counters
  int32_t top;      // vertical scroll of the particle list
  AnimRandom random;
  void* random_user;
};

void anim_init(ParticleGraph* g, AnimRandom random, void* user);
void anim_free(ParticleGraph* g);
// Removes every particle and link.
void anim_clear(ParticleGraph* g);
// One tick with a call chain (innermost first): sightings, decay, pull, float and fade.
void anim_tick(ParticleGraph* g, const uint32_t* frames, int count, AnimEntryLookup lookup);

int32_t anim_particle_count(const ParticleGraph* g);
int32_t anim_link_count(const ParticleGraph* g);
// Particles and links in slot order (null past the end).
Particle* anim_particle_at(const ParticleGraph* g, int32_t slot);
const Particle* anim_find(const ParticleGraph* g, uint32_t key);
bool anim_find_link(const ParticleGraph* g, uint32_t a, uint32_t b, Link* out);

// Screen position of a model position for the angle and a client rectangle (not truncated).
void anim_project(const ParticleGraph* g, Vec3f p, int left, int top, int right, int bottom,
                  float* sx, float* sy);
// scale(c, p): each channel × p / 100, rounded, at most 255.
uint32_t anim_scale_colour(uint32_t colour, int percent);

// The counters ("#Particle", "#Link", "#Tick", "Top"); counts one more tick.
void anim_put_counters(ParticleGraph* g, RenderDoc* doc);
// The particle list: position and name per particle (the name as plain text).
void anim_put_list(const ParticleGraph* g, RenderDoc* doc);
// A particle's label, "%s %.1f" (name, heat), shown while its presence is above 0.3.
bool anim_label(const Particle* p, char* out, size_t size);
