// web_server: routes, the token and the asset folders of tavocli serve (see web_server.h).
#include <host/web_server.h>

#include <host/backlog.h>
#include <host/collect_json.h>
#include <host/data_folder.h>
#include <host/report_pdf.h>
#include <host/web_pages.h>
#include <host/web_receiver.h>

#include <merix/gl.h>

#include <httplib.h>
#include <arpa/inet.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr const char *kCookie = "tavo_session";
constexpr int64_t kTimeBound = int64_t{1} << 40;  // from and to stay far from overflow
// A download is built whole in memory before it is sent; this bounds it. One row more gets a 413
// instead of a cut file.
constexpr long kMaxDownloadRows = 2000000;
constexpr uintmax_t kMaxAssetBytes = 4u << 20;
// Seven days back from the logger's newest value, used when a request gives neither days nor from.
constexpr int64_t kDefaultRange = 7 * 86400;
// Counted from the login. Use does not extend it, as session_ok leaves expires alone.
constexpr int64_t kSessionSeconds = 12 * 3600;
constexpr size_t kSessionsMax = 10000;
constexpr int kListenBacklog = 512;
// The receiver reads the body itself: httplib must not take it for a form of its own.
constexpr const char *kFormType = "X-Tavo-Upload-Type";

// Set on the thread that answers a connection beyond the limit: every request on it gets 503.
thread_local bool t_over_limit = false;
// Set while the answer of this thread's request came from the cache.
thread_local bool t_cached = false;

// What the pages and the API answered in the last seconds: many readers of the same site ask for
// the same few things (the overview, a logger's page, the metrics), and the store changes with
// the collector's rounds, not from one second to the next. An upload received clears it.
class ResponseCache {
public:
    // Counted in whole clock seconds with the last one included: an answer put at second 100 has
    // until = 102, is still given at 102 and no longer at 103.
    static constexpr int64_t kSeconds = 2;
    static constexpr size_t kEntriesMax = 1024;
    static constexpr size_t kBodyMax = 4u << 20;
    // Bounds the sum of the stored bodies; keys and headers are not counted in it.
    static constexpr size_t kBytesMax = 64u << 20;

    bool get(const std::string &key, httplib::Response &res)
    {
        std::lock_guard l(mu_);
        const auto it = entries_.find(key);
        if (it == entries_.end() || it->second.until < now()) return false;
        res.status = it->second.status;
        // Replaces the headers that the pre-routing handler has just set. The stored answer went
        // through the same handler and brings its own copies; adding instead would double them.
        res.headers = it->second.headers;
        res.body = it->second.body;
        return true;
    }
    // Expired entries go first, so that the bounds are checked against live ones. When the cache
    // is full, the new answer is simply not kept; a live entry of another key is not pushed out
    // for it.
    void put(const std::string &key, const httplib::Response &res)
    {
        if (res.body.size() > kBodyMax) return;
        std::lock_guard l(mu_);
        const int64_t t = now();
        // The predicate does work of its own: it takes each removed body off bytes_, which must
        // stay the sum of the bodies held.
        std::erase_if(entries_, [&](const auto &e) {
            if (e.second.until >= t) return false;
            bytes_ -= e.second.body.size();
            return true;
        });
        if (entries_.size() >= kEntriesMax || bytes_ + res.body.size() > kBytesMax) return;
        // Two threads can miss the same key and both put their answer. The older body must come
        // off bytes_ first, or the sum would grow with each such pair.
        if (const auto old = entries_.find(key); old != entries_.end()) {
            bytes_ -= old->second.body.size();
            entries_.erase(old);
        }
        entries_[key] = {t + kSeconds, res.status, res.headers, res.body};
        bytes_ += res.body.size();
    }
    void clear()
    {
        std::lock_guard l(mu_);
        entries_.clear();
        bytes_ = 0;
    }

private:
    // The steady clock, so that setting the system's time neither keeps old answers nor drops
    // fresh ones.
    static int64_t now()
    {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    struct Entry {
        int64_t until = 0;
        int status = 200;
        httplib::Headers headers;
        std::string body;
    };
    std::mutex mu_;
    std::map<std::string, Entry> entries_;
    size_t bytes_ = 0;
};

// Answers that depend on the request alone, once its reader may see them.
bool cacheable(const httplib::Request &req)
{
    // The key is the request's target with its query, not its reader. That works because the pages
    // look at the server's options, such as open(), and not at the session; a handler whose answer
    // depends on who asks must be left out here.
    return req.method == "GET" && req.path != "/login" && req.path.rfind("/static/", 0) != 0 &&
           req.path.rfind("/dygraphs/", 0) != 0;
}

// httplib's pool with a bound: at most limit connections are served (running or waiting for a
// worker); a further one goes to a thread of its own that only says 503, so that it is closed.
class BoundedPool : public httplib::TaskQueue {
public:
    // Starts workers + 1 threads, the last of them for the refusals. They start in the
    // constructor's body, when the mutex, the queues and the flags are already set up, because
    // work uses them at once.
    BoundedPool(size_t workers, size_t limit) : limit_(limit)
    {
        for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(jobs_, false); });
        threads_.emplace_back([this] { work(refused_, true); });
    }
    // open_ counts a connection from here until its job has ended, so those that wait count too.
    // With 8 workers and a limit of 100, 8 are served and 92 wait; the next goes to refused_.
    void enqueue(std::function<void()> fn) override
    {
        bool over = false;
        {
            std::lock_guard l(mu_);
            over = open_ >= limit_;
            if (!over) {
                ++open_;
                jobs_.push_back(std::move(fn));
            } else {
                refused_.push_back(std::move(fn));
            }
        }
        // One thread of the kind: waking every idle worker for each connection is a herd that
        // holds up the accepting thread.
        (over ? refused_cv_ : jobs_cv_).notify_one();
    }
    // stop_ is set under the mutex, so that a thread between its check and its wait cannot miss
    // it. Jobs already queued are still run, as work returns once its queue is empty.
    void shutdown() override
    {
        {
            std::lock_guard l(mu_);
            stop_ = true;
        }
        jobs_cv_.notify_all();
        refused_cv_.notify_all();
        for (std::thread &t : threads_) t.join();
        threads_.clear();
    }

