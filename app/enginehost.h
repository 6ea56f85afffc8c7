// Binds the debug engine to the shell: the settings it reads and the read-only prompt.
#pragma once

// Installs the shell's answers (EngineHost) in the engine.
void InstallEngineHost();
