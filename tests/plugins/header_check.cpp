// The plug-in header compiles as C++ too.
#include "qkplugin.h"

static_assert(sizeof(HTYPE) == 4 && sizeof(HPROC) == 4, "32-bit handles");
