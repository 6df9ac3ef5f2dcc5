/*
 * libmerix: the PC side of the TAVO wireless logger network. One header for everything.
 *
 * Every name is exported with C linkage and visible to dlsym, data objects as well as functions,
 * so a program may load the library at run time and use them directly. Results follow one rule:
 * 0 = success, small negative codes = failures, positive codes = warnings or counts where a
 * function says so; the command engine reports through bk_result and one pending message.
 *
 * Threads: inside the library run the engine thread (every radio command, <merix/bk.h>), the
 * reader thread (receives from the dongle, keeps the hello list, <merix/pro.h>) and, once
 * started, the upload thread (<merix/web.h>). A program talks to the first and the last only
 * through their mailbox words and reads results after the mailbox is back to 0. The data model
 * (<merix/vp.h>) and the settings are used by one thread at a time. Each header says more.
 */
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
