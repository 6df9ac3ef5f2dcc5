/* libmerix: the PC side of the TAVO wireless logger network. One header for everything. */
#ifndef MERIX_MERIX_H
#define MERIX_MERIX_H
#include <merix/msg.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/vp.h>
#include <merix/pro.h>
#include <merix/bk.h>
#include <merix/web.h>
#include <merix/dll.h>
#endif
