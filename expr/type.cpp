// The type catalogue.
//
// Sections:
//   module state and the shape comparison
//   start, stop, the common constructor and deletion
//   owners and unloading (type_drop_owner)
//   printable names
//   the plug-in queries (QK_*)
//   type texts for QK_GetType
//
// Flow: a plug-in's QK_Define* call -> type_define (find by name or make a record) -> the
// kind's layout; pointers and arrays then look for an equal shape in the shape index and give
// their new record back if one exists. type_drop_owner marks what survives an unload from the
// types that still have a holder and deletes the rest.
#include "expr/type.h"

#include <cstring>

#include "core/fatal.h"
#include "core/index.h"
#include "core/log.h"
#include "core/umisc.h"
#include "core/zone.h"
#include "expr/expr.h"

namespace {

// ---- module state and the shape comparison ------------------------------------------------

TABLE types;                 // HTYPE per slot; slots 0-12 hold the base types
DICT names;                  // type name -> slot, case-sensitive
INDEX shapes;                // slots of shared pointer and array types, ordered by shape
HTYPE base_types[BT_COUNT];  // the base types, fixed at start-up
TypeOwner current_owner;     // module whose debug information is being loaded, or none

// Extra flags, beside TF_ORPHAN and TF_MARK of the header.
constexpr uint8_t TF_FREE = 4;  // made without an owner (outside a load, or by QK_GetType)
constexpr uint8_t TF_LOST = 8;  // lost its last holder in the running type_drop_owner

struct BaseInfo {
  const char* name;
  int32_t size;
};
constexpr BaseInfo kBase[BT_COUNT] = {
    {"void", 0},   {"char", 1}, {"short", 2},      {"long", 4},  {"quad", 8},
    {"byte", 1},   {"word", 2}, {"dword", 4},      {"qword", 8}, {"float", 4},
    {"double", 8}, {"real", 8}, {"tp_variant", 0},
};

inline HTYPE slot_type(int32_t slot) { return *(HTYPE*)tab_record(&types, slot); }

inline bool is_shape_kind(int32_t kind) { return kind == TK_POINTER || kind == TK_ARRAY; }

// Kind, then owner identity, then the layout words after the back reference. Three-way all
// through: owners are addresses.
int compare_shape(const void* key, uintptr_t, uint32_t slot) {
  HTYPE a = (HTYPE)key;
  HTYPE b = slot_type((int32_t)slot);
  if (int r = cmp3(a->kind, b->kind)) return r;
  if (int r = cmp3_ptr(a->owner, b->owner)) return r;
  if (a->kind == TK_POINTER) {
    return cmp3_ptr(((PointerLayout*)a->data)->target, ((PointerLayout*)b->data)->target);
  }
  const ArrayLayout* x = (const ArrayLayout*)a->data;
  const ArrayLayout* y = (const ArrayLayout*)b->data;
  if (int r = cmp3_ptr(x->element, y->element)) return r;
  return cmp3(x->size, y->size);
}

HTYPE new_record(TypeOwner owner, const char* name, int32_t kind, int32_t slot) {
  HTYPE t = (HTYPE)zone_alloc(sizeof(TypeRecord));
  memset(t, 0, sizeof *t);
  t->name = name ? pool_intern(name) : nullptr;
  t->index = (uint32_t)slot;
  t->owner = owner;
  t->kind = kind;
  t->flags = owner ? 0 : TF_FREE;
  *(HTYPE*)tab_record(&types, slot) = t;
  if (name) dict_add(&names, name, (uint32_t)slot, 0);
  return t;
}

// Offers a new pointer or array record to the shape index: the existing type of that shape if
// there is one (the new record is deleted), else the new record, now shared.
HTYPE share_shape(HTYPE t) {
  uint32_t found;
  if (idx_find(&shapes, t, &found)) {
    type_delete((int32_t)t->index);
    return slot_type((int32_t)found);
  }
  idx_insert(&shapes, t, t->index);
  return t;
}

TypeMember* members_of(HTYPE t, int32_t* count) {
  *count = 0;
  if (!t || !t->data) return nullptr;
  if (t->kind == TK_STRUCT) {
    StructLayout* s = (StructLayout*)t->data;
    *count = s->count;
    return s->members;
  }
  if (t->kind == TK_FRAME) {
    FrameLayout* f = (FrameLayout*)t->data;
    *count = f->count;
    return f->members;
  }
  return nullptr;
}

void free_members(TypeMember* members, int32_t count) {
  for (int32_t i = 0; i < count; i++) zone_free(members[i].name);
  zone_free(members);
}

}  // namespace

