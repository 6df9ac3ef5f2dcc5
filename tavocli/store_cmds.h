// store_cmds: the commands of the measurement store (import, db) and of the collector (collect),
// with their own options.
#ifndef TAVOCLI_STORE_CMDS_H
#define TAVOCLI_STORE_CMDS_H

#include <host/store.h>

#include <memory>
#include <string>

namespace cli {

// The store of a --db URL, or the data folder's tavo.sqlite (the folder is made); null after
// a complaint. Needs the settings loaded.
std::unique_ptr<host::Store> open_data_store(const std::string &url);

// Runs the command line when its command is import, db or collect and returns the exit code;
// -1 for any other command.
int store_command(int argc, char **argv);

}  // namespace cli

#endif
