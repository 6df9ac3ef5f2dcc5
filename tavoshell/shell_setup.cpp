// The program setup dialog and the service tools reached from it.
#include "TFormShell.h"

#include <merix/msg.h>

void TFormShell::SetupClick()
{
    Message(MSG_MESSAGE, "%s", "The program setup is not available in this version.\n"
                               "Settings are kept in tavoshell.ini in the program folder.");
}