// ---- start, stop, the common constructor and deletion ------------------------------------

void type_init() {
  tab_init_for<HTYPE>(&types);
  dict_init(&names);
  idx_init(&shapes);
  idx_set_compare(&shapes, compare_shape, 0);
  current_owner = nullptr;
  tab_alloc(&types, BT_COUNT);
  for (int32_t slot = 0; slot < BT_COUNT; slot++)
    base_types[slot] = new_record(nullptr, kBase[slot].name, TK_BASE, slot);
  log_caller("OK\n");
}

void type_done() {
  for (int32_t slot = -1; tab_next(&types, &slot);) type_delete(slot);
  idx_free(&shapes);
  dict_free(&names);
  tab_free(&types);
  memset(base_types, 0, sizeof base_types);
  current_owner = nullptr;
  log_caller("OK\n");
}

HTYPE type_define(TypeOwner owner, const char* name, int32_t kind) {
  if (name && !*name) name = nullptr;
  uint32_t slot;
  if (name && dict_find(&names, name, &slot, nullptr)) {
    HTYPE t = slot_type((int32_t)slot);
    type_add_owner(t, owner);
    return t;
  }
  int32_t s;
  tab_new(&types, &s, nullptr);
  return new_record(owner, name, kind, s);
}

void type_delete(int32_t slot) {
  if (!tab_used(&types, slot)) return;
  HTYPE t = slot_type(slot);
  if (t->data) {
    if (is_shape_kind(t->kind)) {
      idx_remove(&shapes, t, t->index);
    } else {
      int32_t count;
      TypeMember* members = members_of(t, &count);
      free_members(members, count);
    }
    zone_free(t->data);
  }
  if (t->name) dict_remove(&names, t->name);
  tab_release(&types, slot, nullptr);
  pool_release(t->name);
  zone_free(t->also);
  zone_free(t);
}

namespace {
// The shared type of a shape, looked up without making a record: casts and "&" ask for their
// pointer type on every evaluation.
HTYPE existing_shape(TypeOwner owner, int32_t kind, void* layout) {
  TypeRecord key{};
  key.owner = owner;
  key.kind = kind;
  key.data = layout;
  uint32_t found;
  return idx_find(&shapes, &key, &found) ? slot_type((int32_t)found) : nullptr;
}
}  // namespace

HTYPE type_pointer(TypeOwner owner, HTYPE target) {
  PointerLayout want = {nullptr, target ? target : base_types[BT_VOID]};
  if (HTYPE t = existing_shape(owner, TK_POINTER, &want)) return t;
  HTYPE t = type_define(owner, nullptr, TK_POINTER);
  PointerLayout* p = (PointerLayout*)zone_alloc(sizeof(PointerLayout));
  p->back = t;
  p->target = target ? target : base_types[BT_VOID];
  t->data = p;
  return share_shape(t);
}

HTYPE type_array(TypeOwner owner, HTYPE element, uint32_t size) {
  ArrayLayout want = {nullptr, element ? element : base_types[BT_VOID], size};
  if (HTYPE t = existing_shape(owner, TK_ARRAY, &want)) return t;
  HTYPE t = type_define(owner, nullptr, TK_ARRAY);
  ArrayLayout* a = (ArrayLayout*)zone_alloc(sizeof(ArrayLayout));
  a->back = t;
  a->element = element ? element : base_types[BT_VOID];
  a->size = size;
  t->data = a;
  return share_shape(t);
}

void type_set_owner(TypeOwner owner) { current_owner = owner; }
TypeOwner type_owner() { return current_owner; }

HTYPE type_base(int32_t slot) { return slot >= 0 && slot < BT_COUNT ? base_types[slot] : nullptr; }
HTYPE type_at(int32_t slot) { return tab_used(&types, slot) ? slot_type(slot) : nullptr; }
int32_t type_count() { return tab_count(&types); }

// ---- owners and unloading ------------------------------------------------------------------

