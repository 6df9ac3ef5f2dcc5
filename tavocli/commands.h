// commands: the eight commands of tavocli. Each returns its exit code.
#ifndef TAVOCLI_COMMANDS_H
#define TAVOCLI_COMMANDS_H

#include "console.h"

#include <string>

namespace cli {

struct Options {
    double wait = -1;       // seconds of listening (list, send); < 0 = the command's default
    bool full = false;      // upload: the whole memory
    bool only_new = false;  // upload: only what was not uploaded before
    bool yes = false;       // clear: the user confirmed
    bool json = false;      // list, identify, measure: JSON lines (json_reports.h)
};

Exit cmd_list(const Options &o);
Exit cmd_identify(unsigned serial, const Options &o);
Exit cmd_measure(unsigned serial, const Options &o);
Exit cmd_sync(unsigned serial);
Exit cmd_clear(unsigned serial, const Options &o);
Exit cmd_upload(unsigned serial, const Options &o);
Exit cmd_export(const std::string &raw_path, const std::string &out_path);
Exit cmd_send(unsigned serial, const std::string &text, const Options &o);

}  // namespace cli

#endif