private:
    void work(std::deque<std::function<void()>> &queue, bool over)
    {
        // Set once for the thread's whole life. The pre-routing handler can read it because
        // httplib answers a connection's requests inside fn, on this same thread.
        t_over_limit = over;
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock l(mu_);
                (over ? refused_cv_ : jobs_cv_).wait(l, [&] { return stop_ || !queue.empty(); });
                // The wait ends with a job or with stop_, so an empty queue here means stop. Jobs
                // left in the queue are taken first.
                if (queue.empty()) return;
                fn = std::move(queue.front());
                queue.pop_front();
            }
            // Runs without the mutex: it can last as long as the connection, and enqueue must not
            // wait for it.
            fn();
            // Refused jobs did not raise open_, so they must not lower it; it is unsigned and
            // would wrap round at 0.
            if (!over) {
                std::lock_guard l(mu_);
                --open_;
            }
        }
    }

    std::mutex mu_;
    std::condition_variable jobs_cv_, refused_cv_;
    std::deque<std::function<void()>> jobs_, refused_;
    std::vector<std::thread> threads_;
    size_t open_ = 0, limit_;
    bool stop_ = false;
};

// Two hex digits a byte: 32 bytes give 64 characters. getrandom may give fewer bytes than asked or
// be interrupted, so the loop asks again for the rest.
std::string random_hex(size_t bytes)
{
    std::string raw(bytes, '\0');
    for (size_t got = 0; got < bytes;) {
        const ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
        else if (errno != EINTR) break;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : raw) {
        s += kHex[c >> 4];
        s += kHex[c & 15];
    }
    return s;
}

// The value of one cookie of a Cookie header; "" when it is not there.
std::string cookie(const std::string &header, const std::string &name)
{
    // Cookies are taken one at a time and their names compared whole: in "a=1; tavo_session=ab"
    // the second round finds ab, while a cookie named xtavo_session would not match. The first
    // match counts.
    size_t at = 0;
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
        const size_t end = std::min(header.find(';', at), header.size());
        const std::string part = header.substr(at, end - at);
        const size_t eq = part.find('=');
        if (eq != std::string::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
        at = end;
    }
    return "";
}

// A path that could name something outside the folders: "..", a hidden name, a backslash, a NUL.
bool unsafe_path(const std::string &path)
{
    if (path.empty() || path[0] != '/' || path.find('\\') != std::string::npos ||
        path.find('\0') != std::string::npos)
        return true;
    // One search finds both "/.." and a name that starts with a dot. Dots inside a name, as in
    // /static/a..b, pass.
    return path.find("/.") != std::string::npos;
}

const char *content_type(const fs::path &p)
{
    const std::string ext = p.extension().string();
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".js") return "text/javascript; charset=utf-8";
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".png") return "image/png";
    if (ext == ".ico") return "image/x-icon";
    // The type for an unknown ending, compared with its case. The nosniff header set for each
    // answer tells the browser not to guess another.
    return "application/octet-stream";
}

bool parse_serial_hex(const std::string &text, unsigned &serial)
{
    // The caller must pass hex digits alone, as the routes' patterns ensure, since stoul throws on
    // a text without any. Six digits are the serial's 24 bits: "0001a2" gives 418, and "000000" is
    // refused.
    if (text.empty() || text.size() > 6) return false;
    serial = static_cast<unsigned>(std::stoul(text, nullptr, 16));
    return serial != 0;
}

}  // namespace

bool parse_listen(const std::string &text, std::string &host, int &port, std::string &error)
{
    // Set before the checks, so that each return false below carries the message; a success clears
    // it. host may already be changed when the port turns out bad.
    error = "--listen takes ADDRESS:PORT (for instance 127.0.0.1:8080 or [::1]:8080), not '" + text + "'";
    size_t colon;
    // An IPv6 address needs its brackets, and the ':' must follow them directly: "[::1]:8080" has
    // close = 4 and colon = 5 and gives the host ::1.
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = text.rfind(':');
        // Without brackets a second ':' is refused, since in "::1:8080" the port cannot be told
        // from the address.
        if (colon == std::string::npos || text.find(':') != colon) return false;
        host = text.substr(0, colon);
    }
    const std::string digits = text.substr(colon + 1);
    // Five digits at most keep stoi within int: 99999 is still read, then refused as above 65535.
    // Port 0 passes and lets bind choose a free port.
    if (host.empty() || digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    port = std::stoi(digits);
    if (port > 65535) return false;
    error.clear();
    return true;
}

bool is_loopback(const std::string &host)
{
    if (host == "localhost") return true;
    in_addr a4{};
    if (::inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    in6_addr a6{};
    return ::inet_pton(AF_INET6, host.c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
}

// The first line alone counts. Blanks at both ends and the CR of a file with CR LF line ends are
// cut before the length is checked. what names the secret in the messages.
bool read_token_file(const std::string &path, std::string &token, std::string &error, const std::string &what)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        error = "cannot read the " + what + " file " + path + ": " + std::strerror(errno);
        return false;
    }
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && blank(line.back())) line.pop_back();
    size_t start = 0;
    while (start < line.size() && blank(line[start])) ++start;
    token = line.substr(start);
    if (token.size() < 16 || token.size() > 1024) {
        error = "the " + what + " in " + path + " must be 16 to 1024 characters on its first line";
        return false;
    }
    return true;
}

bool same_secret(const std::string &a, const std::string &b)
{
    // Every byte of the longer text is looked at, whatever differs first.
    const size_t n = std::max(a.size(), b.size());
    // Different lengths alone make the texts differ. Without this "ab" would equal "ab" with a NUL
    // behind it, as bytes past the end are read as 0.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= x ^ y;
    }
    // Two empty texts do not match, so a secret that is not set cannot be met by an empty entry.
    return diff == 0 && n > 0;
}