namespace {

// Changes the owner a shared pointer or array is indexed under.
void reown(HTYPE t, TypeOwner owner, bool shared_after) {
  bool indexed = is_shape_kind(t->kind) && t->data;
  if (indexed) idx_remove(&shapes, t, t->index);
  t->owner = owner;
  if (indexed && shared_after) idx_insert(&shapes, t, t->index);
}

bool is_root(HTYPE t) {
  if (t->index < (uint32_t)BT_COUNT) return true;
  if ((t->owner && !(t->flags & TF_LOST)) || t->alsonum > 0) return true;
  // A free type that is not a derived shape (a struct defined outside a load) stays.
  return (t->flags & TF_FREE) && !is_shape_kind(t->kind);
}

// Calls `visit` for every type the layout of `t` refers to.
template <typename Visit>
void for_each_reference(HTYPE t, Visit visit) {
  if (!t->data) return;
  switch (t->kind) {
    case TK_ENUM:
      visit(((EnumLayout*)t->data)->base);
      break;
    case TK_POINTER:
      visit(((PointerLayout*)t->data)->target);
      break;
    case TK_ARRAY:
      visit(((ArrayLayout*)t->data)->element);
      break;
    case TK_FUNCTION:
      visit(((FunctionLayout*)t->data)->arg);
      visit(((FunctionLayout*)t->data)->ret);
      break;
    case TK_FRAME:
      visit(((FrameLayout*)t->data)->function);
      [[fallthrough]];
    case TK_STRUCT: {
      int32_t count;
      TypeMember* m = members_of(t, &count);
      for (int32_t i = 0; i < count; i++) visit(m[i].type);
      break;
    }
    default:
      break;
  }
}

}  // namespace

void type_add_owner(HTYPE t, TypeOwner owner) {
  if (!t || !owner || t->index < (uint32_t)BT_COUNT || t->owner == owner) return;
  for (int32_t i = 0; i < t->alsonum; i++)
    if (t->also[i] == owner) return;
  t->also = (TypeOwner*)zone_grow(t->also, sizeof(TypeOwner));
  t->also[t->alsonum++] = owner;
}

void type_drop_owner(TypeOwner owner) {
  // 1. The owner (or, without one, every owner) lets go. A type that keeps another holder
  //    moves to it; one left with none is marked lost.
  int32_t total = 0;
  for (int32_t slot = -1; tab_next(&types, &slot);) {
    total++;
    HTYPE t = slot_type(slot);
    if (t->index < (uint32_t)BT_COUNT) continue;
    if (!owner) {
      t->alsonum = 0;
    } else {
      for (int32_t i = t->alsonum - 1; i >= 0; i--)
        if (t->also[i] == owner) t->also[i] = t->also[--t->alsonum];
    }
    if (t->owner && (!owner || t->owner == owner)) {
      if (t->alsonum > 0)
        reown(t, t->also[--t->alsonum], true);
      else
        t->flags |= TF_LOST;
    }
    if (t->alsonum == 0 && t->also) {
      zone_free(t->also);
      t->also = nullptr;
    }
  }
  // 2. Mark everything reachable from the types that still have a holder.
  HTYPE* stack = (HTYPE*)zone_alloc(sizeof(HTYPE) * (size_t)(total + 1));
  int32_t depth = 0;
  auto push = [&](HTYPE r) {
    if (r && !(r->flags & TF_MARK)) {
      r->flags |= TF_MARK;
      stack[depth++] = r;
    }
  };
  for (int32_t slot = -1; tab_next(&types, &slot);)
    if (is_root(slot_type(slot))) push(slot_type(slot));
  while (depth > 0) {
    HTYPE t = stack[--depth];
    for_each_reference(t, push);
  }
  zone_free(stack);
  // 3. Free pointers and arrays (QK_GetType, casts of free types) live while what they point to
  //    lives; chains such as char** settle in as many passes as they are deep.
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t slot = -1; tab_next(&types, &slot);) {
      HTYPE t = slot_type(slot);
      if ((t->flags & (TF_MARK | TF_FREE)) != TF_FREE || !is_shape_kind(t->kind)) continue;
      bool alive = true;
      for_each_reference(t, [&](HTYPE r) { alive = alive && r && (r->flags & TF_MARK); });
      if (alive) {
        t->flags |= TF_MARK;
        changed = true;
      }
    }
  }
  // 4. Delete what nothing holds; what survives only through references becomes an orphan
  //    (no owner, no longer shared by shape, gone with its last referrer).
  for (int32_t slot = -1; tab_next(&types, &slot);) {
    HTYPE t = slot_type(slot);
    if (!(t->flags & TF_MARK)) {
      type_delete(slot);
      continue;
    }
    if (t->flags & TF_LOST) {
      reown(t, nullptr, false);
      t->flags |= TF_ORPHAN;
    }
    t->flags &= (uint8_t) ~(TF_MARK | TF_LOST);
  }
}

