// notifier: rounds into queued notices, the queue into deliveries.
#include <host/notifier.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace host {

namespace {

// Stands in the told map where an alarm's key otherwise stands, so a route's last digest time is
// stored together with its alarm notices.
constexpr const char *kDigestKey = "digest";

// The minute of the day and the day of now, in the PC's zone.
void local_day(int64_t now, long &day, int &minute)
{
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Only good for comparing days for equality: tm_yday stays below 400, so no two days share a
    // number, but the numbers jump at New Year (31.12.2023 is 49564, 01.01.2024 is 49600).
    day = tm.tm_year * 400L + tm.tm_yday;
    minute = tm.tm_hour * 60 + tm.tm_min;
}

// True once a day, at the first round after the route's digest time.
bool digest_due(const Route &r, int64_t now, const std::map<std::pair<std::string, std::string>, int64_t> &told)
{
    // A negative digest time means that the route wants no digest.
    if (r.digest_min < 0) return false;
    long day = 0, last_day = -1;
    int minute = 0, last_minute = 0;
    local_day(now, day, minute);
    if (minute < r.digest_min) return false;
    const auto it = told.find({r.name, kDigestKey});
    if (it != told.end()) local_day(it->second, last_day, last_minute);
    // The last condition matters when the digest time was moved to later in the day: sent at 07:00
    // (420) and now set to 08:00 (480), the digest goes out once more today.
    return it == told.end() || last_day != day || last_minute < r.digest_min;
}

}  // namespace

int64_t retry_pause(long attempts)
{
    int64_t pause = 30;
    // Doubles from 30 s: attempt 1 waits 30 s, attempt 2 60 s, attempt 7 1920 s, and from attempt
    // 8 on 3600 s. The loop also ends on the pause, so a huge count cannot overflow it.
    for (long i = 1; i < attempts && pause < 3600; ++i) pause *= 2;
    return std::min<int64_t>(pause, 3600);
}

Notifier::Notifier(NotifyLedger &ledger, NotifyConfig config, std::string site)
    : ledger_(ledger), config_(std::move(config)), site_(std::move(site))
{
    // A site name in the rules takes precedence over the one passed in.
    if (!config_.site.empty()) site_ = config_.site;
}

// Takes up the open alarms and the times of the last notices from the ledger. It belongs before
// the first look, so that alarms already known are not taken for new.
bool Notifier::start(std::string &error)
{
    std::vector<AlarmState> open;
    if (!ledger_.load_alarms(open) || !ledger_.load_told(told_)) {
        error = ledger_.error();
        return false;
    }
    book_.load(std::move(open));
    return true;
}

void Notifier::look(const LoggerFacts &f, const std::string &now)
{
    // News only pile up here, over the loggers of a round; end_round turns them into notices.
    for (AlarmNews &n : book_.look(f, config_.settings, site_, now)) news_.push_back(std::move(n));
}

