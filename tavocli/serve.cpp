// serve: tavocli serve (see serve.h): opens the store, binds, answers until Ctrl-C or SIGTERM.
#include "serve.h"

#include "console.h"
#include "session.h"
#include "store_cmds.h"

#include <host/web_server.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <thread>

#include <unistd.h>

namespace cli {

namespace {

// The page's own files: web/ beside this program, as the language files are.
std::string asset_folder()
{
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "web";
    exe[n] = '\0';
    return (std::filesystem::path(exe).parent_path() / "web").string();
}

}  // namespace

int run_serve(const ParsedLine &l)
{
    console_setup(0);
    host::WebOptions o;
    std::string error;
    if (!host::parse_listen(l.has("--listen") ? l.text("--listen") : "127.0.0.1:8080", o.host, o.port, error))
        return usage_error(error, "serve");
    if (l.has("--token-file") && !host::read_token_file(absolute_path(l.text("--token-file")), o.token, error)) {
        complain(error);
        return kError;
    }
    if (o.token.empty() && !host::is_loopback(o.host)) {
        complain("refusing to listen on " + o.host +
                 " without --token-file: without a token only a loopback address (127.0.0.1, ::1) is served");
        return kError;
    }
    o.asset_dir = asset_folder();
    if (Exit e = load_settings(); e != kOk) return e;
    auto store = open_data_store(db_url(l), "tavocli serve");
    if (!store) return kError;
    host::WebServer server(*store, o);
    const int port = server.bind(error);
    if (port < 0) {
        complain(error);
        return kError;
    }
    const bool v6 = o.host.find(':') != std::string::npos;
    say("serving " + store->where() + " on http://" + (v6 ? "[" + o.host + "]" : o.host) + ":" +
        std::to_string(port) + "/ (Ctrl-C ends)");
    // Ctrl-C only raises a flag: a watcher turns it into a stop of the server.
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!interrupted() && !done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server.stop();
    });
    const bool ran = server.run();
    done = true;
    watcher.join();
    if (interrupted()) return kOk;
    complain(ran ? "the web server stopped" : "the web server could not run");
    return kError;
}

}  // namespace cli
