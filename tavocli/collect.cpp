// collect: the rounds of the unattended collection on the engine client, the data folder and
// the measurement store of the host layer.
#include "collect.h"

#include "json_reports.h"
#include "session.h"
#include "store_cmds.h"
#include "storage.h"

#include <host/backlog.h>
#include <host/collect_internet.h>
#include <host/collect_json.h>
#include <host/data_folder.h>
#include <host/engine_client.h>
#include <host/export_step.h>
#include <host/import.h>
#include <host/mqtt.h>
#include <host/notifier.h>
#include <host/raw_context.h>
#include <host/store.h>
#include <host/terminal_text.h>
#include <host/upload_flow.h>

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/dll.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/pro.h>
#include <merix/vp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kIdentifyAttempts = 3;
constexpr auto kHelloLook = std::chrono::milliseconds(250);
constexpr auto kDeliveryLook = std::chrono::seconds(15);

// What one logger's part of a round came to: the summary line.
struct Outcome {
    unsigned serial = 0;
    std::string name;
    long lines = 0;             // measurement lines in the new data
    long added = 0;             // values new to the store
    long bytes = 0;             // memory bytes uploaded
    std::string result = "ok";  // ok, no new data, no reply, error, cancelled
    std::string file;           // the raw file stored
    std::string error;
    bool synced = false;
    std::string sent;                           // the internet transfer of the new file: "", "sent", "pending"
    long untimed = 0;                           // values of lines whose time is not known: not stored
    long dropped = 0;                           // values of the new data that did not reach the store
    long pending = 0;                           // values kept in raw files for a later round (as far as known)
    long backlog_files = 0, backlog_added = 0;  // earlier files stored in this round
    long waiting_files = 0;                     // the logger's raw files still waiting
    bool store_failed = false;
    std::vector<host::ChannelFact> values;  // the newest stored values with their limits
    std::optional<double> clock_offset;     // logger minus PC, seconds, when identified
    Exit exit = kOk;
};

// What the backlog came to for one logger in a round.
struct BacklogNews {
    long files = 0, added = 0, waiting = 0, pending = 0;
    std::string error;
};

// Records the failure and hands e back, so that a caller can fail and return in one statement. An
// empty why leaves the summary without its bracketed reason.
Exit fail(Outcome &o, Exit e, const std::string &why)
{
    o.exit = e;
    o.result = e == kNoReply ? "no reply" : e == kCancelled ? "cancelled" : "error";
    o.error = why;
    return e;
}

// %g drops needless zeros: 10.0 gives "10", 2.5 gives "2.5".
std::string seconds_text(double s)
{
    char t[32];
    std::snprintf(t, sizeof t, "%g", s);
    return t;
}

// One engine command with the progress on stderr; the engine's message goes there too.
Exit step(int cmd, const char *label, const std::function<void()> &prepare = {})
{
    // An interruption between two commands starts no further one.
    if (interrupted()) return kCancelled;
    host::RunResult r;
    {
        Progress progress(label);
        host::WaitOptions w;
        w.on_progress = [&](const host::Progress &p) { progress.update(p.percent); };
        w.cancel_requested = interrupted;
        w.show_message = false;
        r = host::run_command(cmd, w, prepare);
    }
    // Stands after the block so that the Progress object is already destroyed, and before the
    // checks so that a failed command's message is shown too.
    MainMessageDisplay();
    // The result code counts only for a command that was posted and ran to its end, so these two
    // checks come before the switch.
    if (!r.posted) return kError;
    if (r.cancelled) return kCancelled;
    switch (r.bk) {
    case BK_OK: return kOk;
    case BK_NO_CONNECTION: return kNoReply;
    case BK_NO_DATA: return kNoData;
    case BK_CANCELLED: return kCancelled;
    default: return kError;
    }
}

// The alarm routes of the rules file and the command line.
Exit notify_config(const CollectOptions &o, host::NotifyConfig &cfg)
{
    std::string error;
    if (!o.rules.empty() && !host::read_rules(o.rules, cfg, error)) {
        complain(error);
        return kError;
    }
    if (!o.mail_to.empty() && o.smtp.empty()) {
        complain("--mail-to needs --smtp smtp://[USER:PASSWORD@]HOST:PORT");
        return kError;
    }
    if (!o.smtp.empty()) {
        host::Route r;
        if (!host::smtp_route(o.smtp, o.mail_to, r, error)) {
            complain("--smtp: " + error);
            return kError;
        }
        cfg.routes.push_back(r);
    }
    if (!o.webhook.empty()) {
        host::Route w;
        if (!host::webhook_route(o.webhook, w, error)) {
            complain("--webhook: " + error);
            return kError;
        }
        cfg.routes.push_back(w);
    }
    return kOk;
}