// "" means that the server may listen. A token or users allow any address; without them just a
// loopback one will do, as open() then lets everybody in.
std::string listen_refusal(const WebOptions &o)
{
    if (!o.token.empty() || !o.users.empty() || is_loopback(o.host)) return "";
    return "refusing to listen on " + o.host +
           " without users (--add-user) or --token-file: only a loopback address (127.0.0.1, ::1) is served "
           "to everybody";
}

// What the server's threads share. A request passes the pre-routing handler (limits, path, access,
// cache), then its route's handler, which mostly takes a Lease and builds the answer from copies
// of the rows, then the post-routing handler, which may cache it. store_mutex, session_mutex and
// pool_mutex guard the stores, the logins and the idle list. The decoder's lock is taken after
// store_mutex, not before it.
struct WebServer::Impl {
    Store &main_store;  // the receiver's, and every reader's when there is no pool of readers
    WebOptions o;
    httplib::Server svr;
    std::mutex store_mutex;  // a store (and the library's decoder) belongs to one thread at a time
    bool charts = false;
    int listen_fd = -1;  // the listening socket, seen when httplib makes it

    struct Session {
        std::string user;
        int64_t expires = 0;
    };
    std::mutex session_mutex;
    std::map<std::string, Session> sessions;
    ResponseCache cache;

    // Readers of the store, each used by one request at a time; without them, the one store.
    std::vector<std::unique_ptr<Store>> readers;
    // Points into readers, which owns the stores. readers is filled in bind before run serves
    // requests and does not change later, so Lease may test whether it is empty without a lock.
    std::vector<Store *> idle;
    std::mutex pool_mutex;
    std::condition_variable pool_freed;

    Impl(Store &s, WebOptions options) : main_store(s), o(std::move(options)) {}

    // The store of the request this thread answers, while it holds a lease.
    static Store *&current()
    {
        thread_local Store *s = nullptr;
        return s;
    }
    // Valid while a Lease lives on this thread. Before and after that current() is null, so a
    // handler makes its Lease before the first call that reads the store.
    static Store &store() { return *current(); }

    // A store for one request: a reader of the pool, or the one store under its lock.
    class Lease {
    public:
        // Waits until a store is free. A handler takes one Lease and no second: with the one store
        // the thread would lock a mutex it already holds, with a pool it could wait for a reader
        // that it holds itself.
        explicit Lease(Impl &s) : s_(s)
        {
            if (s_.readers.empty()) {
                lock_ = std::unique_lock(s_.store_mutex);
                current() = &s_.main_store;
                return;
            }
            std::unique_lock l(s_.pool_mutex);
            s_.pool_freed.wait(l, [&] { return !s_.idle.empty(); });
            current() = s_.idle.back();
            s_.idle.pop_back();
        }
        // The reader goes back to the idle list before current() is cleared, as the list takes it
        // from there. With the one store nothing is handed back; lock_ frees the mutex when the
        // members go.
        ~Lease()
        {
            if (!s_.readers.empty()) {
                {
                    std::lock_guard l(s_.pool_mutex);
                    s_.idle.push_back(current());
                }
                s_.pool_freed.notify_one();
            }
            current() = nullptr;
        }
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;

    private:
        Impl &s_;
        std::unique_lock<std::mutex> lock_;
    };

    // No token and no users: each reader is let in, the login page leads back to "/", and the
    // pages offer no logout.
    bool open() const { return o.token.empty() && o.users.empty(); }

    std::string new_session(const std::string &user)
    {
        const int64_t now = std::time(nullptr);
        const std::string id = random_hex(32);
        std::lock_guard l(session_mutex);
        // Ended sessions are cleared at each login, which keeps the map from filling with them. If
        // it is still at its bound, the entry with the smallest id makes room; ids are random, so
        // that is not the oldest one.
        std::erase_if(sessions, [&](const auto &s) { return s.second.expires < now; });
        if (sessions.size() >= kSessionsMax) sessions.erase(sessions.begin());
        sessions[id] = {user, now + kSessionSeconds};
        return id;
    }

    // A session past its time is refused here but not erased; the next login does that.
    bool session_ok(const std::string &id)
    {
        std::lock_guard l(session_mutex);
        const auto it = sessions.find(id);
        return it != sessions.end() && it->second.expires >= std::time(nullptr);
    }

    // Erasing an unknown or empty id does nothing, so a logout without a session is fine.
    void end_session(const std::string &id)
    {
        std::lock_guard l(session_mutex);
        sessions.erase(id);
    }

    // ---- reading the store (under a lease)

    bool load_views(std::vector<web::LoggerView> &views, std::vector<CollectorStatus> &collectors,
                    unsigned only = 0)
    {
        // only = 0 asks for every logger, which is free for that use because parse_serial_hex
        // refuses a serial of 0. The collectors are read in full either way.
        std::vector<LoggerStatus> loggers;
        std::vector<AlarmState> alarms;
        // The alarms are read once and shared out by serial below, instead of one read for each
        // logger.
        if (!store().read_status(loggers, collectors) || !store().load_alarms(alarms)) return false;
        for (LoggerStatus &st : loggers) {
            if (only && st.serial != only) continue;
            web::LoggerView v;
            // st has been moved from after this line, so the code below takes the serial from
            // v.status.
            v.status = std::move(st);
            if (!store().read_channels(v.status.serial, v.channels) ||
                !store().read_latest(v.status.serial, v.latest))
                return false;
            for (const AlarmState &a : alarms)
                if (a.serial == v.status.serial) v.alarms.push_back(a);
            views.push_back(std::move(v));
        }
        return true;
    }

    bool load_series(web::SeriesView &s, size_t max_points)
    {
        std::vector<SeriesBucket> buckets;
        // from and to are both part of the range, hence the + 1. The width is the span divided by
        // max_points and rounded up: seven days are 604801 s, which at 500 points gives 1210 s a
        // bucket. The caller sets serial, channel and the range first, and max_points must be at
        // least 1.
        const int64_t span = s.to - s.from + 1;
        s.width =
            std::max<int64_t>(1, (span + static_cast<int64_t>(max_points) - 1) / static_cast<int64_t>(max_points));
        if (!store().read_buckets(s.serial, s.channel.channel, s.from, s.to, s.width,
                                  [&](const SeriesBucket &b) { buckets.push_back(b); }))
            return false;
        s.points = web::chart_points(buckets, s.width);
        return true;
    }

