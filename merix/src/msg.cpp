// Message boxes, beeps, questions and the engine's pending message. The library shows nothing
// itself: each goes through a handler the program installs (a Qt box, a test recorder), with
// stderr defaults so a headless host still sees what went wrong.
#include <merix/lang.h>
#include <merix/msg.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

int MainMessageDisplayFlag = 1;

namespace {

int default_box(int level, const char *caption, const char *text)
{
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    return MSG_ID_OK;
}

void default_beep(int) {}

int default_question(int kind, const char *caption, const char *text)
{
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    return kind == MSG_Q_YESNO ? MSG_ID_NO : MSG_ID_CANCEL;
}

std::atomic<msg_box_handler> box_handler{default_box};
std::atomic<msg_beep_handler> beep_handler{default_beep};
std::atomic<msg_question_handler> question_handler{default_question};

// Written by the engine thread only, read by the caller after the engine went idle; the
// mailbox words order the two, so no lock is needed.
char pending_text[MSG_PENDING_MAX + 1];
int pending_state = -1;

const char *program_path()
{
    static char path[MSG_PATH_MAX + 1];
    static std::once_flag once;
    std::call_once(once, [] {
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n < 0) n = 0;
        buf[n] = 0;
        std::snprintf(path, sizeof path, "%s", buf);
    });
    return path;
}

const char *suffix(int level)
{
    switch (level) {
    case MSG_WARNING: return Mess[LANG_MESS_WARNING];
    case MSG_ERROR: return Mess[LANG_MESS_ERROR];
    case MSG_FATAL: return Mess[LANG_MESS_FATAL];
    case MSG_DEBUG: return "$DEBUG";
    default: return Mess[LANG_MESS_MESSAGE];
    }
}

void build_caption(int level, char *out, size_t size)
{
    std::snprintf(out, size, "%s%s", program_path(), suffix(level));
}

int show(int level, const char *text)
{
    char caption[MSG_PATH_MAX + 512];
    build_caption(level, caption, sizeof caption);
    int result = box_handler.load()(level, caption, text);
    if (level == MSG_FATAL) std::exit(-1);
    return result;
}

}  // namespace

int Message(int level, const char *format, ...)
{
    char text[MSG_TEXT_MAX + 1] = "";
    if (format) {
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
    }
    return show(level, text);
}

void _MessageAssert(const char *condition, const char *source_file, int line)
{
    Message(MSG_FATAL, Mess[LANG_MESS_ASSERTION], condition ? condition : "", source_file ? source_file : "",
            line);
    std::exit(-1);  // a handler that returns from a fatal box still ends the process
}

void MainMessageSet(const char *format, ...)
{
    if (!format) {
        pending_state = -1;
        pending_text[0] = 0;
        return;
    }
    if (pending_state == 1) return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(pending_text, sizeof pending_text, format, ap);
    va_end(ap);
    pending_state = 1;
}

void MainMessageDisplay(void)
{
    if (pending_state != 1) return;
    if (MainMessageDisplayFlag == 1) show(MSG_ERROR, pending_text);
    else msg_beep(MSG_BEEP_ERROR);
    pending_state = -1;
    pending_text[0] = 0;
}

int msg_pending(void) { return pending_state == 1; }

const char *msg_pending_text(void) { return pending_state == 1 ? pending_text : ""; }

void msg_beep(int kind) { beep_handler.load()(kind); }

int msg_question(int kind, const char *caption, const char *text)
{
    return question_handler.load()(kind, caption ? caption : "", text ? text : "");
}

void msg_set_box_handler(msg_box_handler handler) { box_handler = handler ? handler : default_box; }

void msg_set_beep_handler(msg_beep_handler handler) { beep_handler = handler ? handler : default_beep; }

void msg_set_question_handler(msg_question_handler handler)
{
    question_handler = handler ? handler : default_question;
}

const char *msg_caption(int level)
{
    static char caption[MSG_PATH_MAX + 512];
    build_caption(level, caption, sizeof caption);
    return caption;
}