std::string host_name()
{
    char h[256] = "";
    if (::gethostname(h, sizeof h - 1) != 0 || !h[0]) return "collector";
    return h;
}

class Collector {
public:
    explicit Collector(const CollectOptions &o) : o_(o), name_(o.name.empty() ? host_name() : o.name) {}

    Exit start()
    {
        if (Exit e = engine_.start(); e != kOk) return e;
        if (!(store_ = open_data_store(o_.db, "tavocli-" + name_))) return kError;
        store_->set_collector(name_);
        std::string error;
        if (!backlog_.load(*store_, error)) {
            complain(error);
            return kError;
        }
        if (!o_.mqtt.empty() && !(mqtt_ = host::Mqtt::connect({o_.mqtt, name_, o_.mqtt_prefix}, error))) {
            complain(error);
            return kError;
        }
        if (Exit e = start_notifier(); e != kOk) return e;
        if (!o_.json)
            complain("collector '" + name_ + "' collecting into " + store_->where() +
                     (mqtt_ ? ", publishing to " + o_.mqtt : ""));
        return kOk;
    }

    Exit round()
    {
        const auto begin = Clock::now();
        const std::string started = host::store_now();
        ++rounds_;
        complain("round " + std::to_string(rounds_) + " begins");
        const Exit e = round_body();
        keep_only_recent();
        const long waiting = static_cast<long>(backlog_.waiting(global_datapath).size());
        store_->round_done({started, host::store_now(), o_.once ? 0 : o_.every, errors_, waiting});
        char line[200];
        std::snprintf(
            line, sizeof line,
            "round %ld ends after %.1f s: %ld logger(s) read, %ld failed, %ld file(s) wait for the store", rounds_,
            std::chrono::duration<double>(Clock::now() - begin).count(), read_, errors_, waiting);
        complain(line);
        return e;
    }

    // Until the next round's start; the beacons' marks keep being published, and notices that
    // could not be delivered are tried again when their pause is over.
    void wait_until(Clock::time_point t)
    {
        auto next_delivery = Clock::now() + kDeliveryLook;
        while (Clock::now() < t && !interrupted()) {
            look_at_hellos();
            if (notifier_ && Clock::now() >= next_delivery) {
                deliver();
                next_delivery = Clock::now() + kDeliveryLook;
            }
            std::this_thread::sleep_for(kHelloLook);
        }
    }

private:
    Exit round_body()
    {
        sent_this_round_ = false;
        read_ = errors_ = 0;
        news_.clear();
        import_backlog();
        const std::vector<unsigned> heard = listen();
        if (interrupted()) return kCancelled;
        std::vector<unsigned> targets = o_.serials.empty() ? heard : o_.serials;
        if (targets.empty()) {
            complain("no logger heard in " + seconds_text(o_.listen) +
                     " s: are the loggers in range and switched on? A longer --wait helps");
            return kNoReply;
        }
        Exit worst = kOk;
        for (unsigned serial : targets) {
            if (interrupted()) return kCancelled;
            Outcome out = collect_one(serial);
            send_internet(out);
            note_backlog(out);
            summary(out);
            store_->logger_read({serial, host::store_now(), out.exit == kOk ? "" : out.result + ": " + out.error});
            if (out.exit == kOk) ++read_;
            else ++errors_;
            if (out.exit == kCancelled) return kCancelled;
            notice(out);
            if (out.exit != kOk && (worst == kOk || out.exit == kError)) worst = out.exit;
            look_at_hellos();
        }
        send_left_over();
        end_notices(targets);
        return worst;
    }

    // --keep: the values older than that many days leave the store (the raw files stay).
    void keep_only_recent()
    {
        if (o_.keep_days <= 0) return;
        long dropped = 0;
        const auto before = static_cast<int64_t>(std::time(nullptr)) - o_.keep_days * 86400;
        if (!store_->drop_before(before, dropped)) complain("old values not dropped: " + store_->error());
        else if (dropped > 0)
            complain(std::to_string(dropped) + " values older than " + std::to_string(o_.keep_days) +
                     " days dropped from the store");
    }