    // ---- answers

    static void json(httplib::Response &res, const std::string &body)
    {
        res.set_content(body + "\n", "application/json; charset=utf-8");
    }

    // The body set here is not empty, which is how the error handler knows that the request
    // already has its answer.
    void fail(httplib::Response &res, int status, const std::string &text, bool api)
    {
        res.status = status;
        if (api) json(res, "{\"error\":" + json_string(text) + "}");
        else res.set_content(web::error_html(status, text), "text/html; charset=utf-8");
    }

    // Needs the Lease of the failed read, as the text comes from that same store.
    void store_failed(httplib::Response &res, bool api)
    {
        fail(res, 500, "cannot read the store: " + store().error(), api);
    }

    // from and to of a request; the defaults end at newest (a logger's newest value). False with
    // the answer set.
    bool range(const httplib::Request &req, httplib::Response &res, int64_t newest, int64_t &from, int64_t &to,
               bool api)
    {
        // The defaults come first, then days moves from, then from and to overrule both. days
        // counts back from newest, also when the request gives a to: days=30 puts from 2592000 s
        // before newest.
        to = newest;
        from = newest - kDefaultRange;
        if (req.has_param("days")) {
            // parse_time serves as the reader of numbers here, since it takes Unix seconds as
            // plain digits. The bound keeps the product small: 36600 days are about 3.2e9 s, well
            // inside 64 bits.
            const auto d = web::parse_time(req.get_param_value("days"));
            if (!d || *d < 1 || *d > 36600) {
                fail(res, 400, "days takes 1..36600", api);
                return false;
            }
            from = newest - *d * 86400;
        }
        for (const auto &[name, out] : {std::pair<const char *, int64_t *>{"from", &from}, {"to", &to}}) {
            // An empty value counts as not given, so that a form sent with a blank field keeps the
            // default.
            if (!req.has_param(name) || req.get_param_value(name).empty()) continue;
            const auto t = web::parse_time(req.get_param_value(name));
            if (!t || *t < -kTimeBound || *t > kTimeBound) {
                fail(res, 400, std::string(name) + " takes Unix seconds or YYYY-MM-DD[ hh:mm[:ss]]", api);
                return false;
            }
            *out = *t;
        }
        if (from > to) {
            fail(res, 400, "from lies after to", api);
            return false;
        }
        return true;
    }

    // The newest value over all channels, or now for a logger without any. A logger that has been
    // off for months so opens on its last week of values and not on an empty range.
    static int64_t newest_of(const web::LoggerView &v, int64_t now)
    {
        int64_t newest = 0;
        for (const SeriesRow &r : v.latest) newest = std::max(newest, r.ts);
        return newest ? newest : now;
    }

    // The logger of a request path; false with the answer set.
    bool one_logger(const httplib::Request &req, httplib::Response &res, web::LoggerView &view, bool api)
    {
        // Needs a Lease, because it reads the store through load_views. Each way to fail has set
        // the answer, so the caller just returns.
        unsigned serial = 0;
        if (!parse_serial_hex(req.matches[1], serial)) {
            fail(res, 400, "not a serial: " + std::string(req.matches[1]), api);
            return false;
        }
        std::vector<web::LoggerView> views;
        std::vector<CollectorStatus> collectors;
        if (!load_views(views, collectors, serial)) {
            store_failed(res, api);
            return false;
        }
        if (views.empty()) {
            fail(res, 404, "no logger #" + serial_hex(serial) + " in the store", api);
            return false;
        }
        view = std::move(views.front());
        return true;
    }

    // Lets a request in by the bearer token or by the session cookie. A user's password is not
    // taken here; it counts in login, which turns it into a session.
    bool authorised(const httplib::Request &req)
    {
        if (open()) return true;
        const std::string auth = req.get_header_value("Authorization");
        if (!o.token.empty() && auth.rfind("Bearer ", 0) == 0 && same_secret(auth.substr(7), o.token)) return true;
        const std::string id = cookie(req.get_header_value("Cookie"), kCookie);
        return !id.empty() && session_ok(id);
    }

    // The head's size and lines, the body's announced size; false with the answer set.
    bool within_limits(const httplib::Request &req, httplib::Response &res, bool upload)
    {
        // An upload's sender reads the receiver's code, a browser a page.
        const auto refuse = [&](int status, int code, const std::string &text) {
            if (!upload) return fail(res, status, text, false);
            res.status = status;
            res.set_content(web::reply_body(web::refused(status, code, text)), "text/plain; charset=iso-8859-1");
        };
        // Each header line counts its name, its value and 4 for ": " and CR LF: "Host: a" counts 4
        // + 1 + 4 = 9 bytes, as many as were sent.
        size_t head = req.method.size() + req.target.size() + req.version.size();
        for (const auto &[name, value] : req.headers) head += name.size() + value.size() + 4;
        if (req.headers.size() > kHeadLinesMax || head > kHeadBytesMax) {
            refuse(431, web::kCodeBadRequest,
                   "the request head is larger than " + std::to_string(kHeadBytesMax) + " bytes");
            return false;
        }
        // The size must be known before the body is read; a chunked body does not announce it.
        if (req.has_header("Transfer-Encoding") || (req.method == "POST" && !req.has_header("Content-Length"))) {
            refuse(411, web::kCodeBadRequest, "a request with a body must say its Content-Length");
            return false;
        }
        const size_t max = upload ? web::kUploadBodyMax : kBodyMax;
        const std::string length = req.get_header_value("Content-Length");
        // The "0" in front lets a missing Content-Length read as 0, where stoul would throw on an
        // empty text. Nine digits at most keep the number within range.
        if (length.size() > 9 || std::stoul("0" + length) > max) {
            refuse(413, web::kCodeTooLarge, "the body is larger than " + std::to_string(max) + " bytes");
            return false;
        }
        return true;
    }

