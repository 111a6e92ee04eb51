#include "LiroResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares the resource's init function at the scope it
// stands in, so it is used outside any namespace.
void InitLiroBuiltInResources() { Q_INIT_RESOURCE(liro_builtin); }
