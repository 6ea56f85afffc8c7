// The workspace, dialog and navigator commands of the shell.
#include "app/wscmds.h"

#include <windows.h>

#include "app/dlgmisc.h"
#include "app/navigator.h"
#include "app/shell.h"
#include "settings/settings.h"
#include "ui/cmdids.h"
#include "ui/keyb.h"

namespace {
constexpr int kHotKeyId = 1;  // the shell's hot key
}  // namespace

void RunWorkspaceCommand(int id) { DispatchWorkspaceCommand(id); }

bool DispatchWorkspaceCommand(int id) {
  switch (id) {
    case CM_Guards:
      GuardsDialog(nullptr);
      return true;
    case CM_PluginInterface:
      OpenNavigator(NAV_Plugins, 2);
      return true;
    case CM_PluginCommands:
      OpenNavigator(NAV_Plugins, 0);
      return true;
    case CM_Options:
      // The hot key is off while the dialog runs, so the dialog's hot-key edit gets the key;
      // the setting's key comes back after (a changed one already came back through Apply).
      Keyb_Activate(false);
      UnregisterHotKey(MainWindow, kHotKeyId);
      OptionsDialog();
      UnregisterHotKey(MainWindow, kHotKeyId);
      RegisterShellHotKey();
      Keyb_Activate(true);
      return true;
    case CM_JustInTime:
      JitDialog();
      return true;
    case CM_Breakpoints:
      OpenNavigator(NAV_Workspace, NAVPAGE_Break);
      return true;
    case CM_Comments:
      OpenNavigator(NAV_Workspace, NAVPAGE_Comment);
      return true;
    case CM_Modules:
      OpenNavigator(NAV_Workspace, NAVPAGE_Module);
      return true;
    case CM_Processes:
      OpenNavigator(NAV_Workspace, NAVPAGE_Process);
      return true;
    case CM_Symbols:
      OpenNavigator(NAV_Workspace, NAVPAGE_Symbol);
      return true;
    case CM_Threads:
      OpenNavigator(NAV_Workspace, NAVPAGE_Thread);
      return true;
    case CM_Windows:
      OpenNavigator(NAV_Workspace, NAVPAGE_Window);
      return true;
  }
  return false;
}
