// store_cmds: the commands of the measurement store (import, db) and of the collector (collect).
#ifndef TAVOCLI_STORE_CMDS_H
#define TAVOCLI_STORE_CMDS_H

#include "command_line.h"

#include <host/store.h>

#include <memory>
#include <string>

namespace cli {

// The store of a --db URL, or the data folder's tavo.sqlite (the folder is made); null after
// a complaint. Needs the settings loaded.
// client names the program to a database server.
std::unique_ptr<host::Store> open_data_store(const std::string &url, const std::string &client = "tavocli");

// The store's URL of --db, a file's path made absolute.
std::string db_url(const ParsedLine &l);

// import, db, collect and status on a checked command line; each returns its exit code.
int run_import(const ParsedLine &l);
int run_db(const ParsedLine &l);
int run_collect(const ParsedLine &l);
int run_status(const ParsedLine &l);
int run_notify(const ParsedLine &l);

}  // namespace cli

#endif
