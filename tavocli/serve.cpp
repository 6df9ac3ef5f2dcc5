// serve: tavocli serve (see serve.h): opens the store, binds, answers until Ctrl-C or SIGTERM;
// and serve --add-user, which writes the users file.
#include "serve.h"

#include "console.h"
#include "session.h"
#include "store_cmds.h"

#include <host/web_server.h>
#include <host/web_users.h>

#include <merix/gl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include <termios.h>
#include <unistd.h>

namespace cli {

namespace {

// The page's own files: web/ among the shipped files, as the language files are.
std::string asset_folder()
{
    char exe[PATH_MAX];
    // One byte is held back because readlink does not end the text with a zero.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "web";
    exe[n] = '\0';
    char shared[GL_PATH_SIZE];
    if (gl_shared_path(exe, shared, sizeof shared) != 0) return "web";
    // "web" is appended without a separator, so the shared path has to end in a slash.
    return std::string(shared) + "web";
}

std::string users_file(const ParsedLine &l)
{
    // The default lies under gl_path, so the settings must be loaded first, as run_serve does.
    return l.has("--users") ? absolute_path(l.text("--users")) : std::string(gl_path) + "web_users";
}

// One line of standard input; on a terminal without echo, after the prompt on standard error.
bool read_secret(const std::string &prompt, std::string &line)
{
    const bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::cerr << prompt << std::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        // Only the echo is turned off; input still arrives as whole lines. The saved settings are
        // put back after the read, whether it succeeded or not.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so the line is ended here.
        std::cerr << "\n";
    }
    // Input piped from a file with CR LF line ends would otherwise keep the CR as part of the
    // password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return ok;
}

int add_user(const ParsedLine &l)
{
    const std::string name = l.text("--add-user"), path = users_file(l);
    std::string password, again, error;
    if (!read_secret("password of " + name + ": ", password)) {
        complain("no password given for " + name);
        return kError;
    }
    // Only a terminal is asked twice; piped input supplies a single line.
    if (::isatty(STDIN_FILENO) && (!read_secret("the same again: ", again) || again != password)) {
        complain("the two passwords differ; nothing was stored");
        return kError;
    }
    if (!host::add_user(path, name, password, error)) {
        complain(error);
        return kError;
    }
    say("user " + name + " stored in " + path);
    return kOk;
}

// The receiver's key goes into the logger's script path, a text of 42 characters.
bool read_receive_key(const std::string &path, std::string &key, std::string &error)
{
    if (!host::read_token_file(path, key, error, "receive key")) return false;
    // The unsigned char parameter matters: isalnum is undefined for negative values, which bytes
    // above 127 would give as plain char.
    const bool fits = key.size() <= 24 && std::all_of(key.begin(), key.end(), [](unsigned char c) {
                          return std::isalnum(c) || c == '-' || c == '_';
                      });
    if (!fits) error = "the receive key in " + path + " must be 16 to 24 letters, digits, '-' or '_'";
    return fits;
}

}  // namespace

int run_serve(const ParsedLine &l)
{
    console_setup(0);
    if (Exit e = load_settings(); e != kOk) return e;
    // Branches off before the listen options, which storing a user does not need.
    if (l.has("--add-user")) return add_user(l);
    host::WebOptions o;
    std::string error;
    if (!host::parse_listen(l.has("--listen") ? l.text("--listen") : "127.0.0.1:8080", o.host, o.port, error))
        return usage_error(error, "serve");
    if ((l.has("--token-file") && !host::read_token_file(absolute_path(l.text("--token-file")), o.token, error)) ||
        !host::read_users(users_file(l), o.users, error) ||
        (l.has("--receive-key-file") &&
         !read_receive_key(absolute_path(l.text("--receive-key-file")), o.receive_key, error))) {
        complain(error);
        return kError;
    }
    // Comes after the token, users and keys are read, since it judges the options as a whole.
    if (error = host::listen_refusal(o); !error.empty()) {
        complain(error);
        return kError;
    }
    o.asset_dir = asset_folder();
    std::mutex log_mutex;
    // The lock keeps lines whole if several threads log. The mutex is captured by reference and
    // declared before the server, so it outlives it.
    o.log = [&log_mutex](const std::string &line) {
        std::lock_guard lock(log_mutex);
        say(line);
    };
    auto store = open_data_store(db_url(l), "tavocli serve");
    if (!store) return kError;
    const std::string url = db_url(l);
    // Opens a further connection to the same store on each call. The address is captured by value,
    // so the function does not depend on the local variable.
    o.open_reader = [url](std::string &error) {
        auto reader = host::open_store(url, std::string(global_datapath) + "/tavo.sqlite", error, "tavocli serve");
        if (!reader) error = "cannot open another connection to the store: " + error;
        return reader;
    };
    host::WebServer server(*store, o);
    // Binding comes before the announcement, which prints the port returned here and not the one
    // asked for.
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
        // Also reached when run has ended by itself, through the done flag.
        server.stop();
    });
    const bool ran = server.run();
    // Must be set before the join: if run returned without Ctrl-C, the watcher would otherwise
    // loop on and the join never end.
    done = true;
    watcher.join();
    // Only an interrupt is a normal end; a server that returns by itself is an error even if it
    // ran.
    if (interrupted()) return kOk;
    complain(ran ? "the web server stopped" : "the web server could not run");
    return kError;
}

}  // namespace cli
