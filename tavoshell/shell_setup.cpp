// The program setup reached from the main window, and what the window does when it closes.
#include "TFormShell.h"

#include "TSettingsForm.h"
#include "TTerminalForm.h"
#include "shell_messages.h"
#include "shell_support.h"

#include <merix/lang.h>
#include <merix/vp_dinfo.h>

#include <QGroupBox>

void TFormShell::SetupClick()
{
    if (!SettingsForm) {
        SettingsForm = new TSettingsForm(this);
        // While the terminal is open it reads the text; the messages still reach the history.
        SettingsForm->TerminalForm->LineReceived = [this](const QString &line) { Messages->lineReceived(line); };
    }
    SettingsForm->exec();
    if (SettingsForm->LanguageChanged) {
        close();  // writes the settings; the new language is loaded at the next start
        return;
    }
    if (SettingsForm->FirmwareUpdated == 0 && vp_dinfo.nodeinfo.valid) return;
    // After a firmware download the logger must be identified again.
    HistoryFrame->setTitle(shell::tr_text(Tavo[LANG_TAVO_NO_CURRENT_FIRMWARE]));
    EnableLoggerButtons(false);
    if (SettingsForm->FirmwareUpdated == 1) {
        uint32_t sno = vp_dinfo.nodeinfo.valid ? vp_dinfo.osdata.sno : vp_dinfo.nodeinfo.sel_sno;
        AddHistory(QString());
        AddHistory(shell::tr_fmt(Tavo[LANG_TAVO_H_FIRMWARE_UPDATED], sno));
        AddHistory(QString());
    }
}