    Exit start_notifier()
    {
        host::NotifyConfig cfg;
        if (Exit e = notify_config(o_, cfg); e != kOk) return e;
        if (cfg.routes.empty()) return kOk;
        notifier_ = std::make_unique<host::Notifier>(*store_, cfg, name_);
        std::string error;
        if (!notifier_->start(error)) {
            complain(error);
            return kError;
        }
        return kOk;
    }

    // What the round learnt of one logger, for the alarm book.
    void notice(const Outcome &o)
    {
        if (!notifier_) return;
        host::LoggerFacts f;
        f.serial = o.serial;
        f.name = o.name;
        f.read = o.exit == kOk;
        f.rounds_unread = f.read ? (unread_[o.serial] = 0) : ++unread_[o.serial];
        if (const auto it = beacon_alarm_.find(o.serial); it != beacon_alarm_.end()) f.beacon_alarm = it->second;
        f.values = o.values;
        for (const host::ChannelFact &c : o.values)
            if (c.channel == VP_HK_BAT + 1 && c.value) {
                f.battery = c.value;
                f.battery_time = c.time;
            }
        f.clock_offset = o.synced ? std::optional<double>(0) : o.clock_offset;  // set just now
        f.store_failed = o.store_failed;
        recent_values(f);
        notifier_->look(f, host::store_now());
        known_.insert(o.serial);
    }

    // For trends: the recent stored values of the channels with limits, and of the battery.
    void recent_values(host::LoggerFacts &f)
    {
        const host::AlarmSettings &s = notifier_->config().settings;
        const auto series = [&](int channel, int64_t to, long window) {
            host::RecentSeries r{channel, {}};
            store_->read_series(f.serial, channel, to - window, to, [&](const host::SeriesRow &row) {
                if (row.value) r.points.emplace_back(row.ts, *row.value);
            });
            f.recent.push_back(std::move(r));
        };
        for (const host::ChannelFact &c : f.values) {
            if (s.trend_window > 0 && c.has_limits && c.ts) series(c.channel, c.ts, s.trend_window);
            if (s.battery_days > 0 && c.channel == VP_HK_BAT + 1 && c.ts)
                series(c.channel, c.ts, s.battery_window);
        }
    }

    // The round's notices queued, then delivered; the loggers known but not reached this round
    // count as unread.
    void end_notices(const std::vector<unsigned> &targets)
    {
        if (!notifier_) return;
        for (unsigned s : known_)
            if (std::find(targets.begin(), targets.end(), s) == targets.end()) {
                host::LoggerFacts f;
                f.serial = s;
                f.rounds_unread = ++unread_[s];
                notifier_->look(f, host::store_now());
            }
        std::string error;
        if (!notifier_->end_round(static_cast<int64_t>(std::time(nullptr)), error))
            complain("the notices of this round wait for the next one: " + error);
        deliver();
    }

    void deliver()
    {
        for (const host::Delivery &d : notifier_->deliver_due(static_cast<int64_t>(std::time(nullptr))))
            complain(d.ok ? "notice sent to '" + d.route + "'"
                          : "notice to '" + d.route + "' not delivered (try " + std::to_string(d.attempts) +
                                ", tried again later): " + d.error);
    }

    // The raw files the store does not hold yet (earlier failures, or the history of a new store),
    // oldest first; what they came to is told in each logger's summary.
    void import_backlog()
    {
        for (const std::string &path : backlog_.waiting(global_datapath)) {
            if (interrupted()) return;
            host::ImportResult r;
            std::string error;
            const host::ImportStatus st = host::import_raw(*store_, path, r, error);
            BacklogNews &n = news_[r.serial];
            if (st == host::ImportStatus::StoreFailed) {
                // The store is away: the rest waits too, for the next round.
                n.error = error;
                return;
            }
            backlog_.done(path);
            if (st == host::ImportStatus::BadFile) {
                complain(error + " (left in the data folder, not imported)");
                continue;
            }
            ++n.files;
            n.added += r.added;
            publish_imported(r.serial, r.name, r);
        }
    }

    void note_backlog(Outcome &o)
    {
        const auto it = news_.find(o.serial);
        if (it != news_.end()) {
            o.backlog_files = it->second.files;
            o.backlog_added = it->second.added;
        }
        const std::string folder = host::stored_name(host::raw_folder(o.serial)) + "/";
        for (const std::string &f : backlog_.waiting(global_datapath))
            if (f.rfind(folder, 0) == 0) ++o.waiting_files;
    }