// ---- printable names -------------------------------------------------------------------

namespace {
// The characters only: the parts of a name join up, and the caller terminates the whole.
void put(BUFFER* out, const char* text) { buf_append(out, text, (uint32_t)strlen(text)); }

void append_named(BUFFER* out, const char* word, const char* name) {
  put(out, word);
  if (name) {
    buf_append_byte(out, ' ');
    put(out, name);
  }
}
}  // namespace

void type_text(HTYPE t, BUFFER* out) {
  if (!t) return;
  switch (t->kind) {
    case TK_BASE:
      put(out, t->name);
      break;
    case TK_ENUM:
      append_named(out, "enum", t->name);
      break;
    case TK_POINTER:
      if (t->data) type_text(((PointerLayout*)t->data)->target, out);
      put(out, "*");
      break;
    case TK_ARRAY:
      if (t->data) type_text(((ArrayLayout*)t->data)->element, out);
      put(out, "[]");
      break;
    case TK_STRUCT:
      append_named(out, "struct", t->name);
      break;
    case TK_FUNCTION:
      append_named(out, "@function", t->name);
      break;
    case TK_FRAME:
      append_named(out, "@frame", t->name);
      break;
    default:
      break;
  }
}

// ---- the plug-in queries -----------------------------------------------------------------