    void receive(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader);
    void login(const httplib::Request &req, httplib::Response &res);

    void serve_file(const fs::path &folder, const std::string &name, httplib::Response &res)
    {
        // The file must still lie in the folder once every link is followed.
        std::error_code ec;
        const fs::path root = fs::canonical(folder, ec);
        const fs::path file = ec ? fs::path() : fs::canonical(folder / name, ec);
        // Paths are compared part by part: root must be used up for file to lie inside it. A plain
        // text prefix would also take /a/bc for a file in /a/b.
        const auto [end, _] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
        if (ec || end != root.end() || !fs::is_regular_file(file, ec) ||
            fs::file_size(file, ec) > kMaxAssetBytes) {
            fail(res, 404, "no such file", false);
            return;
        }
        std::ifstream in(file, std::ios::binary);
        std::string body((std::istreambuf_iterator<char>(in)), {});
        // Assets are not kept in the response cache; the browser may keep them for an hour
        // instead, so a changed file can take that long to show.
        res.set_header("Cache-Control", "max-age=3600");
        res.set_content(std::move(body), content_type(file));
    }

    void routes();
};

// Registers the handlers and returns. They run later on the pool's threads and hold this, so the
// Impl must stay in place for as long as the server runs.
void WebServer::Impl::routes()
{
    // One limit for the whole server, so it must let the largest upload through. within_limits
    // sets the smaller kBodyMax for the other requests.
    svr.set_payload_max_length(web::kUploadBodyMax);
    svr.set_read_timeout(10);
    svr.set_write_timeout(30);
    svr.set_keep_alive_max_count(100);
    svr.set_keep_alive_timeout(5);

    // The order of the checks matters: the connection limit, the sizes, the path, then uploads,
    // then access, and the cache last. Handled ends the request with the answer set here;
    // Unhandled passes it on to its route.
    svr.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'");
        // /metrics is read by programs too, so it gets JSON errors and a 401 like the API, not a
        // redirect to the login page.
        const bool api = req.path.rfind("/api/", 0) == 0 || req.path == "/metrics";
        const bool upload = req.path.rfind("/in/", 0) == 0;
        // Comes first, so that a refused connection costs next to nothing. The close header ends
        // it after this answer; kept alive, it would hold the one thread that refuses.
        if (t_over_limit) {
            res.set_header("Connection", "close");
            res.set_header("Retry-After", "10");
            fail(res, 503, "too many connections at once; try again", api);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!within_limits(req, res, upload)) return httplib::Server::HandlerResponse::Handled;
        if (unsafe_path(req.path)) {
            fail(res, 400, "bad path", api);
            return httplib::Server::HandlerResponse::Handled;
        }
        // Uploads pass without a token or a session, since receive checks the key in their path.
        if (upload) {
            // The request stays as it came, but httplib reads the body as bytes.
            auto &headers = const_cast<httplib::Headers &>(req.headers);
            // Drops a header of this name that the client sent itself; receive then sees just the
            // type copied below.
            headers.erase(kFormType);
            if (const auto it = headers.find("Content-Type"); it != headers.end()) {
                headers.emplace(kFormType, it->second);
                headers.erase(it);
            }
            return httplib::Server::HandlerResponse::Unhandled;
        }
        // The login page and its style sheet must be reachable before a login, and a logout at any
        // time. The cache is asked after authorised has agreed, so a stored answer does not reach
        // a reader without access.
        if (req.path == "/login" || req.path == "/logout" || req.path == "/static/style.css" || authorised(req)) {
            t_cached = cacheable(req) && cache.get(req.target, res);
            return t_cached ? httplib::Server::HandlerResponse::Handled
                            : httplib::Server::HandlerResponse::Unhandled;
        }
        // A program gets a status that it can act on, a browser is led to the login form.
        if (api) {
            res.set_header("WWW-Authenticate", "Bearer");
            fail(res, 401, "a token is needed: Authorization: Bearer TOKEN", true);
        } else {
            res.status = 303;
            res.set_header("Location", "/login");
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    svr.set_post_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        // An answer from the cache is not put back: each hit would renew its time, and a page
        // asked for every second would stay the same for good.
        if (!t_cached && res.status == 200 && cacheable(req)) cache.put(req.target, res);
        // The thread goes on to other requests, and those that end early in the pre-routing
        // handler do not set the flag themselves.
        t_cached = false;
    });
    svr.set_error_handler([this](const httplib::Request &req, httplib::Response &res) {
        // Answers with a body, from fail or from an upload, stay as they are. What is left are
        // bare statuses, such as the 404 of a path that no route takes.
        if (!res.body.empty()) return;
        const bool api = req.path.rfind("/api/", 0) == 0;
        const int status = res.status;
        fail(res, status, status == 404 ? "nothing here" : "cannot answer that request", api);
    });
    // The handler has been unwound by now and its Lease has given the store back, so this answer
    // must not read the store.
    svr.set_exception_handler([this](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        fail(res, 500, "the server failed on this request", false);
    });

    // ---- pages
    svr.Get("/", [this](const httplib::Request &, httplib::Response &res) {
        std::vector<web::LoggerView> views;
        std::vector<CollectorStatus> collectors;
        Lease lease(*this);
        if (!load_views(views, collectors)) return store_failed(res, false);
        res.set_content(web::overview_html(views, collectors, std::time(nullptr), !open()),
                        "text/html; charset=utf-8");
    });
    svr.Get("/alarms", [this](const httplib::Request &, httplib::Response &res) {
        std::vector<web::LoggerView> views;
        std::vector<CollectorStatus> collectors;
        Lease lease(*this);
        if (!load_views(views, collectors)) return store_failed(res, false);
        // The overview page again, cut down to the loggers with an open alarm; the collectors
        // stay.
        std::erase_if(views, [](const web::LoggerView &v) { return v.alarms.empty(); });
        res.set_content(web::overview_html(views, collectors, std::time(nullptr), !open()),
                        "text/html; charset=utf-8");
    });
    svr.Get(R"(/logger/([0-9A-Fa-f]+))", [this](const httplib::Request &req, httplib::Response &res) {
        const int64_t now = std::time(nullptr);
        Lease lease(*this);
        web::LoggerView view;
        if (!one_logger(req, res, view, false)) return;
        web::LoggerPage page;
        page.charts = charts;
        page.logout = !open();
        // With days, or with no range at all, the range ends at the newest value and moves along
        // with it. A given from or to fixes it.
        page.follows = !req.has_param("from") && !req.has_param("to");
        if (!range(req, res, newest_of(view, now), page.from, page.to, false)) return;
        for (const ChannelInfo &c : view.channels) {
            web::SeriesView s;
            s.serial = view.status.serial;
            s.channel = c;
            s.from = page.from;
            s.to = page.to;
            // All channels get the same range and the same 500 points at most, so they share one
            // bucket width.
            if (!load_series(s, 500)) return store_failed(res, false);
            page.series.push_back(std::move(s));
        }
        if (!store().read_events(view.status.serial, page.from, page.to, 200, page.events))
            return store_failed(res, false);
        // The link holds the range as worked out, in Unix seconds. The report so covers what the
        // page shows, even when newer values have come in before the click.
        page.report_href = "/logger/" + serial_hex(view.status.serial) +
                           "/report.pdf?from=" + std::to_string(page.from) + "&to=" + std::to_string(page.to);
        res.set_content(web::logger_html(view, page, now), "text/html; charset=utf-8");
    });
    // The audit report of the range shown, as tavocli report makes it.
    svr.Get(R"(/logger/([0-9A-Fa-f]+)/report\.(pdf|json))",
            [this](const httplib::Request &req, httplib::Response &res) {
                Lease lease(*this);
                web::LoggerView view;
                if (!one_logger(req, res, view, false)) return;
                ReportRequest rq;
                if (!range(req, res, newest_of(view, std::time(nullptr)), rq.from, rq.to, false)) return;
                rq.serial = view.status.serial;
                const bool pdf = req.matches[2] == "pdf";
                // The route's pattern allows pdf and json alone and the serial is printed as hex,
                // so the name needs no escaping inside the quoted header.
                const std::string name = serial_hex(rq.serial) + "_report." + std::string(req.matches[2]);
                std::string body, error;
                PdfOptions options;
                options.file_name = name;
                // The report takes the decoder's lock itself, as the upload receiver does.
                const bool made =
                    pdf ? report_pdf(store(), rq, options, body, error) : report_json(store(), rq, body, error);
                if (!made) return fail(res, 500, "cannot make the report: " + error, false);
                res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
                res.set_content(std::move(body), pdf ? "application/pdf" : "application/json; charset=utf-8");
            });
    svr.Get(R"(/logger/([0-9A-Fa-f]+)/data\.(csv|json))", [this](const httplib::Request &req,
                                                                 httplib::Response &res) {
        Lease lease(*this);
        web::LoggerView view;
        if (!one_logger(req, res, view, false)) return;
        int64_t from = 0, to = 0;
        if (!range(req, res, newest_of(view, std::time(nullptr)), from, to, false)) return;
        // atoi gives 0 for a text that is no number, the same value as for a request without
        // channel.
        const int channel = req.has_param("channel") ? std::atoi(req.get_param_value("channel").c_str()) : 0;
        const bool csv = req.matches[2] == "csv";
        std::string body = csv ? web::rows_csv_head() : "[";
        long rows = 0;
        if (!store().read_series(view.status.serial, channel, from, to, [&](const SeriesRow &r) {
                // Rows past the bound are counted but not kept. The count then leads to the 413
                // below, and memory stays bounded while the read goes on.
                if (++rows > kMaxDownloadRows) return;
                if (csv) body += web::rows_csv_line(r);
                else body += (rows > 1 ? ",\n" : "\n") + web::rows_json_item(r);
            }))
            return store_failed(res, false);
        if (rows > kMaxDownloadRows)
            return fail(res, 413,
                        "more than " + std::to_string(kMaxDownloadRows) + " rows: choose a shorter range", false);
        const std::string name = serial_hex(view.status.serial) + (csv ? ".csv" : ".json");
        res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
        // The body began with "[" and each row brought its own line break, with a comma before it
        // from the second row on. Without rows this gives an empty but valid array.
        res.set_content(csv ? body : body + "\n]\n",
                        csv ? "text/csv; charset=utf-8" : "application/json; charset=utf-8");
    });
    svr.Get("/login", [this](const httplib::Request &, httplib::Response &res) {
        if (open()) {
            res.status = 303;
            res.set_header("Location", "/");
            return;
        }
        res.set_content(web::login_html(false, !o.users.empty(), !o.token.empty()), "text/html; charset=utf-8");
    });
    svr.Post("/login", [this](const httplib::Request &req, httplib::Response &res) { login(req, res); });
    svr.Post("/logout", [this](const httplib::Request &req, httplib::Response &res) {
        // The pre-routing handler lets /logout through without a session, so the cookie may be
        // missing or long out of date.
        end_session(cookie(req.get_header_value("Cookie"), kCookie));
        res.status = 303;
        // Path is the same as in login, because a browser replaces a cookie by its name and path.
        // Max-Age=0 makes the browser drop it.
        res.set_header("Set-Cookie", std::string(kCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
        res.set_header("Location", open() ? "/" : "/login");
    });
    // Any text without a slash matches as the key, so that a wrong one reaches receive and is
    // answered with a reply code and not a page. The script's name after it is not looked at.
    svr.Post(R"(/in/([^/]*)/[A-Za-z0-9._-]{1,64})",
             [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                 receive(req, res, reader);
             });
    // The pattern allows one name without a slash and without a leading dot, so a request cannot
    // name a subfolder; serve_file checks where links lead.
    svr.Get(R"(/static/([A-Za-z0-9_-][A-Za-z0-9._-]*))",
            [this](const httplib::Request &req, httplib::Response &res) {
                serve_file(o.asset_dir, req.matches[1], res);
            });
    svr.Get(R"(/dygraphs/(dygraph\.min\.(js|css)))", [this](const httplib::Request &req, httplib::Response &res) {
        serve_file(o.chart_dir, req.matches[1], res);
    });

    // ---- the API
    svr.Get("/api/v1/loggers", [this](const httplib::Request &, httplib::Response &res) {
        std::vector<web::LoggerView> views;
        std::vector<CollectorStatus> collectors;
        Lease lease(*this);
        if (!load_views(views, collectors)) return store_failed(res, true);
        json(res, web::loggers_json(views, std::time(nullptr)));
    });
    svr.Get(R"(/api/v1/loggers/([0-9A-Fa-f]+))", [this](const httplib::Request &req, httplib::Response &res) {
        Lease lease(*this);
        web::LoggerView view;
        if (one_logger(req, res, view, true)) json(res, web::logger_json(view, std::time(nullptr)));
    });
    svr.Get(R"(/api/v1/loggers/([0-9A-Fa-f]+)/channels)",
            [this](const httplib::Request &req, httplib::Response &res) {
                Lease lease(*this);
                web::LoggerView view;
                if (one_logger(req, res, view, true)) json(res, web::channels_json(view.channels));
            });
    svr.Get(R"(/api/v1/loggers/([0-9A-Fa-f]+)/events)",
            [this](const httplib::Request &req, httplib::Response &res) {
                Lease lease(*this);
                web::LoggerView view;
                int64_t from = 0, to = 0;
                if (!one_logger(req, res, view, true) ||
                    !range(req, res, newest_of(view, std::time(nullptr)), from, to, true))
                    return;
                std::vector<EventRow> events;
                if (!store().read_events(view.status.serial, from, to, 10000, events))
                    return store_failed(res, true);
                json(res, web::events_json(events));
            });
    svr.Get(
        R"(/api/v1/loggers/([0-9A-Fa-f]+)/series)", [this](const httplib::Request &req, httplib::Response &res) {
            Lease lease(*this);
            web::LoggerView view;
            if (!one_logger(req, res, view, true)) return;
            web::SeriesView s;
            s.serial = view.status.serial;
            const auto channel = web::parse_time(req.get_param_value("channel"));
            // channel is tested before it is read: a text that parse_time refuses matches no
            // channel and gets the 400, like a number that the logger does not have.
            const auto it = std::find_if(view.channels.begin(), view.channels.end(),
                                         [&](const ChannelInfo &c) { return channel && c.channel == *channel; });
            if (it == view.channels.end())
                return fail(res, 400, "channel takes one of the logger's channels", true);
            s.channel = *it;
            int64_t max_points = 1000;
            if (req.has_param("max_points")) {
                const auto m = web::parse_time(req.get_param_value("max_points"));
                // The lower bound also keeps load_series from dividing by 0; the upper one bounds
                // the size of the answer.
                if (!m || *m < 10 || *m > 100000) return fail(res, 400, "max_points takes 10..100000", true);
                max_points = *m;
            }
            if (!range(req, res, newest_of(view, std::time(nullptr)), s.from, s.to, true)) return;
            if (!load_series(s, static_cast<size_t>(max_points))) return store_failed(res, true);
            json(res, web::series_json(s));
        });
    svr.Get("/api/v1/alarms", [this](const httplib::Request &, httplib::Response &res) {
        std::vector<AlarmState> alarms;
        Lease lease(*this);
        if (!store().load_alarms(alarms)) return store_failed(res, true);
        json(res, web::alarms_json(alarms));
    });
    svr.Get("/api/v1/status", [this](const httplib::Request &, httplib::Response &res) {
        std::vector<LoggerStatus> loggers;
        std::vector<CollectorStatus> collectors;
        Lease lease(*this);
        Backlog backlog;
        std::string error;
        if (!store().read_status(loggers, collectors) || !backlog.load(store(), error))
            return store_failed(res, true);
        // The files count as tavocli status counts them: those in each logger's raw folder.
        std::map<unsigned, long> waiting;
        const std::vector<std::string> files = backlog.waiting(global_datapath);
        for (const LoggerStatus &l : loggers) {
            // The closing "/" makes the prefix end at the folder's name, so that a folder whose
            // name merely begins the same is not counted.
            const std::string folder = stored_name(raw_folder(l.serial)) + "/";
            // Each logger gets an entry, also one with nothing waiting, which then says 0.
            waiting[l.serial] = std::count_if(files.begin(), files.end(),
                                              [&](const std::string &f) { return f.rfind(folder, 0) == 0; });
        }
        json(res, web::status_json(loggers, collectors, waiting));
    });
    svr.Get("/metrics", [this](const httplib::Request &, httplib::Response &res) {
        std::vector<web::LoggerView> views;
        std::vector<CollectorStatus> collectors;
        Lease lease(*this);
        if (!load_views(views, collectors)) return store_failed(res, true);
        res.set_content(web::metrics_text(views, collectors, std::time(nullptr)), "text/plain; version=0.0.4");
    });
}

void WebServer::Impl::login(const httplib::Request &req, httplib::Response &res)
{
    httplib::Params form;
    // The form's body has the shape of a query string, so httplib's own parser reads it. It lives
    // in the library's detail namespace, so look at this line when httplib is updated.
    httplib::detail::parse_query_text(req.body, form);
    const auto field = [&](const char *name) {
        const auto it = form.find(name);
        return it == form.end() ? std::string() : it->second;
    };
    std::string user;
    bool ok = false;
    // The field's presence chooses the branch, not its content: with users set up, a form that
    // holds user is judged by the password alone and a token sent with it is not tried.
    if (!o.users.empty() && form.count("user")) {
        user = field("user");
        ok = login_ok(o.users, user, field("password"));
    } else if (!o.token.empty() && form.count("token")) {
        // A login by the token has no name of its own; the session is kept under this word.
        user = "token";
        ok = same_secret(field("token"), o.token);
    }
    if (!ok) {
        res.status = 401;
        res.set_content(web::login_html(true, !o.users.empty(), !o.token.empty()), "text/html; charset=utf-8");
        return;
    }
    // A 303 makes the browser fetch "/" with GET, so that reloading the page does not send the
    // password again.
    res.status = 303;
    // HttpOnly keeps the id from scripts, and SameSite=Strict keeps the browser from sending it
    // with requests that other sites start. Without a Max-Age the browser drops the cookie when it
    // closes; the server ends the session after kSessionSeconds in any case.
    res.set_header("Set-Cookie",
                   std::string(kCookie) + "=" + new_session(user) + "; Path=/; HttpOnly; SameSite=Strict");
    res.set_header("Location", "/");
}

void WebServer::Impl::receive(const httplib::Request &req, httplib::Response &res,
                              const httplib::ContentReader &reader)
{
    if (o.receive_key.empty()) return fail(res, 404, "this server receives no uploads", false);
    // A sender without the key is read to the end, so that it hears the refusal, but nothing of
    // its body is kept: strangers cannot fill the memory.
    const bool key = same_secret(req.matches[1], o.receive_key);
    std::string body;
    size_t read = 0;
    bool too_big = false, late = false;
    // One deadline for the whole body. The read timeout of 10 s bounds just each wait, so a sender
    // that gives a few bytes now and then would pass it for hours.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kUploadSeconds);
    const bool whole = reader([&](const char *data, size_t n) {
        // The bytes are counted before they are kept, so body does not grow past kUploadBodyMax.
        // Returning false stops the read.
        read += n;
        if (read > web::kUploadBodyMax) too_big = true;
        else if (std::chrono::steady_clock::now() > until) late = true;
        else if (key) body.append(data, n);
        return !too_big && !late;
    });
    web::Received r;
    // too_big and late stop the reader and so leave whole false as well. They are asked first, or
    // both would be answered as a body that did not arrive.
    if (too_big) r = web::refused(413, web::kCodeTooLarge, "the body is larger than the upload's limit");
    else if (late) r = web::refused(408, web::kCodeBadRequest, "the upload took longer than its time");
    else if (!whole) r = web::refused(400, web::kCodeBadRequest, "the body did not arrive whole");
    else if (!key) r = web::refused(403, web::kCodeBadKey, "the key in the script's path is not this server's");
    else {
        // Taken when the body is complete, so that a slow sender does not hold up the others.
        // receive_upload takes the decoder's lock inside this one.
        std::lock_guard lock(store_mutex);
        r = web::receive_upload(main_store, req.get_header_value(kFormType), body);
        // The codes from 1001 on are the stored ones, the refusals lie between 400 and 503. After
        // a stored file the next reader gets fresh pages at once.
        if (r.code >= web::kCodeDataStored) cache.clear();
    }
    if (o.log) o.log("upload from " + req.remote_addr + ": " + r.text);
    res.status = r.status;
    res.set_content(web::reply_body(r), "text/plain; charset=iso-8859-1");
}

WebServer::WebServer(Store &store, WebOptions options) : impl_(std::make_unique<Impl>(store, std::move(options)))
{
    Impl &s = *impl_;
    s.routes();
    // httplib calls this when it starts to listen, and deletes the pool itself. s is the Impl on
    // the heap, so the reference stays good after the constructor.
    s.svr.new_task_queue = [&s] { return new BoundedPool(s.o.workers, s.o.connections); };
    // Takes the place of httplib's own socket options, so SO_REUSEADDR, which allows a restart
    // while old connections linger, is set here. It is also where the listening socket can be
    // seen, which bind needs for its second listen.
    s.svr.set_socket_options([&s](socket_t fd) {
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        s.listen_fd = fd;
    });
}

// stop asks the server to end but does not wait for it, so the thread in run must have returned
// before the object goes.
WebServer::~WebServer() { stop(); }

// Called once before run. Gives the port in use, or -1 with error set. The address is judged
// first, so that a refused one opens neither a reader nor a socket.
int WebServer::bind(std::string &error)
{
    Impl &s = *impl_;
    if (error = listen_refusal(s.o); !error.empty()) return -1;
    // 0 readers in the options means one for each processor, but at least 4 and at most
    // kReadersMax. hardware_concurrency may answer 0 when it does not know, which gives 4.
    const size_t wanted =
        s.o.readers ? s.o.readers : std::clamp<size_t>(std::thread::hardware_concurrency(), 4, kReadersMax);
    // Without open_reader the loop does not run, readers stays empty, and each Lease takes the one
    // store under its lock.
    while (s.o.open_reader && s.readers.size() < wanted) {
        std::unique_ptr<Store> r = s.o.open_reader(error);
        if (!r) return -1;
        // The plain pointer is taken before the move, after which r is null.
        s.idle.push_back(r.get());
        s.readers.push_back(std::move(r));
    }
    std::error_code ec;
    // Looked up once: a chart library that is put there later is offered after the next start.
    s.charts = fs::is_regular_file(fs::path(s.o.chart_dir) / "dygraph.min.js", ec);
    // Port 0 lets the system choose a free port. The number returned is the real one, so the
    // caller can tell where the server listens.
    const int port = s.o.port == 0                            ? s.svr.bind_to_any_port(s.o.host)
                     : s.svr.bind_to_port(s.o.host, s.o.port) ? s.o.port
                                                              : -1;
    if (port <= 0) {
        error = "cannot listen on " + s.o.host + ":" + std::to_string(s.o.port) + ": " + std::strerror(errno);
        return -1;
    }
    // httplib's queue of connections not yet accepted is short: many clients at once would see
    // refused connections or a second's delay.
    if (s.listen_fd >= 0) ::listen(s.listen_fd, kListenBacklog);
    return port;
}

// Needs a successful bind before it, and blocks until stop is called from another thread.
bool WebServer::run() { return impl_->svr.listen_after_bind(); }

void WebServer::stop() { impl_->svr.stop(); }

}  // namespace host
