/* dll: (filled in by its module). */
#ifndef MERIX_DLL_H
#define MERIX_DLL_H
#include <merix/api.h>
#endif
