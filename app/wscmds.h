// The shell's commands for the workspace, the dialogs and the navigators: ids 10069 (data
// guards), 10073 and 10093 (plug-in control), 10076 (options), 10082 (just-in-time setup),
// 10090-10097 (the workspace navigator's pages) and 10098 (add a watch expression).
#pragma once

// True when the id is one of these and was carried out.
bool DispatchWorkspaceCommand(int id);
// The commands above, for the menu's list of what works (ended by 0).
extern const int WorkspaceCommands[];