    // The loggers heard; with --serials the listening ends as soon as all of them were heard.
    std::vector<unsigned> listen()
    {
        std::vector<unsigned> heard;
        const auto begin = Clock::now();
        const auto end = begin + std::chrono::milliseconds(static_cast<long long>(o_.listen * 1000));
        Progress progress("Listening...");
        while (!interrupted()) {
            // Each look replaces the list, so the result is what the last look saw. Looking before
            // the time check gives at least one look even with a listening time of 0.
            heard = look_at_hellos();
            const bool all =
                !o_.serials.empty() && std::all_of(o_.serials.begin(), o_.serials.end(), [&](unsigned s) {
                    return std::find(heard.begin(), heard.end(), s) != heard.end();
                });
            const auto now = Clock::now();
            if (all || now >= end) break;
            // Reached only while time is left, so o_.listen is above 0 here and the division
            // holds. After 2.5 of 10 seconds this shows 25.
            progress.update(
                static_cast<int>(std::chrono::duration<double>(now - begin).count() * 100 / o_.listen));
            std::this_thread::sleep_for(kHelloLook);
        }
        progress.update(100);
        return heard;
    }

    // The hello list now; publishes availability, alarm and measure marks when MQTT is on.
    std::vector<unsigned> look_at_hellos()
    {
        const int n = dll_hello_periodisch(0);
        const int count = n < 0 ? -n : n;
        std::vector<unsigned> heard;
        for (int i = 0; i < count && dll_hello_check(i); ++i) {
            hello_entry *e = hello_index[i];
            const unsigned serial = static_cast<unsigned>(dll_hello_serial(i));
            heard.push_back(serial);
            if (!e) continue;
            const uint32_t flags = mx::load(e->flags);
            beacon_alarm_[serial] = (flags & HELLO_ALARM) != 0;
            if (!mqtt_) continue;
            mqtt_->availability(serial, true);
            mqtt_->alarm(serial, flags & HELLO_ALARM);
            mqtt_->measure_mark(serial, flags & HELLO_MEASURE);
            if (flags & HELLO_MEASURE) hello_clear_flags(e, HELLO_MEASURE);
        }
        publish_live();
        if (mqtt_) {
            for (unsigned s : online_)
                if (std::find(heard.begin(), heard.end(), s) == heard.end()) mqtt_->availability(s, false);
            online_.assign(heard.begin(), heard.end());
        }
        return heard;
    }

    // Live data of the current logger (its beacons carry its values): decoded with its record.
    void publish_live()
    {
        if (!mqtt_ || !mx::load(live_user.valid)) return;
        // Taken before the checks below, so a record that does not fit is dropped and not looked
        // at again.
        mx::store(live_user.valid, 0);
        const auto sno = static_cast<uint32_t>(live_user.sno);
        // The length comes with the data: a negative one becomes 0 and a large one is cut to the
        // smaller buffer, which keeps the memcpy inside both.
        const int len =
            std::clamp(live_user.len, 0, static_cast<int>(std::min(sizeof live_user.data, sizeof vp_zeile.data)));
        // Decoding relies on the record in vp_dinfo, which belongs to the logger identified last.
        // Live data of another logger, or data arriving while that record is invalid, are dropped.
        // Serials are compared by their low 24 bits.
        if (!vp_dinfo.nodeinfo.valid || (vp_dinfo.osdata.sno & 0xFFFFFF) != sno || len == 0) return;
        std::memcpy(vp_zeile.data, live_user.data, static_cast<size_t>(len));
        vp_zeile.len = static_cast<uint32_t>(len);
        if (vp_zeile_extract() <= 0) return;
        const std::string now = host::store_now();
        const auto ts = static_cast<int64_t>(std::time(nullptr));
        for (int c = 0; c < VP_CHANNELS - 1; ++c) {
            const vp_wert_t &w = vp_werte[c];
            if (w.count <= 0) continue;
            // Published channels count from 1, so index 0 becomes channel 1.
            host::LastValue v{c + 1, "", w.unit ? w.unit : "", ts, now, std::nullopt, ""};
            // Here -1 means that there is no error; any other code is published as its text in
            // place of a value.
            if (w.error == -1) {
                v.value = shown_value(w);
            } else {
                v.error = vp_error(w.error);
            }
            mqtt_->value(sno, v);
        }
    }

