/*
 * Checks the type catalogue from its fixed base types up to the reader of type specifications. The
 * tests build types with the define calls, then look at them through the lookup, size, tag, text
 * and member calls. Identity matters as much as content: many checks compare handles, because
 * asking again for a known name or shape must hand back the same record. The fixture starts each
 * test with a fresh catalogue, so type counts can be given relative to BT_COUNT. The current owner
 * is shared state: it decides which pointer and array records a request may reuse, and the fixture
 * clears it afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support.h"

namespace {

using Types = TypeTest;

// The slot number indexes the rows directly, so the table needs one row per base type in slot
// order. A new base type needs its row here too, or the loop runs past the table.
TEST_F(Types, BaseTypesSitInTheirSlotsWithTheirSizes) {
  struct Row {
    const char* name;
    int32_t size;
  } rows[] = {{"void", 0},   {"char", 1}, {"short", 2},     {"long", 4},  {"quad", 8},
              {"byte", 1},   {"word", 2}, {"dword", 4},     {"qword", 8}, {"float", 4},
              {"double", 8}, {"real", 8}, {"tp_variant", 0}};
  for (int32_t slot = 0; slot < BT_COUNT; slot++) {
    HTYPE t = QK_FindType(rows[slot].name);
    ASSERT_NE(t, nullptr) << rows[slot].name;
    EXPECT_EQ(t, type_base(slot));
    EXPECT_EQ(t, type_at(slot));
    EXPECT_EQ(t->index, (uint32_t)slot);
    EXPECT_EQ(t->owner, nullptr);
    EXPECT_EQ(QK_GetTypeSize(t), rows[slot].size) << rows[slot].name;
    EXPECT_EQ(text_of(t), rows[slot].name);
  }
  // A fresh catalogue holds the base types and nothing else; later tests count their own additions
  // on top of this.
  EXPECT_EQ(type_count(), BT_COUNT);
  EXPECT_EQ(QK_FindType("DWORD"), nullptr);  // names are case-sensitive
  EXPECT_EQ(QK_FindType(""), nullptr);
  EXPECT_EQ(QK_FindType(nullptr), nullptr);
}

// One row per kind and shape: printable text, size and kind tag.
TEST_F(Types, TextSizeAndTagOfEveryKind) {
  type_set_owner(module_id(1));
  HTYPE word = QK_FindType("word");
  HTYPE charp = QK_DefinePointer(QK_FindType("char"));
  // Braced initialisers run from top to bottom, so the last row can look up "point" because the
  // struct row above has already defined it; keep that order. The second argument of an array is
  // its whole size in bytes, not a number of elements: 12 for an array of 4-byte pointers gives
  // 12, not 48. An enum takes the size of its base type, and 1 without one.
  struct Row {
    const char* what;
    HTYPE type;
    const char* text;
    int32_t size;
    int32_t tag;
  } rows[] = {
      {"none", nullptr, "", 1, -1},
      {"base", QK_FindType("real"), "real", 8, 0x62617365},
      {"pointer to pointer", QK_DefinePointer(charp), "char**", 4, 0x2A},
      {"pointer to none", QK_DefinePointer(nullptr), "void*", 4, 0x2A},
      {"array of pointers", QK_DefineArray(QK_DefinePointer(word), 12), "word*[]", 12, 0x5B5D},
      {"array of arrays", QK_DefineArray(QK_DefineArray(word, 4), 8), "word[][]", 8, 0x5B5D},
      {"named enum", QK_DefineEnum("color", QK_FindType("dword")), "enum color", 4, 0x656E756D},
      {"enum without base", QK_DefineEnum(nullptr, nullptr), "enum", 1, 0x656E756D},
      {"enum of short", QK_DefineEnum("small", QK_FindType("short")), "enum small", 2, 0x656E756D},
      {"struct", QK_DefineStruct("point", 8), "struct point", 8, 0x7B7D},
      {"struct declared only", QK_DefineStruct("opaque", 0), "struct opaque", 0, 0x7B7D},
      {"anonymous struct", QK_DefineStruct(nullptr, 16), "struct", 16, 0x7B7D},
      {"function", QK_DefineFunction(charp, word, 3), "@function", 4, 0x2829},
      {"frame", QK_DefineFrame("main", nullptr, 0x401000, 0x401080), "@frame main", 0, 0x6270},
      {"pointer to struct", QK_DefinePointer(QK_FindType("point")), "struct point*", 4, 0x2A},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(text_of(r.type), r.text);
    EXPECT_EQ(QK_GetTypeSize(r.type), r.size);
    EXPECT_EQ(QK_GetTypeServer(r.type), r.tag);
  }
  // A record of a kind outside 1-7 (never made by the catalogue) is sized 0, tagged 0, unnamed.
  TypeRecord odd{};
  odd.kind = 9;
  EXPECT_EQ(QK_GetTypeSize(&odd), 0);
  EXPECT_EQ(QK_GetTypeServer(&odd), 0);
  EXPECT_EQ(text_of(&odd), "");
}

// Each call removes one level: the array gives the pointer, the pointer the enum, the enum its
// base type, and the base type nothing.
TEST_F(Types, DerefFollowsEnumsPointersAndArraysOnly) {
  HTYPE dword = QK_FindType("dword");
  HTYPE e = QK_DefineEnum("flags", dword);
  HTYPE p = QK_DefinePointer(e);
  HTYPE a = QK_DefineArray(p, 40);
  EXPECT_EQ(QK_DerefType(a), p);
  EXPECT_EQ(QK_DerefType(p), e);
  EXPECT_EQ(QK_DerefType(e), dword);
  EXPECT_EQ(QK_DerefType(dword), nullptr);
  EXPECT_EQ(QK_DerefType(QK_DefineStruct("s", 4)), nullptr);
  EXPECT_EQ(QK_DerefType(QK_DefineFunction(nullptr, nullptr, 0)), nullptr);
  EXPECT_EQ(QK_DerefType(nullptr), nullptr);
  // A pointer defined without a target points to void, so it still has something to dereference
  // to. An enum without a base gets no such replacement and yields none.
  EXPECT_EQ(QK_DerefType(QK_DefinePointer(nullptr)), type_base(BT_VOID));
  EXPECT_EQ(QK_DerefType(QK_DefineEnum(nullptr, nullptr)), nullptr);
}

// All kinds share one set of names. A define call for a taken name returns the existing record,
// whatever its kind, so the handle that comes back need not be of the kind asked for.
TEST_F(Types, NamedTypesAreSharedByNameAndTheFirstDefinitionWins) {
  HTYPE s = QK_DefineStruct("rect", 0);
  EXPECT_EQ(s->data, nullptr);
  // Size 0 only declares the struct and leaves it without layout. The first size other than 0
  // completes that same record, so handles taken earlier stay valid; the later 4 and 0 leave the
  // size at 8.
  EXPECT_EQ(QK_DefineStruct("rect", 8), s);
  EXPECT_EQ(QK_DefineStruct("rect", 4), s);
  EXPECT_EQ(QK_DefineStruct("rect", 0), s);
  EXPECT_EQ(QK_GetTypeSize(s), 8);
  EXPECT_EQ(QK_DefineEnum("rect", QK_FindType("dword")), s);  // another kind: unchanged
  EXPECT_EQ(QK_DefineFrame("rect", nullptr, 0, 0), s);
  EXPECT_EQ(QK_GetTypeServer(s), 0x7B7D);
  // Base types take part in the same rule: "dword" stays a 4-byte base type.
  EXPECT_EQ(QK_DefineStruct("dword", 16), QK_FindType("dword"));
  EXPECT_EQ(QK_GetTypeSize(QK_FindType("dword")), 4);

  HTYPE e = QK_DefineEnum("mode", QK_FindType("byte"));
  EXPECT_EQ(QK_DefineEnum("mode", QK_FindType("qword")), e);
  EXPECT_EQ(QK_GetTypeSize(e), 1);
  HTYPE f = QK_DefineFrame("wmain", nullptr, 0x1000, 0x1100);
  // The address range of the second request is dropped along with the rest of it.
  EXPECT_EQ(QK_DefineFrame("wmain", nullptr, 0x2000, 0x2100), f);
  EXPECT_EQ(((FrameLayout*)f->data)->start, 0x1000u);
  // Three records were added, "rect", "mode" and "wmain"; the repeated requests added none. The
  // count is taken before the functions below, which would raise it.
  EXPECT_EQ(type_count(), BT_COUNT + 3);

  // Functions are never shared.
  HTYPE g1 = QK_DefineFunction(nullptr, nullptr, 1);
  HTYPE g2 = QK_DefineFunction(nullptr, nullptr, 1);
  EXPECT_NE(g1, g2);
}

// A pointer is shared when owner and target agree, an array when owner, element type and byte size
// all agree.
TEST_F(Types, PointerAndArrayShapesAreSharedPerOwner) {
  HTYPE ch = QK_FindType("char");
  type_set_owner(module_id(1));
  HTYPE p1 = QK_DefinePointer(ch);
  int32_t count = type_count();
  EXPECT_EQ(QK_DefinePointer(ch), p1);
  EXPECT_EQ(type_count(), count);  // the second request adds nothing
  EXPECT_EQ(QK_DefinePointer(nullptr), QK_DefinePointer(type_base(BT_VOID)));
  HTYPE a1 = QK_DefineArray(ch, 10);
  EXPECT_EQ(QK_DefineArray(ch, 10), a1);
  EXPECT_NE(QK_DefineArray(ch, 11), a1);
  EXPECT_NE(QK_DefineArray(QK_FindType("byte"), 10), a1);
  EXPECT_NE((HTYPE)QK_DefinePointer(QK_FindType("byte")), p1);

  // The same shape under another owner is a separate record, although the target is the same base
  // type.
  type_set_owner(module_id(2));
  HTYPE p2 = QK_DefinePointer(ch);
  EXPECT_NE(p2, p1);
  EXPECT_EQ(p2->owner, module_id(2));
  EXPECT_EQ(QK_DefinePointer(ch), p2);
  type_set_owner(nullptr);
  // With the owner cleared, the specification reader makes a third "char*" next to those of the
  // two modules, and the define call below then finds that one.
  HTYPE free_p = QK_GetType("char*");
  EXPECT_NE(free_p, p1);
  EXPECT_NE(free_p, p2);
  EXPECT_EQ(free_p->owner, nullptr);
  EXPECT_EQ(QK_DefinePointer(ch), free_p);  // outside a load the owner is none too
}

// Members stay in definition order whatever their offsets; lookups run from the last defined.
TEST_F(Types, StructMembersKeepDefinitionOrder) {
  HTYPE dword = QK_FindType("dword"), word = QK_FindType("word");
  HTYPE s = QK_DefineStruct("msg", 12);
  QK_DefineMember(s, "time", 8, dword);
  QK_DefineMember(s, "hwnd", 0, dword);
  QK_DefineMember(s, "x", 4, word);
  // A repeated member name is kept as a member of its own, not merged with or replacing the first.
  QK_DefineMember(s, "x", 6, word);
  struct Want {
    const char* name;
    int32_t shift;
    HTYPE type;
  } want[] = {{"time", 8, dword}, {"hwnd", 0, dword}, {"x", 4, word}, {"x", 6, word}};
  for (int32_t i = 0; i < 4; i++) {
    // Neither starting value occurs in the wanted rows, so an output that was left unwritten would
    // fail the comparison.
    int32_t shift = -1;
    HTYPE type = nullptr;
    const char* name = QK_EnumTypeMember(s, i, &shift, &type);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, want[i].name);
    EXPECT_EQ(shift, want[i].shift);
    EXPECT_EQ(type, want[i].type);
  }
  // Four members make 0 to 3 the valid indexes. Both ends outside that range return none, which
  // lets a caller enumerate until the name is null.
  EXPECT_EQ(QK_EnumTypeMember(s, 4, nullptr, nullptr), nullptr);
  EXPECT_EQ(QK_EnumTypeMember(s, -1, nullptr, nullptr), nullptr);
  EXPECT_STREQ(QK_EnumTypeMember(s, 0, nullptr, nullptr), "time");
  int32_t shift = 0;
  HTYPE type = nullptr;
  EXPECT_TRUE(QK_FindTypeMember(s, "x", &shift, &type));
  EXPECT_EQ(shift, 6);  // the later of two equal names
  EXPECT_TRUE(QK_FindTypeMember(s, "hwnd", nullptr, nullptr));
  EXPECT_FALSE(QK_FindTypeMember(s, "X", &shift, &type));
  EXPECT_FALSE(QK_FindTypeMember(s, nullptr, &shift, &type));
  EXPECT_FALSE(QK_FindTypeMember(nullptr, "x", &shift, &type));
  EXPECT_EQ(QK_GetTypeSize(s), 12);  // members do not resize a struct
}

// A member definition that has nowhere to go is dropped silently; since the call returns nothing
// here, the tests look for the member afterwards.
TEST_F(Types, MembersNeedAStructWithLayoutOrAFrame) {
  HTYPE declared = QK_DefineStruct("later", 0);
  QK_DefineMember(declared, "a", 0, nullptr);
  EXPECT_EQ(QK_EnumTypeMember(declared, 0, nullptr, nullptr), nullptr);
  HTYPE e = QK_DefineEnum("e", nullptr);
  QK_DefineMember(e, "a", 0, nullptr);
  EXPECT_FALSE(QK_FindTypeMember(e, "a", nullptr, nullptr));
  QK_DefineMember(nullptr, "a", 0, nullptr);
  QK_DefineMember(QK_FindType("dword"), "a", 0, nullptr);
  EXPECT_EQ(QK_EnumTypeMember(QK_FindType("dword"), 0, nullptr, nullptr), nullptr);
}

// The size is the largest shift plus member size so far and does not fall below 0. "deep" ends at
// -64 + 8 = -56 and leaves 0, "arg1" ends at 12 + 4 = 16, "arg0" at 8 + 4 = 12 changes nothing,
// and "tail" ends at 16 + 1 = 17.
TEST_F(Types, FrameSizeIsTheFurthestMemberEnd) {
  HTYPE fn = QK_DefineFunction(nullptr, QK_FindType("long"), 0);
  HTYPE f = QK_DefineFrame("WinMain", fn, 0x401000, 0x401200);
  struct Step {
    const char* name;
    int32_t shift;
    const char* type;
    int32_t size_after;
  } steps[] = {
      {"local", -8, "double", 0},  // ends at the frame base
      {"deep", -64, "qword", 0},  {"arg1", 12, "long", 16}, {"arg0", 8, "long", 16},
      {"tail", 16, nullptr, 17},  // a member without type counts one byte
  };
  for (const Step& s : steps) {
    // Checking after every step shows that the size only grows, even when a lower argument is
    // defined after a higher one.
    QK_DefineMember(f, s.name, s.shift, s.type ? QK_FindType(s.type) : nullptr);
    EXPECT_EQ(QK_GetTypeSize(f), s.size_after) << s.name;
  }
  int32_t shift;
  EXPECT_TRUE(QK_FindTypeMember(f, "local", &shift, nullptr));
  EXPECT_EQ(shift, -8);
  EXPECT_EQ(((FrameLayout*)f->data)->function, fn);
}

TEST_F(Types, GetTypeNameCopiesAtMost259BytesAndTerminates) {
  std::string long_name(400, 'n');
  long_name[259] = 'X';  // the first byte that must not be copied
  HTYPE s = QK_DefineStruct(long_name.c_str(), 4);
  // The 8 spare bytes with a known filler make a write past the name buffer visible.
  char out[TYPE_NAME_MAX + 8];
  memset(out, '#', sizeof out);
  EXPECT_TRUE(QK_GetTypeName(s, out));
  EXPECT_EQ(std::string(out), long_name.substr(0, 259));
  EXPECT_EQ(out[TYPE_NAME_MAX], '#');  // nothing past the 260-byte buffer

  EXPECT_TRUE(QK_GetTypeName(QK_FindType("tp_variant"), out));
  EXPECT_STREQ(out, "tp_variant");
  // A type without a name still succeeds and gives an empty string: the result tells whether there
  // was a type, not whether it has a name.
  EXPECT_TRUE(QK_GetTypeName(QK_DefinePointer(nullptr), out));
  EXPECT_STREQ(out, "");
  strcpy(out, "kept");
  // Without a type the buffer is left as it was, so it must not be read after a failure.
  EXPECT_FALSE(QK_GetTypeName(nullptr, out));
  EXPECT_STREQ(out, "kept");
}

// A specification is a type name followed by any number of "*" and "[]" suffixes, with blanks
// allowed between the parts.
TEST_F(Types, TypeSpecifications) {
  HTYPE dword = QK_FindType("dword");
  HTYPE ch = QK_FindType("char");
  QK_DefineStruct("std::string", 24);
  QK_DefineStruct("@ILT$x", 4);
  std::string long_name(300, 'q');
  // This name equals the first 255 bytes of the 300-byte one, so a reader that cut long names
  // would find this struct by mistake.
  QK_DefineStruct(long_name.substr(0, 255).c_str(), 4);
  // What follows the last suffix is ignored only if it reads as a token: "==" passes, while a lone
  // "=" or an unclosed string refuses the whole specification.
  struct Row {
    const char* input;
    const char* text;  // none: no type
  } rows[] = {
      {"dword", "dword"},
      {"dword**", "dword**"},
      {"char*[]", "char*[]"},
      {"  word \t* [ ] *", "word*[]*"},
      {"char[][]", "char[][]"},
      {"dword* 12", "dword*"},  // text after the last suffix is ignored
      {"dword*+", "dword*"},
      {"dword*==", "dword*"},
      {"dword* \"text\"", "dword*"},
      {"dword* name", "dword*"},
      {"std::string*", "struct std::string*"},
      {"@ILT$x", "struct @ILT$x"},
      {nullptr, nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {"nosuch*", nullptr},
      {"Dword", nullptr},
      {"*dword", nullptr},
      {"12", nullptr},
      {"<kernel32>dword", nullptr},
      {"dword[", nullptr},  // "]" must follow at once
      {"dword[*]", nullptr},
      {"dword[3]", nullptr},
      {"dword* `", nullptr},  // an unknown token
      {"dword* =", nullptr},
      {"dword* \"open\\", nullptr},  // a backslash ending the text
      {"std:string", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input ? r.input : "(none)");
    HTYPE t = QK_GetType(r.input);
    if (!r.text) {
      EXPECT_EQ(t, nullptr);
      continue;
    }
    ASSERT_NE(t, nullptr);
    // The text carries the kind word in front, so "std::string*" comes back as "struct
    // std::string*".
    EXPECT_EQ(text_of(t), r.text);
  }
  // Types made here have no owner and are shared like any shape.
  HTYPE pp = QK_GetType("dword**");
  EXPECT_EQ(pp->owner, nullptr);
  EXPECT_EQ(QK_DerefType(QK_DerefType(pp)), dword);
  EXPECT_EQ(QK_GetType("dword * *"), pp);
  // The brackets take no length, so an array made from a specification has size 0.
  EXPECT_EQ(QK_GetTypeSize(QK_GetType("char[]")), 0);
  EXPECT_EQ(QK_DerefType(QK_GetType("char[]")), ch);
  // A name longer than a token may be is refused, never cut to the name of another type.
  EXPECT_EQ(QK_GetType(long_name.c_str()), nullptr);
  EXPECT_EQ(text_of(QK_GetType(long_name.substr(0, 255).c_str())),
            "struct " + long_name.substr(0, 255));
}

}  // namespace
