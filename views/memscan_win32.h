// The memory scan's window side: the "Memory scan" progress window (dialog 1280: the memory
// picture with its blinking "SEARCHING" sign, the progress bar over the region) and the message
// pump that runs inside each refill. Installed into views/memscan by MemScanWin_Install.
#pragma once

void MemScanWin_Install();
void MemScanWin_Uninstall();