    Exit identify(unsigned serial)
    {
        Exit e = kNoReply;
        for (int attempt = 1; attempt <= kIdentifyAttempts && e != kOk && e != kCancelled; ++attempt)
            e = step(BK_IDENTIFY, Tavo[LANG_TAVO_IDENTIFY_PROGRESS], [serial] {
                // Set for each attempt. Clearing valid also makes publish_live() drop live data
                // until a record is valid again.
                vp_dinfo.nodeinfo.sel_sno = static_cast<uint32_t>(serial);
                vp_dinfo.nodeinfo.valid = 0;
            });
        if (e != kOk) return e;
        vp_dinfo.nodeinfo.sel_sno = 0;
        // BK_OK alone does not prove an identification: a failure can also show as this table text
        // in the first line.
        if (std::string(dll_identify_line(0)) == Tavo[LANG_TAVO_H_IDENTIFY_LOGGER_FAILED]) return kError;
        save_parameters();
        return kOk;
    }

    Outcome collect_one(unsigned serial)
    {
        Outcome o;
        o.serial = serial;
        if (Exit e = identify(serial); e != kOk) {
            fail(o, e, e == kNoReply ? "no reply to the identification" : "");
            return o;
        }
        o.name = vp_dinfo.userdata.loggername;
        o.clock_offset =
            static_cast<double>(vp_dinfo.dyn.devicezeit) - static_cast<double>(vp_dinfo.nodeinfo.pc_time);
        store_->saw_logger(serial, o.name, host::store_now());
        if (Exit e = upload(o); e != kOk && e != kNoData) return o;
        sync_clock(o);
        return o;
    }

    // Uploads the new part (all of it the first time), stores and exports it, imports it.
    Exit upload(Outcome &o)
    {
        const unsigned sno = vp_dinfo.osdata.sno & 0xFFFFFF;
        const uint32_t from = vp_dinfo.dyn.rtc_incpos;
        host::UploadRequest rq;
        // The new part alone is read in its series only when the upload before it is kept here;
        // else the whole memory is read again, so that no value is left without its time.
        rq.only_new = from != 0 && host::continues_series(host::raw_folder(sno), sno, from);
        if (from != 0 && !rq.only_new)
            complain("#" + host::serial_hex(sno) +
                     ": the data folder holds no upload that ends at memory position " + std::to_string(from) +
                     ": reading the whole memory");
        rq.skip_empty = true;  // no radio exchange for a logger with nothing new
        host::UploadSteps st;
        st.run = [](int command, uint32_t) { return bk_of(step(command, Tavo[LANG_TAVO_UPLOAD_PROGRESS])); };
        st.history = [](const char *line) { complain(line); };
        Exit imported = kOk;
        st.each_file = [&](const std::string &part) {
            if (o_.export_csv) host::export_raw(part, host::export_path(part), true, st.history);
            return (imported = import(o, part)) == kOk;
        };
        const host::UploadOutcome out = host::run_upload(rq, st);
        o.bytes = static_cast<long>(out.bytes);
        switch (out.end) {
        case host::UploadEnd::Stored:
            o.file = out.raw;
            if (out.copied) o.sent = "pending";
            return imported;
        case host::UploadEnd::NoData:
            o.bytes = 0;
            o.result = "no new data";
            return kNoData;
        case host::UploadEnd::NoReply:
        case host::UploadEnd::Cancelled:
        case host::UploadEnd::Failed: {
            // Nothing of an upload that did not end is kept: the next round reads the same bytes.
            o.bytes = 0;
            const Exit e = out.end == host::UploadEnd::NoReply     ? kNoReply
                           : out.end == host::UploadEnd::Cancelled ? kCancelled
                                                                   : kError;
            return fail(o, e,
                        std::string(e == kNoReply ? "the upload lost the logger" : "the upload failed") +
                            "; none of its " + std::to_string(out.bytes) +
                            " bytes was kept, the next round reads them again");
        }
        case host::UploadEnd::CopyFailed:
            // The raw file is in place; the backlog brings it into the store in the next round.
            o.file = out.raw;
            return fail(o, kError, host::upload_problem(out) + "; it is imported in the next round");
        case host::UploadEnd::NotStored: return fail(o, kError, host::upload_problem(out));
        case host::UploadEnd::TooLarge:
        case host::UploadEnd::NoFolder: break;
        }
        o.bytes = 0;
        return fail(o, kError, host::upload_problem(out));
    }

