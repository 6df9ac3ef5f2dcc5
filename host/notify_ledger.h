// notify_ledger: what the collector's notifier keeps in the measurement store (the open alarms,
// what each route told, the queue of notices), so that a restart neither loses nor repeats one.
// Each store backend implements it; the notifier (host/notifier.h) uses it.
// Threads: as the store's.
#ifndef HOST_NOTIFY_LEDGER_H
#define HOST_NOTIFY_LEDGER_H

#include <host/alarms.h>
#include <host/notify.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace host {

// A queued notice.
struct Queued {
    long id = 0;
    std::string route;
    Notice notice;
    long attempts = 0;
};

// What a round leaves for the ledger, written in one transaction: the alarms as they are now
// (open, or cleared with their time), the notices queued, and which route told which alarm.
struct RoundRecord {
    int64_t now = 0;
    std::vector<AlarmState> alarms;
    std::vector<std::pair<std::string, Notice>> notices;    // route, notice
    std::vector<std::pair<std::string, std::string>> told;  // route, alarm key
};

// What the notifier keeps in the store.
class NotifyLedger {
public:
    virtual ~NotifyLedger() = default;
    // Every alarm the book holds open.
    virtual bool load_alarms(std::vector<AlarmState> &open) = 0;
    // When each route last told each alarm: (route, key) -> Unix seconds.
    virtual bool load_told(std::map<std::pair<std::string, std::string>, int64_t> &told) = 0;
    // All of it or nothing: a crash between raising and queueing neither loses nor repeats.
    virtual bool write_round(const RoundRecord &r) = 0;
    // The queued notices whose next try is due at now, oldest first.
    virtual bool due_notices(int64_t now, std::vector<Queued> &out) = 0;
    // Marks a notice delivered (sent) or failed with its next try.
    virtual bool notice_done(long id, bool sent, const std::string &error, int64_t now, int64_t next_try) = 0;
    virtual const std::string &error() const = 0;
};

}  // namespace host

#endif
