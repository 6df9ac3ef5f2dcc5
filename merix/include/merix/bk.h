/* bk: (filled in by its module). */
#ifndef MERIX_BK_H
#define MERIX_BK_H
#include <merix/api.h>
#endif
