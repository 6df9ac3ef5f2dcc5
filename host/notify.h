// notify: where the collector's alarms go, and how. A route is an e-mail over SMTP (libcurl:
// STARTTLS when the server offers it, or always with smtps:// or starttls = true), a webhook (an
// HTTP POST of JSON that a generic receiver and a Slack-style hook take as it is, or ntfy's plain
// publish), or a command run without a shell, the notification in TAVO_* environment variables
// and as JSON on its stdin. A rules file (TOML) holds the routes with their filters (loggers,
// channels, kinds), the repeat interval of alarms that stay open, whether "cleared" is told, and
// the alarm settings; the simplest routes also come from collect's command line.
//
// One message per route and round: a flood (a power cut, every logger in alarm) is one mail.
//
// Secrets: an SMTP password comes from the URL, the rules file or a file it names; it is never
// written into a message, a log line or the store.
//
// Threads: deliver() blocks for the transfer (bounded by its time-outs); call it from the
// collector's thread between its steps.
#ifndef HOST_NOTIFY_H
#define HOST_NOTIFY_H

#include <host/alarms.h>

#include <string>
#include <vector>

namespace host {

struct Route {
    enum Kind { Mail, Webhook, Command } kind = Webhook;
    std::string name;  // how the store and messages call it
    // Mail
    std::string smtp;  // smtp://HOST:PORT or smtps://HOST:PORT, without user and password
    std::string user, password, from;
    std::vector<std::string> to;
    bool starttls = false;  // STARTTLS required (else used when offered)
    // Webhook
    std::string url;
    std::string format = "json";  // json | ntfy
    // Command
    std::vector<std::string> argv;
    // What it takes: empty lists take all.
    std::vector<unsigned> loggers;
    std::vector<int> channels;
    std::vector<AlarmKind> kinds;
    long repeat_s = 0;    // an alarm that stays open is told again after this; 0: never
    bool cleared = true;  // "cleared" is told too
    int digest_min = -1;  // a daily digest of the open alarms at this minute of the day; -1: none
    long timeout_s = 20;

    bool takes(const AlarmState &a) const;
};

struct NotifyConfig {
    std::string site;  // empty: the collector's name
    AlarmSettings settings;
    std::vector<Route> routes;
};

// Reads a rules file into out (routes appended). False with error saying where.
bool read_rules(const std::string &path, NotifyConfig &out, std::string &error);
// --smtp smtp://[USER:PASSWORD@]HOST:PORT with --mail-to A[,B]; --webhook URL.
bool smtp_route(const std::string &url, const std::string &to, Route &out, std::string &error);
bool webhook_route(const std::string &url, Route &out, std::string &error);

// What one route is told in a round.
struct Notice {
    std::string subject;  // one line
    std::string text;     // lines for people
    std::string json;     // {"site":..., "alarms":[...]} for machines
};
// digest: the day's digest of the open alarms (repeats) instead of a round's news.
Notice compose(const std::string &site, const std::vector<AlarmNews> &news, const std::vector<AlarmState> &repeats,
               bool digest = false);

// Sends the notice by the route. False with error (no secret in it).
bool deliver(const Route &r, const Notice &n, std::string &error);

}  // namespace host

#endif
