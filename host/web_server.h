// web_server: the site's web page over HTTP (tavocli serve): the overview of every logger, a
// page per logger with its charts, table, events and downloads, the JSON API under /api/v1 and
// Prometheus metrics at /metrics. It only reads the measurement store and never talks to the
// dongle. What the pages and the API say is host/web_pages.h; this module routes requests, checks
// the token and serves the two fixed asset folders.
//
// Paths:
//   /                                   overview            /logger/SERIAL   a logger's page
//   /logger/SERIAL/data.csv|data.json   its rows (from, to)  /alarms          open alarms
//   /api/v1/loggers[/SERIAL[/channels|/series|/events]]     /api/v1/alarms   /api/v1/status
//   /metrics                            Prometheus text     /login           the token form
//   /static/NAME                        the page's own files (web/ beside the program)
//   /dygraphs/NAME                      the chart library's files (Debian's libjs-dygraphs)
// Times in from and to: Unix seconds or local 'YYYY-MM-DD[ hh:mm[:ss]]'.
//
// Threads: the server answers on a pool of its own threads; the store is used by one of them at
// a time. stop() may be called from any thread.
#ifndef HOST_WEB_SERVER_H
#define HOST_WEB_SERVER_H

#include <host/store.h>

#include <memory>
#include <string>

namespace host {

struct WebOptions {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0: any free port
    // Empty: no login, and only a loopback address may be listened on.
    std::string token;
    std::string asset_dir;                                     // the page's own files
    std::string chart_dir = "/usr/share/javascript/dygraphs";  // the chart library
};

// Splits "ADDRESS:PORT" ("[::1]:8080" for IPv6). False with error set.
bool parse_listen(const std::string &text, std::string &host, int &port, std::string &error);
// 127.0.0.0/8, ::1 and localhost.
bool is_loopback(const std::string &host);
// Reads a token file: its first line without blanks, at least 16 characters. False with error set.
bool read_token_file(const std::string &path, std::string &token, std::string &error);
// Equal texts, in a time that does not depend on where they differ.
bool same_secret(const std::string &a, const std::string &b);

class WebServer {
public:
    WebServer(Store &store, WebOptions options);
    ~WebServer();
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    // Binds the address; refuses a non-loopback one without a token. The port bound, or -1 with
    // error set.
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
