// Binds the workspace file to the debugger's own lists: the comment list, the breakpoints and
// guards of the engine, and the watch list.
#pragma once

void BindWorkspaceLists();
void UnbindWorkspaceLists();
