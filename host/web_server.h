// web_server: the site's web page over HTTP (tavocli serve): the overview of every logger, a
// page per logger with its charts, table, events and downloads, the JSON API under /api/v1 and
// Prometheus metrics at /metrics, and (with a key) the receiver of the library's HTTP upload
// (host/web_receiver.h). It never talks to the dongle. What the pages and the API say is
// host/web_pages.h; this module routes requests, checks who asks, holds the limits and serves the
// two fixed asset folders.
//
// Paths:
//   /                                   overview            /logger/SERIAL   a logger's page
//   /logger/SERIAL/data.csv|data.json   its rows (from, to)  /alarms          open alarms
//   /api/v1/loggers[/SERIAL[/channels|/series|/events]]     /api/v1/alarms   /api/v1/status
//   /metrics                            Prometheus text     /login /logout   the login form
//   POST /in/KEY/NAME                   an upload (any script NAME; KEY the receiver's key)
//   /static/NAME                        the page's own files (web/ beside the program)
//   /dygraphs/NAME                      the chart library's files (Debian's libjs-dygraphs)
// Times in from and to: Unix seconds or local 'YYYY-MM-DD[ hh:mm[:ss]]'.
//
// Who may ask: everybody when there is neither a token nor a user (then only a loopback address
// is listened on); otherwise a browser logs in once (a session cookie) with a user's name and
// password or the token, and a program sends 'Authorization: Bearer TOKEN'. The receiver asks
// for its key only, as a logger sends nothing else.
// Limits: kHeadBytesMax of request head, kBodyMax of body (kUploadBodyMax for an upload),
// kConnectionsMax connections at once (more get 503), read and write time-outs, an upload within
// kUploadSeconds.
// The answers of the pages and the API are kept for two seconds: many readers ask for the same
// few things, and the store changes with the collector's rounds; an upload received clears them.
//
// Threads: the server answers on a pool of its own threads. Each request reads through a store
// of its own for its time (one of the readers, or the one store in turn); the receiver writes
// through the one store, one upload at a time, as the library's decoder allows. stop() may be
// called from any thread.
#ifndef HOST_WEB_SERVER_H
#define HOST_WEB_SERVER_H

#include <host/store.h>
#include <host/web_users.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace host {

constexpr size_t kHeadBytesMax = 16 * 1024;
constexpr size_t kHeadLinesMax = 100;
constexpr size_t kBodyMax = 16 * 1024;
constexpr int kUploadSeconds = 300;
constexpr size_t kWorkers = 64;
constexpr size_t kConnectionsMax = 512;
constexpr size_t kReadersMax = 16;

struct WebOptions {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port
    // Neither a token nor a user: no login, and only a loopback address may be listened on.
    std::string token;
    std::vector<WebUser> users;
    std::string receive_key;                                   // empty: no receiver
    std::string asset_dir;                                     // the page's own files
    std::string chart_dir = "/usr/share/javascript/dygraphs";  // the chart library
    std::function<void(const std::string &line)> log;          // one line per upload received
    // Opens another connection to the same store, so that requests read it side by side; empty:
    // every request uses the one store in turn.
    std::function<std::unique_ptr<Store>(std::string &error)> open_reader;
    size_t readers = 0;  // 0: one a processor, 4 to kReadersMax
    size_t workers = kWorkers;
    size_t connections = kConnectionsMax;
};

// Splits "ADDRESS:PORT" ("[::1]:8080" for IPv6). False with error set.
bool parse_listen(const std::string &text, std::string &host, int &port, std::string &error);
// 127.0.0.0/8, ::1 and localhost.
bool is_loopback(const std::string &host);
// Reads a token file: its first line without blanks, at least 16 characters. False with error set.
// The receiver's key file is read the same way (what names it goes into error).
bool read_token_file(const std::string &path, std::string &token, std::string &error,
                     const std::string &what = "token");
// Equal texts, in a time that does not depend on where they differ.
bool same_secret(const std::string &a, const std::string &b);

// Why options cannot be served safely ("" when they can): a non-loopback address for everybody.
std::string listen_refusal(const WebOptions &o);

class WebServer {
public:
    WebServer(Store &store, WebOptions options);
    ~WebServer();
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    // Binds the address; refuses a non-loopback one without a token or a user. The port bound,
    // or -1 with error set.
    int bind(std::string &error);
    // Answers requests until stop(). False when the server could not run.
    bool run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host

#endif
