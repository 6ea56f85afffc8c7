// Binds the debug engine to the shell: the settings it reads and the read-only prompt.
#pragma once

// Installs the shell's answers (EngineHost) in the engine.
void InstallEngineHost();
// The words that followed the program's path on the debugger's command line: that program (by
// its full path) gets them as its command line, after its own quoted path, unless its options
// file sets Arguments. Empty words take nothing away from Arguments.
void SetCommandLineWords(const char* full_path, const char* words);
