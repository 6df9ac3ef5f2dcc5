// The desk program's platform layer: its look of libmerix's boxes, beeps and questions (shown
// through qtbridge), the sound clips, and the desktop's "open".
#ifndef TAVOSHELL_SHELL_SUPPORT_H
#define TAVOSHELL_SHELL_SUPPORT_H

#include <host/engine_client.h>

#include <QMessageBox>
#include <QColor>
#include <QPixmap>
#include <QString>
#include <cstddef>
#include <cstring>
#include <functional>

class QFileDialog;

namespace shell {

// The library's texts as the windows show them: language tables, record fields, pending messages
// and lines of its files, UTF-8 or the Windows code page (qtbridge::decode). size -1: up to the NUL.
QString tr_text(const char *bytes, qsizetype size = -1);
// A record's fixed text field, which need not end in a NUL.
template <std::size_t N> QString tr_field(const char (&field)[N])
{
    return tr_text(field, qsizetype(::strnlen(field, N)));
}
// A table's format filled with the library's bytes, read as one text (qtbridge::vformat).
QString tr_fmt(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The title of a message box from the library's caption: the program's name in place of the
// full path of its executable (exe) that the caption begins with.
QString box_title(const QString &caption, const QString &exe);

// Installs the library's box, beep and question handlers with the desk's questions and tones.
// Call once on the GUI thread after the QApplication exists.
void install_message_handlers();

// How a wait on the GUI thread treats the window. Paint runs the event loop without the user's
// input: the window paints and timers tick, clicks wait. Hold processes no window message (the
// main window's command wait). Both show at once the boxes and questions that the engine thread
// waits for, so that an engine asking while the GUI waits for it cannot deadlock.
enum class Wait { Paint, Hold };

// The one way the desk program waits: ms milliseconds without spinning.
void pause_ms(int ms, Wait how = Wait::Paint);
// Pauses in rounds of round_ms until the engine's mailbox is empty again.
void wait_for_engine(int round_ms, Wait how = Wait::Paint);
// Watches the posted command through host::CommandWatch (progress, cancel, time-outs of options)
// until it ended, one look per round of round_ms; each_round sees the watch after every look
// that found the command still running. Returns how it ended.
host::Result wait_for_command(host::WaitOptions options = {}, Wait how = Wait::Paint,
                              int round_ms = int(host::kPollRound.count()),
                              const std::function<void(const host::CommandWatch &)> &each_round = {});

// Plays a named sound clip ("KLICK", "EINFACH_PING", "ALARM_PING", "ALARM_LANG", "LIVE_ARP")
// and returns when it has ended: 0, or -1 with an error beep when it is missing or can't play.
int PlaySoundResource(const char *name);
// True while a clip plays: the wait lets timers run, and the main window's tick must not re-enter
// the workflow that plays it.
bool sound_playing();
// Tests see every clip a workflow asks for, also without an audio device.
void set_sound_observer(std::function<void(const char *name)> observer);

// The workflows' OK/Cancel question with the given icon; true for OK. A question about an
// irreversible step has Cancel as its default button.
bool confirm(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
             bool cancel_is_default = false);

// Opens a file or address with the desktop's application for it. Tests replace the opener.
void open_with_desktop(const QString &path_or_url);
void open_raw_file_in_viewer(const QString &raw_path);
// Opens a web address only (http or https; a bare host name gets "http://"): the address may come
// from a file in the program folder, and must not start programs or open local files.
bool open_web_address(const QString &address);
void set_desktop_opener(std::function<void(const QString &)> opener);

// The path handed to gl_readini: the executable's, or one in the user's data folder. Tests point
// it at a folder of their own.
QString program_path();
void set_program_path(const QString &path);

// The file dialogs' filter from "Description|*.ext|..." pairs, as the language tables and the forms
// hold them. The user reads each description as written (followed by its patterns when it names
// none); the patterns match in any case, since files copied from other systems keep upper-case
// names and the desktop's own dialog compares with case. Text without a pair stays as it is.
QString dialog_filter(const QString &pairs);
// Gives a file dialog that filter and hides its any-case patterns from the user.
void set_dialog_filter(QFileDialog &dialog, const QString &pairs);

// What a code of the library's file and record readers means, for the line that follows the
// Part's "Error %d in file" or "(Code %d)": Record for vp_dinfo_extract, Par for vp_read_par
// (whose other codes are the record's). Empty for a code without a meaning of its own.
enum class Code { Record, Par };
const char *code_meaning(Code kind, int code);
// Message of that level with the Part's text (format and its arguments, one of them the code)
// and, on a line of its own, what the code means.
void coded_message(int level, Code kind, int code, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

// Places a window about to show wholly on the screen of near (the window that opens it): first
// centred on near, later where it was, moved and shrunk only as far as the screen asks.
void keep_on_screen(QWidget *window, const QWidget *near);

// A round signal lamp of size x size points (busy lamp, echo lamps), drawn at the device pixels
// of that pixel ratio so that it stays sharp on a scaled screen.
QPixmap lamp_pixmap(const QColor &color, int size, qreal ratio);

}  // namespace shell

#endif
