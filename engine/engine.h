// Start and stop of the debug engine as a whole: its modules in their order, bottom up, and back
// down again. The shell's order puts it after settings.
#pragma once

void EngineInit();
void EngineDone();
