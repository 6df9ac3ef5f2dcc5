/*
 * msg: message boxes, beeps, questions, assertions and the engine's pending message.
 *
 * libmerix shows nothing itself. Every box, beep and question goes through a handler that the
 * program installs; the defaults write caption and text to stderr, stay silent for beeps and
 * answer questions with the safe choice (Cancel / No).
 *
 * Threads: Message, the beeps and the question may be called from any thread; the handlers are
 * called on the calling thread and must marshal to their GUI thread themselves. MainMessageSet is
 * used by the engine thread only, MainMessageDisplay by the caller after the engine went idle.
 */
#ifndef MERIX_MSG_H
#define MERIX_MSG_H

#include <merix/api.h>

MERIX_BEGIN_DECLS

/* Levels of Message. Any other value behaves as MSG_MESSAGE. */
enum { MSG_MESSAGE = 0, MSG_WARNING = 1, MSG_ERROR = 2, MSG_FATAL = 3, MSG_DEBUG = 4 };

/* Beep kinds. */
enum {
    MSG_BEEP_SIMPLE = 0,
    MSG_BEEP_DEFAULT = 1,
    MSG_BEEP_WARNING = 2,
    MSG_BEEP_ERROR = 3,
    MSG_BEEP_QUESTION = 4
};

/* Question kinds and answers (box result codes; OK is what a message box returns). */
enum { MSG_Q_RETRYCANCEL = 0, MSG_Q_YESNO = 1, MSG_Q_OKCANCEL = 2 };
enum { MSG_ID_OK = 1, MSG_ID_CANCEL = 2, MSG_ID_RETRY = 4, MSG_ID_YES = 6, MSG_ID_NO = 7 };

/* Limits: caption = program path (<= 250 chars) + suffix; text <= 351 chars; pending <= 355. */
#define MSG_PATH_MAX 250
#define MSG_TEXT_MAX 351
#define MSG_PENDING_MAX 355

/* Shows a box with one OK button; returns the handler's result (MSG_ID_OK by default).
 * Level 3 ends the process with exit code -1 after the box; it does not return. */
MERIX_API int Message(int level, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* Reports "ASSERTION FAILED: '%s': %s %d" at level 3; does not return. */
MERIX_API void _MessageAssert(const char *condition, const char *source_file, int line)
#if defined(__GNUC__)
    __attribute__((noreturn))
#endif
    ;

/* Engine's pending message: a null format clears it; otherwise the first text recorded since
 * the last display wins and later ones are dropped. Library-internal, exported for tests. */
MERIX_API void MainMessageSet(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* Shows the pending text as an error box (MainMessageDisplayFlag 1) or gives one error beep (0),
 * then clears it. Nothing pending: nothing happens. */
MERIX_API void MainMessageDisplay(void);

/* 1 = a pending message is shown as an error box, 0 = only an error beep. Default 1. */
MERIX_API extern int MainMessageDisplayFlag;

/* Non-zero while a message is pending (the state word of the pending message is 1). */
MERIX_API int msg_pending(void);
/* The pending text (empty when nothing is pending); valid until the next set or display. */
MERIX_API const char *msg_pending_text(void);

/* Plays a beep of the given kind (MSG_BEEP_*) through the beep handler; the default is silent. */
MERIX_API void msg_beep(int kind);
/* Asks a question through the question handler; returns one of MSG_ID_* (the default handler
 * answers Cancel, or No for MSG_Q_YESNO). */
MERIX_API int msg_question(int kind, const char *caption, const char *text);

/* Handlers. Passing a null pointer restores the default. They may be called on any thread. */
typedef int (*msg_box_handler)(int level, const char *caption, const char *text);
typedef void (*msg_beep_handler)(int kind);
typedef int (*msg_question_handler)(int kind, const char *caption, const char *text);
MERIX_API void msg_set_box_handler(msg_box_handler handler);
MERIX_API void msg_set_beep_handler(msg_beep_handler handler);
MERIX_API void msg_set_question_handler(msg_question_handler handler);

/* The caption a box of this level gets: program path + the level's suffix (LANG_MESS_WARNING,
 * _ERROR, _FATAL for levels 1..3, "$DEBUG" for 4, LANG_MESS_MESSAGE " - Message: " for any other).
 * One static buffer, overwritten by the next call. */
MERIX_API const char *msg_caption(int level);

MERIX_END_DECLS

/* Assertion for library code: the condition text is the one the user sees. */
#define MX_ASSERT(cond, text) ((cond) ? (void)0 : _MessageAssert((text), __FILE__, __LINE__))

#endif
