// The comment list: texts the user attaches to addresses, each kept as an address expression and
// resolved again whenever modules change (ResolveComments at every EVN_Update), in a record
// table with an index from resolved address to slot. The code and data panels show and set them,
// the map draws them, the anchors of the code panel stop at them; the workspace file saves them.
// Every change raises NTF_Comments.
#pragma once
#include <cstdint>

struct CommentRecord {
  uint32_t slot;     // slot in the comment table
  char* text;        // the comment (owned)
  char* expression;  // the address expression it is attached to (owned)
  uint32_t address;  // the resolved address, 0 while the expression does not resolve
};

void InitComments();
void ShutdownComments();  // deletes them all first

// Resolves the expression (0 when it does not); the new record.
CommentRecord* AddComment(const char* expression, const char* text);
void DeleteComment(CommentRecord* record);
void DeleteAllComments();
// Deletes the comment at exactly the address, then, for a non-empty text, adds one with the
// address's symbolic text as its expression.
void SetCommentAt(uint32_t address, const char* text);
// The comment at exactly the address: its text (at most size - 1 characters and a NUL) and
// true; false when there is none or length is 0.
bool CommentTextAt(uint32_t address, uint32_t length, char* buffer, uint32_t size);
CommentRecord* FindComment(const char* expression);
// Slot order; none starts, none ends.
CommentRecord* NextComment(const CommentRecord* previous);
int32_t CommentCount();
// The lowest comment address above / the highest below the address; 0 when none.
uint32_t NextCommentAddress(uint32_t address);
uint32_t PreviousCommentAddress(uint32_t address);
void ResolveComments();
