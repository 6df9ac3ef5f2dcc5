// The desk program's name and version as the user sees them.
#ifndef TAVOSHELL_SHELL_VERSION_H
#define TAVOSHELL_SHELL_VERSION_H

#define SHELL_TITLE "TAVO-Shell Wireless"
#define SHELL_TITLE_VERSION "TAVO-Shell Wireless V2.06.01"
#define SHELL_RELEASE "(2026, built " __DATE__ ")"

#endif
