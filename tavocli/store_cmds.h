// store_cmds: the commands of the measurement store (import, db) and of the collector (collect),
// with their own options.
#ifndef TAVOCLI_STORE_CMDS_H
#define TAVOCLI_STORE_CMDS_H

namespace cli {

// Runs the command line when its command is import, db or collect and returns the exit code;
// -1 for any other command.
int store_command(int argc, char **argv);

} // namespace cli

#endif
