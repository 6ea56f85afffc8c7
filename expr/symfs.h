// The two file-system questions of the source file search: is there a file (not a folder) at a
// path, and which sub-folders does a folder have. symfs_win32.cpp asks the system; the native
// build's symfs_posix.cpp answers from a set of made-up paths that the tests fill, since the
// paths the search builds are Windows paths.
#pragma once

bool symfs_is_file(const char* path);

// visit(name of a sub-folder, user) for each sub-folder of the folder other than "." and "..",
// until it answers true. Answers true when a visit did.
using SymfsVisit = bool (*)(const char* name, void* user);
bool symfs_each_subfolder(const char* folder, SymfsVisit visit, void* user);

// ---- the native build's stand-in --------------------------------------------------------

#ifndef _WIN32
// Adds a file; the folders on its path exist from then on. Separators "\" and "/" are equal,
// letters compare without regard to case, as on Windows.
void symfs_fake_add(const char* path);
void symfs_fake_clear();
// Questions asked since the last clear (symfs_is_file and symfs_each_subfolder together).
int symfs_fake_queries();
#endif
