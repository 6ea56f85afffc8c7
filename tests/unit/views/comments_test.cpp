// The comment list: add, set and delete at an address, its text, neighbours, resolution again
// when the expression's address changes, and the notification of every change.
#include "views/comments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/notify.h"
#include "core/zone.h"
#include "tests/unit/views/raised.h"
#include "views/viewfake.h"

namespace {

// Each test runs the comment list against a fake program whose table starts with two symbols, so a
// test decides what an expression resolves to by editing program.names. SetUp brings up
// notifications, then the fake, then the list, and TearDown undoes them in reverse, so the list
// starts and stops while both are still there.
struct Comments : testing::Test {
  FakeProgram program;
  void SetUp() override {
    notify_init();
    program.names = {{"main", 0x401000}, {"<app.exe>data", 0x402000}};
    FakeInstall(&program);
    InitComments();
  }
  void TearDown() override {
    ShutdownComments();
    FakeUninstall();
    notify_done();
  }
};

TEST_F(Comments, SetAtAnAddressReplacesAndAnEmptyTextDeletes) {
  char text[8];
  SetCommentAt(0x401000, "entry of the program");
  ASSERT_EQ(CommentCount(), 1);
  EXPECT_STREQ(NextComment(nullptr)->expression, "main") << "the address's symbolic text";
  EXPECT_TRUE(CommentTextAt(0x401000, 1, text, sizeof text));
  // The 8-byte buffer holds seven characters and the terminator.
  EXPECT_STREQ(text, "entry o") << "cut to the buffer";
  EXPECT_FALSE(CommentTextAt(0x401000, 0, text, sizeof text)) << "length 0 asks nothing";
  EXPECT_FALSE(CommentTextAt(0x401001, 1, text, sizeof text));
  SetCommentAt(0x401000, "again");
  EXPECT_EQ(CommentCount(), 1);
  SetCommentAt(0x403000, "no symbol");
  // No symbol sits at 0x403000, so the expression becomes the address in hex.
  EXPECT_NE(FindComment("0x403000"), nullptr);
  SetCommentAt(0x401000, "");
  EXPECT_EQ(CommentCount(), 1);
  EXPECT_EQ(FindComment("main"), nullptr);
}

TEST_F(Comments, NeighboursAndSlotOrder) {
  AddComment("0x500", "a");
  AddComment("0x100", "b");
  AddComment("unresolved", "c");
  AddComment("0x300", "d");
  // Neighbours are strictly above or below the given address, and 0 means there is none. The
  // comment on "unresolved" has no address, so it never turns up as one.
  EXPECT_EQ(NextCommentAddress(0), 0x100u);
  EXPECT_EQ(NextCommentAddress(0x100), 0x300u);
  EXPECT_EQ(NextCommentAddress(0x500), 0u);
  EXPECT_EQ(PreviousCommentAddress(0x300), 0x100u);
  EXPECT_EQ(PreviousCommentAddress(0x100), 0u);
  std::string texts;
  int32_t last = -1;
  for (CommentRecord* c = NextComment(nullptr); c; c = NextComment(c)) {
    EXPECT_GT((int32_t)c->slot, last) << "slot order";
    last = (int32_t)c->slot;
    texts += c->text;
  }
  // Slot order need not be the order of adding, so the texts are sorted before comparing.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, "abcd");
}

TEST_F(Comments, ResolvedAgainWhenTheExpressionMoves) {
  CommentRecord* c = AddComment("later", "in a DLL loaded later");
  EXPECT_EQ(c->address, 0u);
  // Raised() reports what came since its previous call, so this check also clears the way for the
  // next one.
  EXPECT_EQ(Raised(), std::set<int>{NTF_Comments});
  ResolveComments();
  EXPECT_EQ(Raised(), std::set<int>{}) << "nothing changed";
  // Once the name exists, the address goes from 0 to 0x10001000, and that change raises the
  // notification.
  program.names.push_back({"later", 0x10001000});
  ResolveComments();
  EXPECT_EQ(Raised(), std::set<int>{NTF_Comments});
  EXPECT_EQ(c->address, 0x10001000u);
  char text[64];
  EXPECT_TRUE(CommentTextAt(0x10001000, 1, text, sizeof text));
}

}  // namespace
