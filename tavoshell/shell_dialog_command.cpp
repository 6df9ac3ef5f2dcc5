// The dialogs' engine commands: post, follow, and the watch's result.
#include "shell_dialog_command.h"

#include "TTransfer.h"
#include "shell_support.h"

#include <merix/bk.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <cstdio>

namespace shell {
namespace {

// The engine reads the text through bk_pascii on its own thread while the command runs.
char command_text[kTextMax + 1];

}  // namespace

host::RunResult run_dialog_command(int cmd, const std::function<void()> &prepare,
                                   const std::function<void()> &follow)
{
    host::RunResult r;
    if (host::post_command(cmd, prepare) != host::Post::Ok) {
        msg_beep(MSG_BEEP_ERROR);
        r.bk = BK_ERROR;
        r.posted = false;
        return r;
    }
    if (follow) follow();
    // After a progress dialog the command has ended: the watch only reads its result.
    host::WaitOptions quiet;
    quiet.show_message = false;
    static_cast<host::Result &>(r) = wait_for_command(quiet);
    return r;
}

host::RunResult run_text_command(int cmd, const QByteArray &text)
{
    // Filled in only while the engine is idle, so no running command reads it half written.
    return run_dialog_command(cmd, [&] {
        std::snprintf(command_text, sizeof command_text, "%s", text.constData());
        bk_pascii = command_text;
    });
}

bool measure_once(TTransfer &progress, const QString &text)
{
    for (vp_wert_t &w : vp_werte) w.count = 0;
    const host::RunResult r = run_dialog_command(BK_MEASURE, {}, [&] {
        progress.setTransferText(text);
        progress.WebMode = TTransfer::kEngineMode;
        progress.exec();
    });
    // An empty line is a fatal assertion of the decoder.
    return r.ok() && vp_zeile.len > 0 && vp_zeile_extract() > 0;
}

}  // namespace shell