    Exit import(Outcome &o, const std::string &raw)
    {
        host::ImportResult r;
        std::string error;
        const host::ImportStatus st = host::import_raw(*store_, raw, r, error);
        o.lines += r.lines + r.untimed;
        o.untimed += r.untimed_values;
        o.dropped += r.untimed_values;
        if (st == host::ImportStatus::StoreFailed) {
            // The raw file is kept: the backlog brings it into the store in a later round.
            o.pending += r.values;
            o.dropped += r.values;
            o.store_failed = true;
            return fail(o, kError, error + "; the raw file waits for the next round");
        }
        backlog_.done(raw);
        if (st == host::ImportStatus::NoData) return kOk;
        if (st != host::ImportStatus::Ok) return fail(o, kError, error);
        o.added += r.added;
        publish_imported(o.serial, o.name, r);
        o.values.clear();  // the newest: those of the last part
        facts_of(o, r);
        if (r.untimed)
            return fail(o, kError,
                        std::to_string(r.untimed_values) + " values of " + std::to_string(r.untimed) +
                            " lines before the logger's first time record have no known time and were not stored");
        return kOk;
    }

    // The newest values with the limits of their channels, for the alarm book.
    static void facts_of(Outcome &o, const host::ImportResult &r)
    {
        const std::vector<host::ChannelLimits> limits = alarm_limits();
        for (const host::LastValue &v : r.latest) {
            if (!v.ts) continue;
            host::ChannelFact c{v.channel, v.name, v.unit, v.value, v.time, v.ts};
            for (const host::ChannelLimits &l : limits)
                if (l.channel == v.channel) {
                    c.has_limits = true;
                    c.low = l.low;
                    c.high = l.high;
                }
            o.values.push_back(std::move(c));
        }
    }

    void publish_imported(unsigned serial, const std::string &name, const host::ImportResult &r)
    {
        if (!mqtt_ || r.latest.empty()) return;
        // Imported values come once a round: they expire only after a few rounds.
        const auto every = static_cast<uint32_t>(o_.once ? 0 : o_.every);
        mqtt_->announce(serial, name, r.latest, std::max<uint32_t>(vp_dinfo.userdata.periode, every),
                        alarm_limits());
        for (const host::LastValue &v : r.latest)
            if (v.ts) mqtt_->value(serial, v);
    }

    // The limits of the channels whose alarm is switched on, in the unit of their values.
    static std::vector<host::ChannelLimits> alarm_limits()
    {
        std::vector<host::ChannelLimits> limits;
        for (int i = 0; i < std::min<int>(vp_dinfo.osdata.anz_lkan, MAXLKAN); ++i) {
            const vp_sensordata_t &s = vp_dinfo.sensordata[i];
            if (!(s.action & VP_ACTION_ALARM)) continue;
            const double f = vp_werte[i].factor;
            limits.push_back({i + 1, static_cast<double>(s.alarm_low) * f, static_cast<double>(s.alarm_hi) * f});
        }
        return limits;
    }

    void sync_clock(Outcome &o)
    {
        if (o_.sync_limit < 0) return;
        // Converted before subtracting, so that a logger that is behind gives a negative
        // difference. With a limit of 30, a logger 45 s behind has off = -45 and is set, while one
        // exactly 30 s off is left alone.
        const double off =
            static_cast<double>(vp_dinfo.dyn.devicezeit) - static_cast<double>(vp_dinfo.nodeinfo.pc_time);
        if (off <= o_.sync_limit && -off <= o_.sync_limit) return;
        const Exit e = step(BK_SYNC, Tavo[LANG_TAVO_SYNC_PROGRESS]);
        // A failed sync turns the logger's outcome into a failure although its data are already
        // stored.
        if (e == kOk) o.synced = true;
        else if (o.exit == kOk) fail(o, e, "the clock could not be set");
    }

    // Files that stayed pending in an earlier run, when no new file of this round took them along.
    void send_left_over()
    {
        // When send_internet() ran in this round, it already made the same call for the pending
        // files.
        if (sent_this_round_ || !global_miniupload_flag || host::pending_files().empty() || interrupted()) return;
        for (const host::SentFile &s : host::send_pending_files(interrupted))
            complain(s.path + (s.ok ? ": sent to the internet server" : ": " + s.error));
    }

