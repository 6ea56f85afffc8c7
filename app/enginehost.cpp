#include "app/enginehost.h"

#include <windows.h>

#include "engine/host.h"
#include "settings/settings.h"

namespace {
const char* ArgumentsSetting() { return Arguments; }
bool WriteReadOnlySetting() { return WriteReadOnly != 0; }
bool CpuViewModeSetting() { return CpuViewMode != 0; }
bool TraceOverLibraryCallsSetting() { return TraceOverLibraryCalls != 0; }

bool AskReadOnlyWrite() {
  return MessageBoxA(GetActiveWindow(),
                     "This is a read-only section.\nDo you want to write it anyway ?",
                     "Write protection enabled", MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
}
}  // namespace

void InstallEngineHost() {
  EngineHost host = {ArgumentsSetting, WriteReadOnlySetting, AskReadOnlyWrite, CpuViewModeSetting,
                     TraceOverLibraryCallsSetting};
  SetEngineHost(&host);
}