// Gathers alarms, notices and told marks of the round in one record and writes it in a single
// call. The members change only after that write succeeded, so after a failure the news are still
// there for the next round.
bool Notifier::end_round(int64_t now, std::string &error)
{
    RoundRecord rec;
    rec.now = now;
    for (const AlarmNews &n : news_)
        if (n.what == AlarmNews::Cleared) rec.alarms.push_back(n.alarm);
    for (const auto &[key, a] : book_.open()) rec.alarms.push_back(a);  // new ones, and the latest values
    std::map<std::pair<std::string, std::string>, int64_t> told = told_;
    for (const Route &r : config_.routes) {
        // Raised alarms go to each route that takes them, cleared ones only to routes that ask for
        // it.
        std::vector<AlarmNews> fresh;
        for (const AlarmNews &n : news_)
            if (r.takes(n.alarm) && (n.what == AlarmNews::Raised || r.cleared)) fresh.push_back(n);
        std::vector<AlarmState> again;
        if (r.repeat_s > 0)
            for (const auto &[key, a] : book_.open()) {
                const auto it = told.find({r.name, key});
                // An alarm raised in this round is already in fresh and must not appear as a
                // repetition in the same notice.
                const bool now_new = std::any_of(fresh.begin(), fresh.end(),
                                                 [&, k = key](const AlarmNews &n) { return n.alarm.key == k; });
                // Told at 1000 with repeat_s 3600, an alarm is repeated from 4600 on. One that the
                // route was never told about is not repeated.
                if (r.takes(a) && !now_new && it != told.end() && now - it->second >= r.repeat_s)
                    again.push_back(a);
            }
        if (digest_due(r, now, told)) {
            // The day's digest: every open alarm the route takes, whether told lately or not.
            std::vector<AlarmState> open;
            for (const auto &[key, a] : book_.open())
                if (r.takes(a)) open.push_back(a);
            // Also queued when open is empty, so the digest arrives on quiet days too. It marks
            // only its own key as told and does not postpone the repetitions.
            rec.notices.emplace_back(r.name, compose(site_, {}, open, true));
            rec.told.emplace_back(r.name, kDigestKey);
        }
        if (fresh.empty() && again.empty()) continue;
        rec.notices.emplace_back(r.name, compose(site_, fresh, again));
        for (const AlarmNews &n : fresh) rec.told.emplace_back(r.name, n.alarm.key);
        for (const AlarmState &a : again) rec.told.emplace_back(r.name, a.key);
    }
    if (!ledger_.write_round(rec)) {
        error = ledger_.error();
        return false;
    }
    for (const auto &[route, key] : rec.told) told_[{route, key}] = now;
    news_.clear();
    return true;
}

std::vector<Delivery> Notifier::deliver_due(int64_t now)
{
    std::vector<Delivery> out;
    std::vector<Queued> due;
    // The first call takes the whole queue regardless of the retry times, so notices left from an
    // earlier run do not wait out their pause.
    const int64_t upto = first_delivery_ ? INT64_MAX : now;
    first_delivery_ = false;
    if (!ledger_.due_notices(upto, due)) {
        // A ledger failure is reported as a delivery without a route name.
        out.push_back({"", false, ledger_.error(), 0});
        return out;
    }
    for (const Queued &q : due) {
        const auto route = std::find_if(config_.routes.begin(), config_.routes.end(),
                                        [&](const Route &r) { return r.name == q.route; });
        // Counts the attempt about to be made, which also sets the pause if it fails.
        Delivery d{q.route, false, "", q.attempts + 1};
        if (route == config_.routes.end()) {
            // The rules changed since it was queued: kept, but nobody to send it to.
            d.error = "no route '" + q.route + "' in the rules any more; the notice stays queued";
            ledger_.notice_done(q.id, false, d.error, now, now + retry_pause(d.attempts));
        } else {
            d.ok = deliver(*route, q.notice, d.error);
            ledger_.notice_done(q.id, d.ok, d.error, now, now + retry_pause(d.attempts));
        }
        out.push_back(d);
    }
    return out;
}

// Sends directly, past the ledger: nothing is queued, retried or marked as told. Each route gets
// the notice whether or not its rules would take such an alarm, and a failure does not keep the
// next ones from being tried.
std::vector<Delivery> test_routes(const NotifyConfig &config, const std::string &site_name, const std::string &now)
{
    const std::string site = config.site.empty() ? site_name : config.site;
    std::vector<Delivery> out;
    AlarmState a;
    a.key = "test";
    a.kind = AlarmKind::Store;
    a.since = now;
    a.text = "a test notice from the collector" + (site.empty() ? "" : " at " + site) + ": this route works";
    const Notice n = compose(site, {{AlarmNews::Raised, a}}, {});
    for (const Route &r : config.routes) {
        Delivery d{r.name, false, "", 1};
        d.ok = deliver(r, n, d.error);
        out.push_back(d);
    }
    return out;
}

}  // namespace host
