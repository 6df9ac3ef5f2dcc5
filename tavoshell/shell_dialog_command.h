// The dialogs' engine commands, through the one client: a short command posted and waited for
// while the window paints, or followed by a modal progress dialog; the text commands; and the one
// on-the-spot measurement of the calibration dialogs.
#ifndef TAVOSHELL_SHELL_DIALOG_COMMAND_H
#define TAVOSHELL_SHELL_DIALOG_COMMAND_H

#include <host/engine_client.h>

#include <QByteArray>
#include <QString>
#include <functional>

class TTransfer;

namespace shell {

// Posts cmd through host::post_command (prepare sets what the command reads, while the engine is
// idle), runs follow (a modal progress dialog that stays until the command ended; none: the window
// paints meanwhile) and returns how the command ended. A busy engine gets the error beep with which
// the library refuses a second command, and {bk = BK_ERROR, posted = false}; follow does not run.
// The engine's pending message is left for the caller.
host::RunResult run_dialog_command(int cmd, const std::function<void()> &prepare = {},
                                   const std::function<void()> &follow = {});

// Sends text (at most kTextMax bytes) with BK_ASCII to the current logger or with
// BK_DONGLE_ASCII to the dongle, through run_dialog_command.
inline constexpr int kTextMax = 79;
host::RunResult run_text_command(int cmd, const QByteArray &text);

// Measures the current logger once behind progress (showing text) and decodes the line into
// vp_werte, whose counts are cleared first. False when nothing was decoded: the engine was busy,
// the command failed or was cancelled, or the line was empty.
bool measure_once(TTransfer &progress, const QString &text);

}  // namespace shell

#endif
