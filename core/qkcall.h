// The calling convention of everything a plug-in calls or exports: the C convention (arguments
// on the stack, the caller cleans up). The plug-in header says the same for plug-in authors,
// who see only that header; qk.exe's export file includes both, so the two cannot differ.
#pragma once
#if defined(_WIN32)
#define QK_CALL __cdecl
#else
#define QK_CALL
#endif
