/* web: (filled in by its module). */
#ifndef MERIX_WEB_H
#define MERIX_WEB_H
#include <merix/api.h>
#endif
