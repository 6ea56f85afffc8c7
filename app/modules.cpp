// Placeholders for modules still to be built: each only confirms its place in the order.
#include "app/modules.h"

#include "core/log.h"

void CommentsInit() { log_caller("OK\n"); }
void CommentsDone() { log_caller("OK\n"); }
void FontCacheInit() { log_caller("OK\n"); }
void FontCacheDone() { log_caller("OK\n"); }
