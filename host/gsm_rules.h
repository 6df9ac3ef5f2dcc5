// gsm_rules: what the GSM/GPRS dialog checks before it takes a logger's modem and internet
// settings: refusals (the settings are not taken) and warnings (they are, after the note), in the
// order the dialog tells them, texts as the dialog shows them. A front end that changes gsmdata
// without the dialog applies them the same way.
// Threads: reads the record handed in.
#ifndef HOST_GSM_RULES_H
#define HOST_GSM_RULES_H

#include <merix/vp.h>

#include <string>
#include <vector>

namespace host {

struct GsmNote {
    enum Kind { Refuse, Warn } kind;
    std::string text;
};

// The notes up to and including the first refusal; none while the modem is off (gsm_mode 0).
std::vector<GsmNote> gsm_notes(const vp_gsmdata_t &g);

}  // namespace host

#endif
