// Binds the views to the debug engine, the module list, the symbols and the dialogs: the view
// target the panels' models read the program through, the anchors of the code panel's
// alignment, the renderer's image loader, and the view positions and comment list as modules.
#pragma once

void ViewHostInit();
void ViewHostDone();
