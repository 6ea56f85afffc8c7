// The shell's commands for the dialogs and the navigators: the data guards, the plug-in control,
// the options, the just-in-time setup and the workspace navigator's pages. Their rows in the
// command table (app/cmdtable) name RunWorkspaceCommand.
#pragma once

// True when the id is one of these and was carried out.
bool DispatchWorkspaceCommand(int id);
// The command table's handler.
void RunWorkspaceCommand(int id);
