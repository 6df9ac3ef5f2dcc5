/* pro: (filled in by its module). */
#ifndef MERIX_PRO_H
#define MERIX_PRO_H
#include <merix/api.h>
#endif