extern "C" {

HTYPE QK_CALL QK_DefinePointer(HTYPE target) { return type_pointer(current_owner, target); }

HTYPE QK_CALL QK_DefineArray(HTYPE element, uint32_t size) {
  return type_array(current_owner, element, size);
}

HTYPE QK_CALL QK_DefineEnum(const char* name, HTYPE base) {
  HTYPE t = type_define(current_owner, name, TK_ENUM);
  if (t->kind != TK_ENUM || t->data) return t;
  EnumLayout* e = (EnumLayout*)zone_alloc(sizeof(EnumLayout));
  e->back = t;
  e->base = base;
  t->data = e;
  return t;
}

HTYPE QK_CALL QK_DefineStruct(const char* name, uint32_t size) {
  HTYPE t = type_define(current_owner, name, TK_STRUCT);
  if (t->kind != TK_STRUCT || size == 0) return t;
  StructLayout* s = (StructLayout*)t->data;
  if (!s) {
    s = (StructLayout*)zone_alloc(sizeof(StructLayout));
    s->back = t;
    s->size = size;
    s->count = 0;
    s->members = nullptr;
    t->data = s;
  } else if (size > s->size) {
    s->size = size;
  }
  return t;
}

HTYPE QK_CALL QK_DefineFrame(const char* name, HTYPE function, uint32_t start, uint32_t end) {
  HTYPE t = type_define(current_owner, name, TK_FRAME);
  if (t->kind != TK_FRAME || t->data) return t;
  FrameLayout* f = (FrameLayout*)zone_alloc(sizeof(FrameLayout));
  f->back = t;
  f->function = function;
  f->size = 0;
  f->count = 0;
  f->members = nullptr;
  f->start = start;
  f->end = end;
  t->data = f;
  return t;
}

HTYPE QK_CALL QK_DefineFunction(HTYPE arg, HTYPE ret, int32_t call) {
  HTYPE dd = type_define(current_owner, nullptr, TK_FUNCTION);
  QK_ASSERT_AT("type", 285, !dd->data);
  FunctionLayout* f = (FunctionLayout*)zone_alloc(sizeof(FunctionLayout));
  f->back = dd;
  f->arg = arg;
  f->ret = ret;
  f->call = call;
  dd->data = f;
  return dd;
}

void QK_CALL QK_DefineMember(HTYPE type, const char* name, int32_t shift, HTYPE member) {
  if (!type || !type->data || (type->kind != TK_STRUCT && type->kind != TK_FRAME)) return;
  TypeMember** members;
  int32_t* count;
  if (type->kind == TK_STRUCT) {
    StructLayout* s = (StructLayout*)type->data;
    members = &s->members;
    count = &s->count;
  } else {
    FrameLayout* f = (FrameLayout*)type->data;
    members = &f->members;
    count = &f->count;
    int64_t end = (int64_t)shift + QK_GetTypeSize(member);
    if (end > (int64_t)f->size) f->size = (uint32_t)end;
  }
  *members = (TypeMember*)zone_grow(*members, sizeof(TypeMember));
  TypeMember& m = (*members)[(*count)++];
  m.name = zone_strdup(name);
  m.shift = shift;
  m.type = member;
}

const char* QK_CALL QK_EnumTypeMember(HTYPE type, int32_t index, int32_t* shift, HTYPE* member) {
  int32_t count;
  TypeMember* m = members_of(type, &count);
  if (index < 0 || index >= count) return nullptr;
  if (shift) *shift = m[index].shift;
  if (member) *member = m[index].type;
  return m[index].name;
}

int32_t QK_CALL QK_FindTypeMember(HTYPE type, const char* name, int32_t* shift, HTYPE* member) {
  if (!name) return 0;
  int32_t count;
  TypeMember* m = members_of(type, &count);
  for (int32_t i = count - 1; i >= 0; i--) {
    if (m[i].name && strcmp(m[i].name, name) == 0) {
      if (shift) *shift = m[i].shift;
      if (member) *member = m[i].type;
      return 1;
    }
  }
  return 0;
}

HTYPE QK_CALL QK_FindType(const char* name) {
  uint32_t slot;
  if (!dict_find(&names, name, &slot, nullptr)) return nullptr;
  return slot_type((int32_t)slot);
}

HTYPE QK_CALL QK_DerefType(HTYPE type) {
  if (!type || !type->data) return nullptr;
  switch (type->kind) {
    case TK_ENUM:
      return ((EnumLayout*)type->data)->base;
    case TK_POINTER:
      return ((PointerLayout*)type->data)->target;
    case TK_ARRAY:
      return ((ArrayLayout*)type->data)->element;
    default:
      return nullptr;
  }
}

int32_t QK_CALL QK_GetTypeSize(HTYPE type) {
  if (!type) return 1;  // a missing type is treated as a byte
  switch (type->kind) {
    case TK_BASE:
      return type->index < (uint32_t)BT_COUNT ? kBase[type->index].size : 0;
    case TK_ENUM:
      return QK_GetTypeSize(type->data ? ((EnumLayout*)type->data)->base : nullptr);
    case TK_POINTER:
    case TK_FUNCTION:
      return 4;
    case TK_ARRAY:
      return (int32_t)((ArrayLayout*)type->data)->size;
    case TK_STRUCT:
      return type->data ? (int32_t)((StructLayout*)type->data)->size : 0;
    case TK_FRAME:
      return (int32_t)((FrameLayout*)type->data)->size;
    default:
      return 0;
  }
}

int32_t QK_CALL QK_GetTypeServer(HTYPE type) {
  if (!type) return -1;
  switch (type->kind) {
    case TK_BASE:
      return TAG_BASE;
    case TK_ENUM:
      return TAG_ENUM;
    case TK_POINTER:
      return TAG_POINTER;
    case TK_ARRAY:
      return TAG_ARRAY;
    case TK_STRUCT:
      return TAG_STRUCT;
    case TK_FUNCTION:
      return TAG_FUNCTION;
    case TK_FRAME:
      return TAG_FRAME;
    default:
      return 0;
  }
}

int32_t QK_CALL QK_GetTypeName(HTYPE type, char* out) {
  if (!type) return 0;
  str_copy(out, TYPE_NAME_MAX, type->name);
  return 1;
}

}  // extern "C"

// ---- type texts ------------------------------------------------------------------------

// Read by the expression language's own tokenizer, so a type text means what it means in a
// cast.
extern "C" HTYPE QK_CALL QK_GetType(const char* type_text) { return expr_type_spec(type_text); }
