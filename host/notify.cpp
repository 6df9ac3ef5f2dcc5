// notify: the rules file, the composition of a notice and its delivery by mail, webhook or command.
#include <host/notify.h>

#include <host/collect_json.h>
#include <host/terminal_text.h>

#include <curl/curl.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Turns a rules file or command-line texts into routes, words a round's alarms as one notice and
// hands that notice to libcurl or to a spawned program. read_rules passes each route table to
// read_route, which leaves the address checks to smtp_route and webhook_route. compose builds the
// subject, the lines and the JSON without knowing the route; deliver then picks send_mail, post or
// run_command by the route's kind. Each of these reports failure through its bool and error text,
// and none tries again. The one object kept between calls is the once flag for libcurl.
extern char **environ;

namespace host {

namespace {

std::once_flag curl_once;

// Sets up libcurl's global state before the first handle is made. The once flag lets deliver call
// this every time, also for a command route that needs no transfer.
void curl_ready()
{
    std::call_once(curl_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A route's filter test, not plain membership: an empty list answers true. With channels {1, 2}
// the channel 2 passes and 3 does not; with an empty list both pass.
template <class T> bool contains(const std::vector<T> &v, const T &x)
{
    return v.empty() || std::find(v.begin(), v.end(), x) != v.end();
}

// "4h", "30min", "90s", "2d" or a number of seconds; -1 for anything else.
long duration_s(const toml::node &n)
{
    // A TOML integer is taken as seconds. A negative one gives -1 like an unreadable text, so
    // callers need to test only for a value below 0.
    if (auto i = n.value<int64_t>()) return *i >= 0 ? static_cast<long>(*i) : -1;
    auto s = n.value<std::string>();
    if (!s || s->empty()) return -1;
    char *end = nullptr;
    const double v = std::strtod(s->c_str(), &end);
    const std::string unit = end;
    const double f = unit == "s" || unit.empty()    ? 1
                     : unit == "min" || unit == "m" ? 60
                     : unit == "h"                  ? 3600
                     : unit == "d"                  ? 86400
                                                    : -1;
    // !(v >= 0) also turns away NaN, which strtod reads from the text "nan" and which v < 0 would
    // let through. The cap of 366 days, 31622400 s, stops infinity and keeps the cast to long in
    // range. "1.5h" gives 1.5 * 3600 = 5400.
    if (f < 0 || !(v >= 0) || v * f > 366.0 * 86400) return -1;
    return static_cast<long>(v * f);
}

// The user and password of a URL's authority go to the route, not into the URL it keeps.
bool split_user(const std::string &url, std::string &bare, std::string &user, std::string &password)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    const size_t host = scheme + 3;
    const size_t slash = url.find('/', host);
    // The search runs backwards from the first slash after the host, so an '@' in a path is not
    // taken for the end of the user part. Of several the last one counts, which lets a password
    // hold a bare '@'.
    const size_t at = url.rfind('@', slash == std::string::npos ? std::string::npos : slash);
    if (at == std::string::npos || at < host) {
        // Without a user part only bare is set; user and password stay as the caller had them.
        bare = url;
        return true;
    }
    const std::string info = url.substr(host, at - host);
    const size_t colon = info.find(':');
    // The split at the colon comes before the decoding, so a %3A inside the user name is not
    // mistaken for the separator. "tavo:p%40s" gives the user tavo and the password p@s. libcurl
    // allocates the decoded text, so it goes back through curl_free.
    char *u = curl_easy_unescape(nullptr, info.substr(0, colon).c_str(), 0, nullptr);
    user = u ? u : "";
    curl_free(u);
    if (colon != std::string::npos) {
        char *p = curl_easy_unescape(nullptr, info.substr(colon + 1).c_str(), 0, nullptr);
        password = p ? p : "";
        curl_free(p);
    }
    bare = url.substr(0, host) + url.substr(at + 1);
    return true;
}

// Empty items are dropped, so a doubled or trailing comma does no harm. A blank beside a comma
// stays in its item, and plain_address then refuses it.
std::vector<std::string> split_list(const std::string &s)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

// An address of a header or an envelope: no line break, no angle bracket, an '@'.
bool plain_address(const std::string &a)
{
    // Recipients go between angle brackets into the envelope and once more into the To line, where
    // a line break would start a new header and a comma a second address. Beyond that only an '@'
    // and at most 255 bytes are asked for.
    return !a.empty() && a.size() < 256 && a.find('@') != std::string::npos &&
           a.find_first_of("<>\r\n\t ,;") == std::string::npos;
}

// Fills r from one route table: first the way of sending, then the filters and times that all
// three kinds share. It stops at the first bad value with r half filled, and read_rules then drops
// that r.
bool read_route(const toml::table &t, size_t index, Route &r, std::string &error)
{
    r.name = t["name"].value_or(std::string("route") + std::to_string(index + 1));
    // what may be a reference to error itself, as in why(error). That works because the whole
    // right side is built before error is assigned.
    const auto why = [&](const std::string &what) {
        error = "route '" + r.name + "': " + what;
        return false;
    };
    // Counts keys, whatever their type. A single key of the wrong type passes this test and ends
    // in the last else below.
    const int kinds =
        (t.contains("smtp") ? 1 : 0) + (t.contains("webhook") ? 1 : 0) + (t.contains("command") ? 1 : 0);
    if (kinds != 1) return why("needs exactly one of smtp, webhook, command");
    if (auto smtp = t["smtp"].value<std::string>()) {
        r.kind = Route::Mail;
        std::string to;
        // A list of addresses is joined with commas, since smtp_route takes one text, the form the
        // command line gives.
        if (auto list = t["to"].as_array())
            for (const auto &a : *list) to += (to.empty() ? "" : ",") + a.value_or(std::string());
        else to = t["to"].value_or(std::string());
        if (!smtp_route(*smtp, to, r, error)) return why(error);
        // These keys are read after the URL and win over it: password replaces the one from the
        // URL, and password_file replaces either.
        if (auto u = t["user"].value<std::string>()) r.user = *u;
        if (auto p = t["password"].value<std::string>()) r.password = *p;
        if (auto f = t["password_file"].value<std::string>()) {
            // The first line is the password, without its line feed. An empty file fails like an
            // unreadable one, because getline has nothing to give.
            std::ifstream in(*f);
            if (!in || !std::getline(in, r.password)) return why("its password_file " + *f + " cannot be read");
        }
        // smtp_route has already filled from, with the URL's user if that holds an '@', else with
        // a local default. The key replaces it, and the check covers both cases.
        r.from = t["from"].value_or(r.from);
        if (!plain_address(r.from)) return why("'from' must be one address");
        r.starttls = t["starttls"].value_or(false);
    } else if (auto hook = t["webhook"].value<std::string>()) {
        if (!webhook_route(*hook, r, error)) return why(error);
        r.format = t["format"].value_or(std::string("json"));
        if (r.format != "json" && r.format != "ntfy") return why("format is json or ntfy");
    } else if (auto cmd = t["command"].as_array()) {
        r.kind = Route::Command;
        // Elements that are not texts are skipped here and noticed below, where argv is then
        // shorter than the list. The path must be absolute because posix_spawn does not search
        // PATH.
        for (const auto &a : *cmd)
            if (auto s = a.value<std::string>()) r.argv.push_back(*s);
        if (r.argv.empty() || r.argv.size() != cmd->size() || r.argv[0].empty() || r.argv[0][0] != '/')
            return why("command is a list of texts whose first is an absolute path");
    } else {
        return why("smtp and webhook are texts, command a list of texts");
    }
    if (auto list = t["loggers"].as_array())
        for (const auto &a : *list) {
            const std::string s = a.value_or(std::string());
            char *end = nullptr;
            // Base 16 with an optional leading '#': "#01A2B3" and "01A2B3" both give 107187. *end
            // is non-zero when characters are left over, and the ceiling is 24 bits.
            const unsigned long v = std::strtoul(s.c_str() + (s.rfind('#', 0) == 0 ? 1 : 0), &end, 16);
            if (s.empty() || *end || v > 0xFFFFFF) return why("loggers are serials such as \"01A2B3\"");
            r.loggers.push_back(static_cast<unsigned>(v));
        }
    if (auto list = t["channels"].as_array())
        for (const auto &a : *list) {
            const auto c = a.value<int64_t>();
            if (!c || *c < 1 || *c > 255) return why("channels are numbers 1..255");
            r.channels.push_back(static_cast<int>(*c));
        }
    if (auto list = t["kinds"].as_array())
        for (const auto &a : *list) {
            const auto k = kind_of(a.value_or(std::string()));
            if (!k) return why("kinds are limit, beacon, silent, battery, clock, store, trend, forecast");
            r.kinds.push_back(*k);
        }
    // Fetched as a node because duration_s takes a number as well as a text. Without the key
    // repeat_s stays 0, which means no repeat.
    if (const auto *n = t.get("repeat")) {
        r.repeat_s = duration_s(*n);
        if (r.repeat_s < 0) return why("repeat is a duration such as \"4h\" or \"30min\"");
    }
    r.cleared = t["cleared"].value_or(true);
    if (auto d = t["digest"].value<std::string>()) {
        int h = -1, m = -1;
        char end = 0;
        // The %c is there to catch a tail: "08:00" converts two items and passes, "08:00x"
        // converts three and is refused. "08:00" becomes minute 480 of the day.
        if (std::sscanf(d->c_str(), "%d:%d%c", &h, &m, &end) != 2 || h < 0 || h > 23 || m < 0 || m > 59)
            return why("digest is a time of day such as \"08:00\"");
        r.digest_min = h * 60 + m;
    }
    return true;
}

std::string state_word(AlarmNews::What w) { return w == AlarmNews::Raised ? "raised" : "cleared"; }

JsonLine alarm_json(const AlarmState &a, const std::string &state)
{
    JsonLine j;
    j.add("state", state)
        .add("kind", kind_name(a.kind))
        .add("serial", serial_hex(a.serial))
        .add("logger", a.logger);
    // Channel 0 stands for no channel, so a receiver must expect channel and unit to be absent.
    // Beacon and store alarms likewise go out without value and limit.
    if (a.channel) j.add("channel", a.channel).add("unit", a.unit);
    if (a.kind != AlarmKind::Beacon && a.kind != AlarmKind::Store)
        j.add("value", std::optional<double>(a.value)).add("limit", std::optional<double>(a.limit));
    j.add("logger_time", a.logger_time).add("since", a.since);
    if (!a.cleared.empty()) j.add("cleared", a.cleared);
    j.add("text", a.text);
    return j;
}

// libcurl reads the mail from here.
struct Upload {
    std::string data;
    size_t at = 0;
};

// Hands over the next piece, at most what libcurl's buffer holds. at never passes the end of data,
// and the 0 returned once all is read tells libcurl that the mail is complete.
size_t read_upload(char *buf, size_t size, size_t n, void *p)
{
    auto *u = static_cast<Upload *>(p);
    const size_t k = std::min(size * n, u->data.size() - u->at);
    std::memcpy(buf, u->data.data() + u->at, k);
    u->at += k;
    return k;
}

// Without a callback libcurl writes the answer's body to stdout. The full count must be returned,
// as a smaller one makes libcurl abort the transfer.
size_t ignore_body(char *, size_t size, size_t n, void *) { return size * n; }

std::string rfc5322_date()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char s[64];
    std::strftime(s, sizeof s, "%a, %d %b %Y %H:%M:%S %z", &tm);
    return s;
}

// A header's text: one line; a non-ASCII text as an encoded word.
std::string header_text(const std::string &text)
{
    const std::string line = visible(text);
    if (std::all_of(line.begin(), line.end(), [](unsigned char c) { return c < 0x80; })) return line;
    static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Base64 by hand: three bytes make 24 bits, read out as four groups of six. A short last group
    // is padded with '='. The two bytes C3 BC give the groups 48, 59 and 48 and so "w7w=".
    for (size_t i = 0; i < line.size(); i += 3) {
        uint32_t v = static_cast<unsigned char>(line[i]) << 16;
        if (i + 1 < line.size()) v |= static_cast<unsigned char>(line[i + 1]) << 8;
        if (i + 2 < line.size()) v |= static_cast<unsigned char>(line[i + 2]);
        out += b64[v >> 18 & 63];
        out += b64[v >> 12 & 63];
        out += i + 1 < line.size() ? b64[v >> 6 & 63] : '=';
        out += i + 2 < line.size() ? b64[v & 63] : '=';
    }
    return "=?UTF-8?B?" + out + "?=";
}

// True means only that the transfer went through. An HTTP 500 also ends in CURLE_OK, which is why
// post looks at the status afterwards.
bool curl_run(CURL *c, const std::string &what, std::string &error)
{
    char message[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    // Keeps libcurl from using signals for its time-outs, which does not go together with several
    // threads in a process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) return true;
    error = what + ": " + (message[0] ? message : curl_easy_strerror(rc));
    return false;
}

bool send_mail(const Route &r, const Notice &n, std::string &error)
{
    CURL *c = curl_easy_init();
    if (!c) {
        error = "no mail transfer (libcurl)";
        return false;
    }
    // libcurl holds a pointer to this object and reads from it during the transfer, so it has to
    // outlive curl_run.
    Upload mail;
    std::string to_line;
    curl_slist *rcpt = nullptr;
    for (const std::string &t : r.to) {
        rcpt = curl_slist_append(rcpt, ("<" + t + ">").c_str());
        to_line += (to_line.empty() ? "" : ", ") + t;
    }
    char id[96];
    std::snprintf(id, sizeof id, "<tavo.%lld.%d@%s>", static_cast<long long>(std::time(nullptr)), ::getpid(),
                  "collector");
    mail.data = "Date: " + rfc5322_date() + "\r\nTo: " + to_line + "\r\nFrom: " + r.from +
                "\r\nSubject: " + header_text(n.subject) + "\r\nMessage-ID: " + id +
                "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                "Content-Transfer-Encoding: 8bit\r\n\r\n";
    std::istringstream body(n.text);
    // SMTP wants CR LF at each line end, while compose ends its lines with a bare line feed, which
    // getline takes off.
    for (std::string line; std::getline(body, line);) mail.data += line + "\r\n";
    curl_easy_setopt(c, CURLOPT_URL, r.smtp.c_str());
    // libcurl copies text options, so temporaries are fine here. The recipient list is not copied
    // and is freed only after the transfer.
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, ("<" + r.from + ">").c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    // With CURLUSESSL_ALL the transfer fails if the server offers no STARTTLS; with CURLUSESSL_TRY
    // it then goes on unencrypted.
    curl_easy_setopt(c, CURLOPT_USE_SSL, r.starttls ? CURLUSESSL_ALL : CURLUSESSL_TRY);
    if (!r.user.empty()) curl_easy_setopt(c, CURLOPT_USERNAME, r.user.c_str());
    if (!r.password.empty()) curl_easy_setopt(c, CURLOPT_PASSWORD, r.password.c_str());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(c, CURLOPT_READDATA, &mail);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, r.timeout_s);
    // Connecting gets 10 s at most, or the whole limit if that is shorter: 10 of the default 20 s,
    // but 5 of 5.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, std::min(10L, r.timeout_s));
    // r.smtp can stand in the message because split_user has taken the user and password out of
    // it.
    const bool ok = curl_run(c, "mail to " + to_line + " by " + r.smtp, error);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(c);
    return ok;
}

bool post(const Route &r, const Notice &n, std::string &error)
{
    CURL *c = curl_easy_init();
    if (!c) {
        error = "no HTTP transfer (libcurl)";
        return false;
    }
    curl_slist *headers = nullptr;
    std::string body;
    if (r.format == "ntfy") {
        // ntfy's publish: the message as the body, its title in a header.
        body = n.text;
        headers = curl_slist_append(headers, ("Title: " + header_text(n.subject)).c_str());
        headers = curl_slist_append(headers, "Tags: warning");
        headers = curl_slist_append(headers, "Content-Type: text/plain; charset=utf-8");
    } else {
        body = n.json;
        headers = curl_slist_append(headers, "Content-Type: application/json");
    }
    curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // CURLOPT_POSTFIELDS keeps the pointer and does not copy, so body must live until the transfer
    // is over.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, ignore_body);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, r.timeout_s);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, std::min(10L, r.timeout_s));
    bool ok = curl_run(c, "webhook " + r.name, error);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // libcurl does not follow redirects unless told to, so a 301 counts as a failure just as a 500
    // does.
    if (ok && (status < 200 || status > 299)) {
        error = "webhook " + r.name + ": the receiver answered HTTP " + std::to_string(status);
        ok = false;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return ok;
}

bool run_command(const Route &r, const Notice &n, std::string &error)
{
    // Close-on-exec keeps both pipe ends out of the command, which gets only the copy made as its
    // stdin. If it also held the writing end, it would never see the end of its input.
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        error = "command " + r.argv[0] + ": no pipe: " + std::strerror(errno);
        return false;
    }
    // envp points into these strings, so the vector must not change until posix_spawn has
    // returned.
    std::vector<std::string> env_text = {"TAVO_SUBJECT=" + visible(n.subject), "TAVO_TEXT=" + n.text,
                                         "TAVO_JSON=" + n.json};
    std::vector<char *> envp;
    // Inherited TAVO_ variables are left out, so that each name occurs once and belongs to this
    // notice.
    for (char **e = environ; e && *e; ++e)
        if (std::strncmp(*e, "TAVO_", 5) != 0) envp.push_back(*e);
    for (std::string &e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char *> argv;
    for (const std::string &a : r.argv) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    pid_t pid = -1;
    // The error number is the return value, not errno. SIGPIPE is blocked only after this call,
    // because the command would inherit the blocked signal.
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    if (rc != 0) {
        ::close(in[1]);
        error = "command " + r.argv[0] + ": " + std::strerror(rc);
        return false;
    }
    // The JSON goes in while the command runs; a command that does not read it is no fault, and
    // its closed pipe must not end the collector (SIGPIPE is held back for this thread).
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    size_t at = 0;
    while (at < n.json.size()) {
        // A pipe may take less than offered, so at moves on by what went in. With SIGPIPE blocked,
        // a reader that has gone shows as -1 and ends the loop.
        const ssize_t k = ::write(in[1], n.json.data() + at, n.json.size() - at);
        if (k <= 0) break;
        at += static_cast<size_t>(k);
    }
    ::close(in[1]);
    const timespec none{0, 0};
    // A SIGPIPE from the writes is still pending here. It is taken out without waiting before the
    // old mask returns, since unblocking it first would deliver it.
    while (sigtimedwait(&pipe_set, nullptr, &none) == SIGPIPE) {}
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(r.timeout_s);
    int status = 0;
    for (;;) {
        // WNOHANG gives 0 while the command runs, so the loop looks again every 20 ms. The
        // deadline is on the steady clock, which a change of the system time does not move.
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) {
            error = "command " + r.argv[0] + ": lost";
            return false;
        }
        // After SIGKILL a blocking waitpid collects the process, which would otherwise stay as a
        // zombie.
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            error = "command " + r.argv[0] + ": no end after " + std::to_string(r.timeout_s) + " s (killed)";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    error = "command " + r.argv[0] + ": " +
            (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                               : std::string("ended by a signal"));
    return false;
}

}  // namespace

bool Route::takes(const AlarmState &a) const
{
    // The three filters must all agree. An alarm with channel 0 skips the channel list, so a route
    // for channel 2 alone still hears of alarms that concern no channel.
    return contains(loggers, a.serial) && (a.channel == 0 || contains(channels, a.channel)) &&
           contains(kinds, a.kind);
}

bool smtp_route(const std::string &url, const std::string &to, Route &out, std::string &error)
{
    out.kind = Route::Mail;
    if (url.rfind("smtp://", 0) != 0 && url.rfind("smtps://", 0) != 0) {
        error = "the mail server is smtp://[USER:PASSWORD@]HOST:PORT or smtps://...";
        return false;
    }
    if (!split_user(url, out.smtp, out.user, out.password)) {
        error = "the mail server's address cannot be read";
        return false;
    }
    out.to = split_list(to);
    if (out.to.empty() || !std::all_of(out.to.begin(), out.to.end(), plain_address)) {
        error = "the recipients are addresses such as office@example.net, separated by commas";
        return false;
    }
    // A from the caller has already set is kept, and so is a name, which is why read_route can set
    // the name first.
    if (out.from.empty())
        out.from = out.user.find('@') != std::string::npos ? out.user : "tavo-collector@localhost";
    if (out.name.empty()) out.name = "mail";
    return true;
}

bool webhook_route(const std::string &url, Route &out, std::string &error)
{
    out.kind = Route::Webhook;
    if ((url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) ||
        url.find_first_of(" \r\n\t") != std::string::npos) {
        error = "a webhook is an http:// or https:// URL";
        return false;
    }
    out.url = url;
    if (out.name.empty()) out.name = "webhook";
    return true;
}

// A failure can leave out partly filled, with the site, the settings and the routes read before
// the bad one.
bool read_rules(const std::string &path, NotifyConfig &out, std::string &error)
{
    toml::table t;
    try {
        t = toml::parse_file(path);
    } catch (const toml::parse_error &e) {
        std::ostringstream where;
        where << path << ":" << e.source().begin.line << ": " << e.description();
        error = where.str();
        return false;
    }
    // Passing the present value as the default keeps what out already holds when a key is absent;
    // the settings below work the same way.
    out.site = t["site"].value_or(out.site);
    if (const toml::table *a = t["alarms"].as_table()) {
        AlarmSettings &s = out.settings;
        s.hysteresis = (*a)["hysteresis"].value_or(s.hysteresis);
        s.battery_low = (*a)["battery_low"].value_or(s.battery_low);
        s.silent_rounds = (*a)["silent_rounds"].value_or(s.silent_rounds);
        s.clock_limit = (*a)["clock_limit"].value_or(s.clock_limit);
        s.battery_days = (*a)["battery_days"].value_or(s.battery_days);
        // Each pair ties a key to the field it fills. An absent key leaves the default, and "14d"
        // gives 1209600.
        for (auto [name, field] :
             {std::pair{"trend_window", &s.trend_window}, std::pair{"trend_lead", &s.trend_lead},
              std::pair{"battery_window", &s.battery_window}})
            if (const toml::node *n = a->get(name)) {
                *field = duration_s(*n);
                if (*field < 0) {
                    error = path + ": [alarms] " + name + " is a duration such as \"30min\" or \"14d\"";
                    return false;
                }
            }
        if (s.hysteresis < 0 || s.battery_low < 0 || s.silent_rounds < 0 || s.clock_limit < 0 ||
            s.battery_days < 0) {
            error = path + ": the [alarms] settings are numbers of 0 or more";
            return false;
        }
    }
    if (const toml::array *routes = t["route"].as_array()) {
        for (size_t i = 0; i < routes->size(); ++i) {
            const toml::table *rt = (*routes)[i].as_table();
            Route r;
            // The index counts routes that out held before, so after one route from elsewhere the
            // first unnamed one here is called "route2".
            if (!rt || !read_route(*rt, out.routes.size(), r, error)) {
                error = path + ": " + (rt ? error : "every [[route]] is a table");
                return false;
            }
            out.routes.push_back(std::move(r));
        }
    }
    return true;
}

Notice compose(const std::string &site, const std::vector<AlarmNews> &news, const std::vector<AlarmState> &repeats,
               bool digest)
{
    Notice n;
    long raised = 0, cleared = 0;
    std::string items;
    // News come before repeats in the text and in the JSON array alike. items collects the array's
    // elements, already joined with commas.
    for (const AlarmNews &a : news) {
        (a.what == AlarmNews::Raised ? raised : cleared) += 1;
        n.text += (a.what == AlarmNews::Raised ? "ALARM    " : "CLEARED  ") + visible(a.alarm.text) + ", since " +
                  a.alarm.since + (a.what == AlarmNews::Cleared ? ", cleared " + a.alarm.cleared : "") + "\n";
        items += (items.empty() ? "" : ",") + alarm_json(a.alarm, state_word(a.what)).str();
    }
    for (const AlarmState &a : repeats) {
        n.text += "STILL    " + visible(a.text) + ", since " + a.since + "\n";
        items += (items.empty() ? "" : ",") + alarm_json(a, "open").str();
    }
    std::string what;
    const auto part = [&](long k, const char *one, const char *many) {
        // A count of zero leaves no trace. Two raised and one repeated give "2 alarms, 1 still
        // open".
        if (k) what += (what.empty() ? "" : ", ") + std::to_string(k) + " " + (k == 1 ? one : many);
    };
    part(raised, "alarm", "alarms");
    part(static_cast<long>(repeats.size()), "still open", "still open");
    part(cleared, "cleared", "cleared");
    // The subject quotes one alarm, the first news if there are any. It goes in raw; header_text
    // and run_command pass the subject through visible().
    const std::string first = !news.empty()      ? news.front().alarm.text
                              : !repeats.empty() ? repeats.front().text
                                                 : "";
    n.subject = "[TAVO" + (site.empty() ? "" : " " + site) + "] " + what + (first.empty() ? "" : ": " + first);
    // A digest replaces the subject but keeps the STILL lines built above. It has a text even when
    // nothing is open.
    if (digest) {
        n.subject = "[TAVO" + (site.empty() ? "" : " " + site) + "] daily digest: " +
                    (repeats.empty() ? "no open alarm" : std::to_string(repeats.size()) + " open");
        if (repeats.empty()) n.text = "No alarm is open.\n";
    }
    JsonLine j;
    j.add("site", site).add("title", n.subject).add("text", n.text);
    n.json = j.str();
    // The array is put in front of the closing brace, so str() has to end with exactly that brace;
    // with a line feed after it the array would land outside the object.
    n.json.insert(n.json.size() - 1, ",\"alarms\":[" + items + "]");
    return n;
}

bool deliver(const Route &r, const Notice &n, std::string &error)
{
    curl_ready();
    switch (r.kind) {
    case Route::Mail: return send_mail(r, n, error);
    case Route::Webhook: return post(r, n, error);
    case Route::Command: return run_command(r, n, error);
    }
    return false;
}

}  // namespace host
