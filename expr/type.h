// The type catalogue: 13 built-in base types and the enums, pointers, arrays, structs, functions
// and frames that plug-ins describe while they load a module's debug information.
//
// A type is addressed by its handle (HTYPE), the address of its record, valid until the type is
// deleted. Named types are shared by name (the first definition wins); anonymous pointer and
// array types of equal shape are shared through the shape index.
//
// Unloading: a type may be held by several owners (every module that defined its name) and is
// also held by every surviving type that refers to it (a member's type, a pointer's target, ...).
// type_drop_owner deletes only types that nothing holds any more, so no surviving type or
// owner is left with a dangling handle. A type kept only because others refer to it is an
// orphan: it has no owner and goes when its last referrer goes.
#pragma once
#include <cstdint>

#include "core/tab.h"

struct ModuleRecord;  // a loaded image of the debugged program (the module list)
using TypeOwner = ModuleRecord*;

// Kinds, stored in type records and compared.
enum TypeKind : int32_t {
  TK_BASE = 1,
  TK_ENUM = 2,
  TK_POINTER = 3,
  TK_ARRAY = 4,
  TK_STRUCT = 5,
  TK_FUNCTION = 6,
  TK_FRAME = 7,
};

// Slots of the base types, created at start-up with owner none.
enum BaseType : int32_t {
  BT_VOID,
  BT_CHAR,
  BT_SHORT,
  BT_LONG,
  BT_QUAD,
  BT_BYTE,
  BT_WORD,
  BT_DWORD,
  BT_QWORD,
  BT_FLOAT,
  BT_DOUBLE,
  BT_REAL,
  BT_VARIANT,
  BT_COUNT,
};

// Kind tags of QK_GetTypeServer: the bytes, read from the most significant end, spell the tag.
enum TypeTag : int32_t {
  TAG_BASE = 0x62617365,  // 'base'
  TAG_ENUM = 0x656E756D,  // 'enum'
  TAG_POINTER = 0x2A,     // '*'
  TAG_ARRAY = 0x5B5D,     // '[]'
  TAG_STRUCT = 0x7B7D,    // '{}'
  TAG_FUNCTION = 0x2829,  // '()'
  TAG_FRAME = 0x6270,     // 'bp'
};

constexpr int32_t TYPE_NAME_MAX = 260;  // buffer of QK_GetTypeName: 259 bytes and the NUL

struct TypeRecord;
typedef TypeRecord* HTYPE;

// One member of a struct or frame, in definition order.
struct TypeMember {
  char* name;     // a private zone copy
  int32_t shift;  // bytes from the start of the struct, or from the frame base
  HTYPE type;     // member type, or none
};
static_assert(sizeof(void*) != 4 || sizeof(TypeMember) == 12, "three words on Win32");

// Layout records, one per kind; each begins with a reference back to its type.
struct EnumLayout {
  HTYPE back;
  HTYPE base;  // underlying type, or none (counts as one byte)
};
struct PointerLayout {
  HTYPE back;
  HTYPE target;  // void when none was given
};
struct ArrayLayout {
  HTYPE back;
  HTYPE element;  // void when none was given
  uint32_t size;  // bytes
};
struct StructLayout {
  HTYPE back;
  uint32_t size;  // bytes
  int32_t count;  // members
  TypeMember* members;
};
struct FunctionLayout {
  HTYPE back;
  HTYPE arg;
  HTYPE ret;
  int32_t call;  // calling convention: kept for plug-ins, not read here
};
struct FrameLayout {
  HTYPE back;
  HTYPE function;
  uint32_t size;  // grows with the members
  int32_t count;  // members
  TypeMember* members;
  uint32_t start;  // code range of the function
  uint32_t end;
};

struct TypeRecord {
  const char* name;  // pooled text, or none for anonymous types
  uint32_t index;    // slot in the type table
  TypeOwner owner;   // the module that defined it first; none for built-in and free types
  int32_t kind;      // TypeKind
  void* data;        // the kind's layout, or none (base types, structs declared without size)
  // Unload bookkeeping.
  TypeOwner* also;  // further owners that defined the same name (a zone block), or none
  int32_t alsonum;  // entries in `also`
  uint8_t flags;    // TF_* below
};

enum TypeFlags : uint8_t {
  TF_ORPHAN = 1,  // lost every owner but still referred to: lives only while referred to
  TF_MARK = 2,    // reachable, during type_drop_owner
};

// ---- internal operations ----------------------------------------------------------------

void type_init();
void type_done();
// With an owner: that owner lets go of its types. Without one (program unload): every owner
// lets go. Types nothing holds any more are deleted; built-in types and types made without an
// owner that still have everything they refer to survive.
void type_drop_owner(TypeOwner owner);
// The common constructor: a named type already in the dictionary is returned unchanged (the
// owner, if new to it, becomes one of its holders); otherwise a new record without layout.
HTYPE type_define(TypeOwner owner, const char* name, int32_t kind);
void type_delete(int32_t slot);
// Appends the printable name ("char*[]", "struct point", "@function", ...): its characters,
// without a terminating NUL.
void type_text(HTYPE type, BUFFER* out);
// Makes `owner` one more holder of the type, for records of another module that keep the
// handle (a symbol entry of that type).
void type_add_owner(HTYPE type, TypeOwner owner);

// Pointer and array types of a given owner, shared by shape.
HTYPE type_pointer(TypeOwner owner, HTYPE target);
HTYPE type_array(TypeOwner owner, HTYPE element, uint32_t size);

// The module whose debug information is being loaded (none outside a hand-off): owner of the
// types the QK_Define* functions make.
void type_set_owner(TypeOwner owner);
TypeOwner type_owner();

HTYPE type_base(int32_t slot);
// The type in a slot, or none.
HTYPE type_at(int32_t slot);
int32_t type_count();

// ---- plug-in queries (C interface) ------------------------------------------------------

#include "core/qkcall.h"

extern "C" {
HTYPE QK_CALL QK_DefinePointer(HTYPE target);
HTYPE QK_CALL QK_DefineArray(HTYPE element, uint32_t size);
HTYPE QK_CALL QK_DefineEnum(const char* name, HTYPE base);
HTYPE QK_CALL QK_DefineStruct(const char* name, uint32_t size);
HTYPE QK_CALL QK_DefineFrame(const char* name, HTYPE function, uint32_t start, uint32_t end);
HTYPE QK_CALL QK_DefineFunction(HTYPE arg, HTYPE ret, int32_t call);
void QK_CALL QK_DefineMember(HTYPE type, const char* name, int32_t shift, HTYPE member);
const char* QK_CALL QK_EnumTypeMember(HTYPE type, int32_t index, int32_t* shift, HTYPE* member);
int32_t QK_CALL QK_FindTypeMember(HTYPE type, const char* name, int32_t* shift, HTYPE* member);
HTYPE QK_CALL QK_FindType(const char* name);
HTYPE QK_CALL QK_DerefType(HTYPE type);
int32_t QK_CALL QK_GetTypeSize(HTYPE type);
int32_t QK_CALL QK_GetTypeServer(HTYPE type);
// `out` must hold TYPE_NAME_MAX bytes: at most 259 are copied, then the NUL.
int32_t QK_CALL QK_GetTypeName(HTYPE type, char* out);
HTYPE QK_CALL QK_GetType(const char* type_text);
}
