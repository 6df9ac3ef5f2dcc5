// collect: the unattended collection. Rounds of: listen, then per logger identify, upload what
// is new, store and export it as the desk program does, import it into the measurement store,
// synchronise a deviating clock, publish over MQTT; one summary line per logger.
#ifndef TAVOCLI_COLLECT_H
#define TAVOCLI_COLLECT_H

#include "console.h"

#include <string>
#include <vector>

namespace cli {

struct CollectOptions {
    bool once = true;
    double every = 0;                  // seconds between the starts of two rounds (with once false)
    std::vector<unsigned> serials;     // empty: every logger heard
    std::string db;                    // the store's URL; empty: DATA/tavo.sqlite
    std::string mqtt;                  // mqtt://host:port; empty: no publishing
    std::string mqtt_prefix = "tavo";  // the site's topic prefix
    std::string name;                  // the collector's name; empty: the host name
    bool export_csv = false;           // a CSV export per new raw file
    std::string rules;                 // the notifications' rules file; empty: none
    std::string smtp, mail_to;         // a mail route from the command line
    std::string webhook;               // a webhook route from the command line
    long keep_days = 0;                // stored values older than that are dropped; 0: all kept
    double sync_limit = -1;            // seconds of clock deviation that make a sync; < 0: never
    double listen = 10;                // seconds of listening for beacons at the start of a round
    bool json = false;
};

Exit cmd_collect(const CollectOptions &o);
// notify --test: a test notice to every route of the options.
Exit cmd_notify_test(const CollectOptions &o);

}  // namespace cli

#endif
