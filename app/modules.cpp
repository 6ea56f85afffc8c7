// Start and stop routines of the modules still to be built (each only confirms its place in the
// order) and of the renderer's image cache.
#include "app/modules.h"

#include "core/log.h"
#include "ui/rendgdi.h"

void CommentsInit() { log_caller("OK\n"); }
void CommentsDone() { log_caller("OK\n"); }
void FontCacheInit() {
  Rend_GdiInit();
  Rend_CacheInit();
  log_caller("OK\n");
}
void FontCacheDone() {
  Rend_CacheDone();
  log_caller("OK\n");
}
