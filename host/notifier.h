// notifier: the collector's alarms from the book to the routes, with nothing lost and nothing
// twice. Each round's news (and the alarms whose repeat interval has passed) become one notice
// per route, queued in the ledger before anything is sent; delivery takes the queue, and a notice
// that could not be delivered (the mail server down, a webhook answering 500) stays queued and is
// tried again with a growing pause (30 s, doubling, at most an hour). The ledger is the store:
// open alarms, what each route was told and when, and the queue survive a restart.
//
// Threads: one thread (the collector's).
#ifndef HOST_NOTIFIER_H
#define HOST_NOTIFIER_H

#include <host/alarms.h>
#include <host/notify.h>
#include <host/notify_ledger.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace host {

// What a delivery came to.
struct Delivery {
    std::string route;
    bool ok = false;
    std::string error;
    long attempts = 0;
};

class Notifier {
public:
    Notifier(NotifyLedger &ledger, NotifyConfig config, std::string site);

    // Loads the open alarms and what was told. False with error.
    bool start(std::string &error);

    // A logger's facts of the round; now is the PC time as text.
    void look(const LoggerFacts &f, const std::string &now);

    // Ends the round: queues one notice per route with what it takes. False with error (the
    // ledger failed: the news stay for the next round).
    bool end_round(int64_t now, std::string &error);

    // Delivers what is due; one entry per attempt. The first call after start() takes every
    // queued notice whatever its pause: a restart is a good moment to try again.
    std::vector<Delivery> deliver_due(int64_t now);

    const AlarmBook &book() const { return book_; }
    const NotifyConfig &config() const { return config_; }

private:
    NotifyLedger &ledger_;
    NotifyConfig config_;
    std::string site_;
    AlarmBook book_;
    std::vector<AlarmNews> news_;
    std::map<std::pair<std::string, std::string>, int64_t> told_;
    bool first_delivery_ = true;
};

// One test notice to every route of config, delivered at once (tavocli notify --test).
std::vector<Delivery> test_routes(const NotifyConfig &config, const std::string &site, const std::string &now);

// The pause before the next try after attempts failed ones.
int64_t retry_pause(long attempts);

}  // namespace host

#endif
