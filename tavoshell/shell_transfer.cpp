// Internet transfer of the raw files waiting in the transfer folder.
#include "TFormShell.h"

// sender = false: only count the waiting files and show the transfer buttons accordingly.
void TFormShell::SendDirButClick(bool sender) {}

void TFormShell::OSDirButClick() {}