    void send_internet(Outcome &o)
    {
        if (o.sent.empty()) return;
        sent_this_round_ = true;
        for (const host::SentFile &s : host::send_pending_files(interrupted)) {
            // The call may also send files of earlier rounds, so the new one is recognised by its
            // export name. If it fails, sent stays "pending".
            if (s.ok && host::export_name(s.path) == host::export_name(o.file)) o.sent = "sent";
            if (!s.ok) complain(s.path + ": " + s.error);
        }
    }

    void summary(const Outcome &o)
    {
        if (o_.json) {
            host::JsonLine j;
            j.add("serial", host::serial_hex(o.serial))
                .add("name", o.name)
                .add("lines", o.lines)
                .add("added", o.added);
            j.add("bytes", o.bytes).add("result", o.result).add("synced", o.synced);
            j.add("untimed", o.untimed).add("dropped", o.dropped).add("pending", o.pending);
            j.add("backlog", o.backlog_files)
                .add("backlog_added", o.backlog_added)
                .add("waiting", o.waiting_files);
            if (!o.sent.empty()) j.add("sent", o.sent);
            if (!o.file.empty()) j.add("file", o.file);
            if (!o.error.empty()) j.add("error", o.error);
            say(j.str());
            return;
        }
        char line[600];
        std::snprintf(line, sizeof line, "#%06X '%s': %ld new lines, %ld bytes, %s%s%s%s%s", o.serial,
                      host::visible(o.name).c_str(), o.lines, o.bytes, o.result.c_str(),
                      o.error.empty() ? "" : " (", o.error.c_str(), o.error.empty() ? "" : ")",
                      o.synced ? ", clock set" : "");
        std::string text = line;
        if (o.backlog_files)
            text += ", " + std::to_string(o.backlog_files) + " earlier file(s) stored (" +
                    std::to_string(o.backlog_added) + " values)";
        if (o.waiting_files) text += ", " + std::to_string(o.waiting_files) + " file(s) wait for the store";
        if (o.sent == "sent") text += ", sent to the internet server";
        else if (o.sent == "pending") text += ", internet transfer pending";
        say(text);
        std::fflush(stdout);
    }

    CollectOptions o_;
    std::string name_;
    Engine engine_;
    std::unique_ptr<host::Store> store_;
    host::Backlog backlog_;
    std::map<unsigned, BacklogNews> news_;
    long rounds_ = 0, read_ = 0, errors_ = 0;
    std::unique_ptr<host::Mqtt> mqtt_;
    std::unique_ptr<host::Notifier> notifier_;
    std::map<unsigned, long> unread_;        // rounds in a row a logger was not read
    std::map<unsigned, bool> beacon_alarm_;  // the alarm mark of its latest beacon
    std::set<unsigned> known_;               // the loggers the alarms follow
    // The loggers heard at the last look, kept only with MQTT.
    std::vector<unsigned> online_;
    bool sent_this_round_ = false;
};

}  // namespace

Exit cmd_notify_test(const CollectOptions &o)
{
    host::NotifyConfig cfg;
    if (Exit e = notify_config(o, cfg); e != kOk) return e;
    if (cfg.routes.empty()) {
        complain("no route to test: give --rules FILE, --smtp URL --mail-to ADDRESS or --webhook URL");
        return kError;
    }
    Exit worst = kOk;
    for (const host::Delivery &d :
         host::test_routes(cfg, o.name.empty() ? host_name() : o.name, host::store_now())) {
        say(d.route + ": " + (d.ok ? "delivered" : "NOT delivered: " + d.error));
        if (!d.ok) worst = kError;
    }
    return worst;
}

Exit cmd_collect(const CollectOptions &o)
{
    if (Exit e = load_settings(); e != kOk) return e;
    progress_lines(false);  // the journal gets a line per logger and round
    Collector c(o);
    if (Exit e = c.start(); e != kOk) return e;
    if (o.once) return c.round();
    Exit last = kOk;
    while (!interrupted()) {
        const auto next = Clock::now() + std::chrono::milliseconds(static_cast<long long>(o.every * 1000));
        last = c.round();
        c.wait_until(next);
    }
    return last == kCancelled ? kOk : last;
}

}  // namespace cli
