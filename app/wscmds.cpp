// The workspace, dialog and navigator commands of the shell.
#include "app/wscmds.h"

#include <windows.h>

#include <cstdarg>

#include "app/dlgmisc.h"
#include "app/navigator.h"
#include "app/settings.h"
#include "app/shell.h"
#include "app/watchlist.h"
#include "ui/keyb.h"

namespace {
constexpr int kHotKeyId = 1;  // the shell's hot key

bool Input(const char* titles, char* value, char* history, ...) {
  va_list args;
  va_start(args, history);
  bool ok = InputDialogV(titles, value, history, args);
  va_end(args);
  return ok;
}
}  // namespace

const int WorkspaceCommands[] = {10069, 10073, 10076, 10082, 10090, 10091, 10092,
                                 10093, 10094, 10095, 10096, 10097, 10098, 0};

bool DispatchWorkspaceCommand(int id) {
  switch (id) {
    case 10069:
      GuardsDialog(nullptr);
      return true;
    case 10073:
      OpenNavigator(NAV_Plugins, 2);
      return true;
    case 10093:
      OpenNavigator(NAV_Plugins, 0);
      return true;
    case 10076:
      // The hot key is off while the dialog runs, so the dialog's hot-key edit gets the key;
      // the setting's key comes back after (a changed one already came back through Apply).
      Keyb_Activate(false);
      UnregisterHotKey(MainWindow, kHotKeyId);
      OptionsDialog();
      UnregisterHotKey(MainWindow, kHotKeyId);
      RegisterShellHotKey();
      Keyb_Activate(true);
      return true;
    case 10082:
      JitDialog();
      return true;
    case 10090:
      OpenNavigator(NAV_Workspace, NAVPAGE_Break);
      return true;
    case 10091:
      OpenNavigator(NAV_Workspace, NAVPAGE_Comment);
      return true;
    case 10092:
      OpenNavigator(NAV_Workspace, NAVPAGE_Module);
      return true;
    case 10094:
      OpenNavigator(NAV_Workspace, NAVPAGE_Process);
      return true;
    case 10095:
      OpenNavigator(NAV_Workspace, NAVPAGE_Symbol);
      return true;
    case 10096:
      OpenNavigator(NAV_Workspace, NAVPAGE_Thread);
      return true;
    case 10097:
      OpenNavigator(NAV_Workspace, NAVPAGE_Window);
      return true;
    case 10098:  // the watch panel takes this over; the list is already the one it shows
      if (Input("Insert expression\nEnter a new expression to watch", LastExpression,
                LastExpressionHistory))
        AddWatch(LastExpression);
      return true;
  }
  return false;
}
