// The desk program's platform layer: message boxes, beeps and questions of libmerix shown on the
// GUI thread (also when the engine thread asks), the sound clips, and the desktop's "open".
#ifndef TAVOSHELL_SHELL_SUPPORT_H
#define TAVOSHELL_SHELL_SUPPORT_H

#include <QString>
#include <functional>

namespace shell {

// Installs the library's box, beep and question handlers. Call once on the GUI thread after the
// QApplication exists.
void install_message_handlers();

// Runs the boxes and questions that other threads are waiting for. The GUI thread calls it from
// every loop that waits for the engine without running the event loop, so that an engine that
// asks a question while the GUI waits for it cannot deadlock.
void serve_pending_requests();

// Plays a named sound clip ("KLICK", "EINFACH_PING", "ALARM_PING", "ALARM_LANG", "LIVE_ARP")
// and returns when it has ended: 0, or -1 with an error beep when it is missing or can't play.
int PlaySoundResource(const char *name);

// Opens a file or address with the desktop's application for it. Tests replace the opener.
void open_with_desktop(const QString &path_or_url);
void open_raw_file_in_viewer(const QString &raw_path);
void set_desktop_opener(std::function<void(const QString &)> opener);

// The path handed to gl_readini: the executable's, or one in the user's data folder. Tests point
// it at a folder of their own.
QString program_path();
void set_program_path(const QString &path);

} // namespace shell

#endif
