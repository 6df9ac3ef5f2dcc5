/*
 * gl: the program-wide settings, their file "tavoshell.ini" and the work-file names.
 *
 * gl_readini takes the path it is given and uses its folder as the program folder; which path
 * to give (the executable's, or one under $XDG_DATA_HOME/tavoshell/) is the program's choice.
 *
 * Threads: the globals are written by gl_readini at start-up and by the setup dialog of the GUI
 * thread; other threads only read them while no dialog runs.
 */
#ifndef MERIX_GL_H
#define MERIX_GL_H

#include <merix/api.h>

MERIX_BEGIN_DECLS

#define GL_PATH_SIZE 260
#define GL_LANG_SIZE 80

MERIX_API extern char gl_path[GL_PATH_SIZE];           /* program folder, ends with '/' */
MERIX_API extern char gl_workd[GL_PATH_SIZE];          /* raw-data work file of the uploads */
MERIX_API extern char gl_workx[GL_PATH_SIZE];          /* text work file of the export */
MERIX_API extern int global_comnr;                     /* kept for the file only */
MERIX_API extern int global_comnr_init;                /* as read; the one written back */
MERIX_API extern char global_datapath[GL_PATH_SIZE];   /* root of the per-logger data folders */
MERIX_API extern char global_exportpath[GL_PATH_SIZE]; /* default folder of exported files */
MERIX_API extern int global_germanfloat_flag;          /* 1 = decimal comma in exports */
MERIX_API extern int global_extinfo_flag;              /* 1 = extended information in exports */
MERIX_API extern int global_shellview_flag;            /* 1 = open exports with the CSV program */
MERIX_API extern int global_intview_flag;              /* 1 = open exports in the text viewer */
MERIX_API extern int global_plotix_flag;               /* 1 = open exports in plotix */
MERIX_API extern int global_miniupload_flag;           /* 1 = optional internet upload */
MERIX_API extern int global_hf_kanal;                  /* HF channel 1..3 of 2.4 GHz dongles */
MERIX_API extern char gl_lang[GL_LANG_SIZE];           /* language file name */

/* Sets the program folder from program_path (cut after the last '/'; -1 without one), makes it
 * the current directory, builds the work-file names, reads "tavoshell.ini" and makes the data
 * and export paths absolute. Returns 0 when the file was read, -3 when missing or foreign.
 * A null path is a fatal assertion "parg0". */
MERIX_API int gl_readini(const char *program_path);

/* Writes the 13 lines of "tavoshell.ini". 0 ok; -2 (with an error box) when it can't. */
MERIX_API int gl_writeini(void);

/* The path a program hands to gl_readini: exe_path itself when its folder is writable (portable
 * use, the build tree), otherwise a path of the same file name inside $XDG_DATA_HOME/tavoshell/
 * (default ~/.local/share/tavoshell/), which is created. An installed program (see gl_shared_path)
 * always takes the user's folder, also where root could write into PREFIX/bin. tavoshell and plotix
 * both use it, so they resolve the same folder. Returns 0, or -1 when out (size bytes) is too small
 * or no folder works. */
MERIX_API int gl_program_path(const char *exe_path, char *out, int size);

/* The folder of the files shipped with the programs (language files, the user manual, the web
 * page), ending in '/': PREFIX/share/tavoshell/ for an installed program (exe_path in PREFIX/bin
 * beside such a folder), else the executable's own folder (the build tree, a portable copy).
 * Returns 0, or -1 when exe_path is null or out (size bytes) is too small. */
MERIX_API int gl_shared_path(const char *exe_path, char *out, int size);

MERIX_END_DECLS

#endif
