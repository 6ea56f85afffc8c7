// Start and stop routines of the modules that are not built yet. Each logs its "OK" line so the
// start-up and shutdown order shows in the log; none does anything else.
#pragma once

void CommentsInit();
void CommentsDone();
void FontCacheInit();
void FontCacheDone();
