// web_upload: the internet upload client. The upload thread, its mailbox, the multipart request
// and the reply scanner; POSIX sockets. Shows nothing: failures become the pending message.
#include <merix/web.h>

#include <merix/atomic.hpp>
#include <merix/lang.h>
#include <merix/msg.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// Posts a file and a form field to a web server from a background thread and picks a numeric code
// out of the reply. web_prepare fills the shared job, then web_set_command stores a command and
// wakes the thread, which connects, sends the request in pieces, scans the reply until the server
// closes, and sets the command back to idle. The job has no lock, so it must be filled while the
// command is idle. The variables here are the mailbox between caller and thread; changing
// web_command during an upload cancels it.
int web_command = 0;
// Reset to 0 when a command is accepted and set to 1 on failure or cancel, so it is final once
// web_command is idle again.
int web_result = 0;
// Cleared when an upload begins, not when a command is accepted, so a test command leaves the last
// reply code standing.
int web_rep_code = 0;
int web_livecnt = 0;
// Counts all bytes sent, headers included, while the percentage covers the body alone.
int web_transfer_total = 0;
int web_transfer_percent = 0;

namespace {

// A delimiter line is two dashes plus the boundary given in the header, "-QaX", which makes three
// dashes here; the closing line adds two more at its end. Change all of these texts together.
constexpr std::string_view kBoundaryLine = "---QaX\r\n";
constexpr std::string_view kFileHead1 = "---QaX\r\nContent-Disposition: form-data; name=\"File\"; ";
// The fixed name "x" is sent in place of the local file name.
constexpr std::string_view kFileHead2 = "filename=\"x\"\r\nContent-Type: application/octet-stream\r\n\r\n";
constexpr std::string_view kClosing = "---QaX--\r\n";
constexpr int kConnectWaits = WEB_IDLE_BUDGET;  // same patience as the exchange: about 10 s
// Not in the text tables: a server that hangs up before it says anything has failed the upload,
// and the caller would otherwise show no reason at all.
constexpr const char *kClosedWithoutReply = "Host '%s' closed the connection without a reply";

// Everything one upload needs. web_prepare writes it and the thread reads it without copying, so
// it must stay unchanged until the command is idle again.
struct Job {
    std::string host = "localhost";
    int port = 80;
    std::string script = "/xxx.php";
    std::string field_name;
    std::string field_value;
    bool has_file = false;
    std::vector<unsigned char> file;
    std::string error;  // set when web_prepare failed; the upload then refuses with it
};

// The thread may still run while the process ends, so what it uses is never destroyed.
Job &job = *new Job;

// Remembers a signal until a wait consumes it, so a command given just before the thread goes to
// sleep still wakes it at once. Several signals before a wait count as one.
class AutoResetEvent {
public:
    void signal()
    {
        {
            std::lock_guard<std::mutex> l(mu_);
            set_ = true;
        }
        cv_.notify_one();
    }
    void wait_for(std::chrono::milliseconds ms)
    {
        std::unique_lock<std::mutex> l(mu_);
        // The predicate guards against spurious wake-ups and returns immediately if the signal
        // came first.
        cv_.wait_for(l, ms, [this] { return set_; });
        set_ = false;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool set_ = false;
};

AutoResetEvent &wake = *new AutoResetEvent;
std::mutex start_mutex;
// Let go by the thread itself as it ends (under start_mutex): a thread that ended and was never
// joined is a leak at the process's exit, and a joinable one destroyed there terminates it.
std::thread *upload_thread = nullptr;
// Tells web_start whether a thread is active; the pointer above stays set after the thread has
// ended.
std::atomic<bool> thread_running{false};

// ---- request ------------------------------------------------------------------------------

// Outside texts (a logger's server settings, a parameter file) must not be able to add request
// lines or form parts: bytes that would end a line or a quoted name are percent-encoded.
std::string encode(std::string_view text, bool (*needs)(unsigned char))
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // A percent sign passes both filters unchanged, so text that is already encoded is not
        // encoded twice. In a path, a space becomes %20.
        if (needs(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool needs_in_path(unsigned char c) { return c <= 0x20 || c >= 0x7F; }
bool needs_in_name(unsigned char c) { return c == '"' || c == '\r' || c == '\n'; }

// An IPv6 literal needs brackets in the Host header; names and dotted addresses stay as they are.
std::string host_for_header(const std::string &host)
{
    // "::1" becomes "[::1]", which keeps its colons apart from the one before the port.
    if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
    return host;
}

struct Request {
    std::string head;   // request line, Host, "Content-Type: "
    std::string type;   // the multipart type and Content-Length
    std::string field;  // the form field part, empty without a field
    bool file = false;
    uint32_t body = 0;  // B
};

Request build_request(const Job &j)
{
    Request r;
    // Drops the first character, slash or backslash, because the request line supplies its own
    // slash. web_prepare guarantees that there is one; substr would throw on an empty script.
    const std::string path = encode(std::string_view(j.script).substr(1), needs_in_path);
    const std::string host = host_for_header(j.host);
    // Under HTTP/1.0 the server closes the connection after its reply, and Exchange::run takes
    // that close as the end of the reply.
    r.head = "POST /" + path + " HTTP/1.0\r\nHost: " + host;
    if (j.port != 80) r.head += ":" + std::to_string(static_cast<unsigned>(j.port));
    r.head += "\r\nContent-Type: ";

    r.body = static_cast<uint32_t>(kClosing.size());
    // The 2 is the line break after the file data. A 1000-byte file without a field gives 10 + 53
    // + 56 + 1000 + 2 = 1121.
    if (j.has_file) r.body += static_cast<uint32_t>(kFileHead1.size() + kFileHead2.size() + j.file.size() + 2);
    if (!j.field_name.empty()) {
        const std::string name = encode(j.field_name, needs_in_name);
        r.field = "\r\n" + std::string(kBoundaryLine) + "Content-Disposition: form-data; name=\"" + name +
                  "\";\r\n\r\n" + j.field_value + "\r\n";
        // The fixed text of the field part is 56 bytes, including the leading line break. Name
        // "id" with value "7" adds 59. Any change to the text above must change this number too,
        // or Content-Length no longer matches what is sent.
        r.body += static_cast<uint32_t>(name.size() + j.field_value.size() + 60 - 4);
    }
    r.file = j.has_file;
    r.type = "multipart/form-data; boundary=-QaX\r\nContent-Length: " + std::to_string(r.body) + "\r\n\r\n";
    return r;
}

// Calls send(piece, in_body, is_file_piece) for every piece in order; stops when it returns false.
template <class Send> bool for_each_piece(const Request &r, const Job &j, Send &&send)
{
    // j must be the job that r was built from, since the file bytes come from j but the announced
    // length from r. Both the upload and web_request go through here, so they produce the same
    // bytes.
    if (!send(std::string_view(r.head), false, false)) return false;
    if (!send(std::string_view(r.type), false, false)) return false;
    if (!r.field.empty() && !send(std::string_view(r.field), true, false)) return false;
    if (r.file) {
        if (!send(kFileHead1, true, false) || !send(kFileHead2, true, false)) return false;
        const auto *data = reinterpret_cast<const char *>(j.file.data());
        // A file of WEB_PIECE_MAX + 1 bytes goes out as one full piece and one single byte. An
        // empty file skips the loop but keeps its part headers and line break.
        for (size_t at = 0; at < j.file.size(); at += WEB_PIECE_MAX) {
            const size_t n = std::min<size_t>(WEB_PIECE_MAX, j.file.size() - at);
            if (!send(std::string_view(data + at, n), true, true)) return false;
        }
        if (!send(std::string_view("\r\n"), true, false)) return false;
    }
    return send(kClosing, true, false);
}

// ---- connection ---------------------------------------------------------------------------

bool cancelled() { return mx::load(web_command) != WEB_UPLOAD; }

// Sole owner of a descriptor. Copying is forbidden because two owners would close the same
// descriptor twice.
class Socket {
public:
    Socket() = default;
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    ~Socket() { reset(); }
    void reset(int fd = -1)
    {
        // Descriptor 0 is valid, so -1 marks the empty state.
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

bool host_text_ok(const std::string &host)
{
    if (host.empty()) return false;
    // Admits names, dotted addresses and IPv6 literals. Spaces and line breaks are refused, so
    // they reach neither the resolver nor, in an upload, the Host header.
    return std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
    });
}

// Non-blocking connect, waited for in steps so that a cancel or a dead address ends it.
bool connect_one(Socket &s, const addrinfo *a)
{
    if (::connect(s.fd(), a->ai_addr, a->ai_addrlen) == 0) return true;
    if (errno != EINPROGRESS) return false;
    // Each address gets its own full set of waits. An interrupted poll uses up one step like a
    // time-out does.
    for (int i = 0; i < kConnectWaits && !cancelled(); ++i) {
        pollfd p{s.fd(), POLLOUT, 0};
        const int r = ::poll(&p, 1, WEB_WAIT_MS);
        if (r < 0 && errno != EINTR) return false;
        if (r > 0) {
            // The socket turns writable when the attempt ends, whether it succeeded or not;
            // SO_ERROR tells which.
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len);
            return err == 0;
        }
    }
    return false;
}

bool connect_host(Socket &s, const Job &j)
{
    const char *host = j.host.c_str();
    std::string name = j.host;
    // The resolver wants the bare address, so "[::1]" becomes "::1". Messages still show the host
    // as it was given.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    // A port the socket layer cannot use is a failed connection; the logger's settings may hold it.
    if (j.port <= 0 || j.port > 65535) {
        MainMessageSet(Web_[LANG_WEB_CONNECT], host);
        return false;
    }
    addrinfo hints{};
    // Accepts IPv4 and IPv6 alike; the loop below tries the addresses in the order the resolver
    // returns them.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *list = nullptr;
    const std::string port = std::to_string(j.port);
    if (!host_text_ok(name) || ::getaddrinfo(name.c_str(), port.c_str(), &hints, &list) != 0 || !list) {
        MainMessageSet(Web_[LANG_WEB_RESOLVE], host);
        return false;
    }
    int socket_error = 0;
    bool any_socket = false, ok = false;
    for (const addrinfo *a = list; a && !ok && !cancelled(); a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            socket_error = errno;
            // This machine may lack one address family while a later address still works, so the
            // error is only kept for the message.
            continue;
        }
        any_socket = true;
        // Also closes the socket of the previous, failed address.
        s.reset(fd);
        ok = connect_one(s, a);
    }
    ::freeaddrinfo(list);
    if (ok) return true;
    s.reset();
    // The socket error is reported only if no address yielded a socket at all; otherwise the
    // connection failed. A cancel leaves no message.
    if (!any_socket && !cancelled()) MainMessageSet(Web_[LANG_WEB_SOCKET], host, socket_error);
    else if (!cancelled()) MainMessageSet(Web_[LANG_WEB_CONNECT], host);
    return false;
}

// ---- exchange -----------------------------------------------------------------------------

enum class End { Closed, Failed };

// One request and its reply over a connected socket. The request is built once in the constructor;
// socket and job are held by reference and must outlive the object.
class Exchange {
public:
    Exchange(Socket &s, const Job &j) : s_(s), j_(j), request_(build_request(j)) {}

    End run()
    {
        web_scanner scan;
        web_scan_init(&scan);
        bool sent = false;
        while (!cancelled()) {
            pollfd p{s_.fd(), POLLIN, 0};
            const int r = ::poll(&p, 1, WEB_WAIT_MS);
            if (r < 0 && errno != EINTR) return read_error(errno);
            if (r <= 0) {
                // The budget covers the whole exchange, stalled sends included, and is not
                // refilled when data arrives.
                if (!idle()) return End::Failed;
                // The request goes out after the first wait that brings nothing, so a server that
                // closes or talks at once is noticed before anything is sent.
                if (!sent) {
                    sent = true;
                    if (!send_request()) return End::Failed;
                }
                continue;
            }
            unsigned char buf[WEB_PIECE_MAX];
            const ssize_t n = ::recv(s_.fd(), buf, sizeof buf, 0);
            if (n == 0) {
                // A number at the very end of the reply has no byte after it to finish it, so the
                // scanner is closed before the code is published.
                web_scan_end(&scan);
                mx::store(web_rep_code, scan.code);
                if (received_ == 0) {
                    MainMessageSet(kClosedWithoutReply, j_.host.c_str());
                    return End::Failed;
                }
                // A close after at least one byte counts as success whatever the reply says; the
                // caller judges it by web_rep_code.
                return End::Closed;
            }
            if (n < 0) {
                // Readiness can prove false on a non-blocking socket; the loop then simply polls
                // again.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                return read_error(errno);
            }
            received_ += static_cast<uint64_t>(n);
            web_scan_feed(&scan, buf, static_cast<int>(n));
            // Published after each block, so the caller can see a code before the server closes.
            mx::store(web_rep_code, scan.code);
        }
        return End::Failed;
    }

private:
    // One wait without progress; false (with the time-out text) when the budget is used up.
    bool idle()
    {
        // With a budget of 3, the third idle wait fails.
        if (--budget_ > 0) return true;
        MainMessageSet(Web_[LANG_WEB_TIMEOUT], j_.host.c_str());
        return false;
    }

    End read_error(int code)
    {
        MainMessageSet(Web_[LANG_WEB_READ], j_.host.c_str(), code);
        return End::Failed;
    }

    bool send_request()
    {
        return for_each_piece(request_, j_, [this](std::string_view piece, bool in_body, bool file_piece) {
            // Checked before each file piece, so a cancel takes effect in the middle of a large
            // file even when the socket never stalls.
            if (file_piece && cancelled()) return false;
            return send_piece(piece, in_body);
        });
    }

    bool send_piece(std::string_view piece, bool in_body)
    {
        // File data is already cut to size; a long script or field can exceed the limit and fails
        // the upload here.
        if (piece.size() > WEB_PIECE_MAX) {
            MainMessageSet(Web_[LANG_WEB_PACKET_LONG], std::string(piece).c_str());
            return false;
        }
        size_t done = 0;
        while (done < piece.size()) {
            // A send may take just part of the piece, hence the loop over done. MSG_NOSIGNAL turns
            // a closed connection into an error code instead of a SIGPIPE that would end the
            // process.
            const ssize_t n = ::send(s_.fd(), piece.data() + done, piece.size() - done, MSG_NOSIGNAL);
            if (n >= 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                MainMessageSet(Web_[LANG_WEB_WRITE], j_.host.c_str(), errno);
                return false;
            }
            // A peer that stops reading must not hang the thread: wait in steps, cancellable.
            if (cancelled() || !idle()) return false;
            pollfd p{s_.fd(), POLLOUT, 0};
            ::poll(&p, 1, WEB_WAIT_MS);
        }
        progress(piece.size(), in_body);
        return true;
    }

    // The percentage follows the body alone, so it reaches 100 with the closing line.
    void progress(size_t n, bool in_body)
    {
        mx::store(web_transfer_total, mx::load(web_transfer_total) + static_cast<int>(n));
        if (!in_body) return;
        body_sent_ += n;
        // Computed in 64 bits so that the multiplication by 100 cannot overflow. With a body of
        // 1121 bytes, the end of a 1000-byte file stands at 110900 / 1121 = 98, and the closing
        // line brings 100.
        const uint64_t percent = request_.body ? body_sent_ * 100 / request_.body : 100;
        mx::store(web_transfer_percent, static_cast<int>(std::min<uint64_t>(percent, 100)));
    }

    Socket &s_;
    const Job &j_;
    Request request_;
    int budget_ = WEB_IDLE_BUDGET;
    uint64_t body_sent_ = 0;
    uint64_t received_ = 0;
};

void upload()
{
    mx::store(web_rep_code, 0);
    bool ok = false;
    // A failed web_prepare leaves its text in the job. Refusing here keeps a request without its
    // file from being sent.
    if (!job.error.empty()) {
        MainMessageSet("%s", job.error.c_str());
    } else {
        Socket s;
        if (connect_host(s, job)) ok = Exchange(s, job).run() == End::Closed;
    }
    if (!ok) mx::store(web_result, 1);
}

// Imitates an upload without a network: three steps one second apart take the percentage to 30, 60
// and 90. It does not look for a cancel.
void test_command()
{
    for (int i = 0; i < 3; ++i) {
        mx::store(web_transfer_total, mx::load(web_transfer_total) + 1);
        mx::store(web_transfer_percent, mx::load(web_transfer_percent) + 30);
        msg_beep(MSG_BEEP_SIMPLE);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

void thread_main()
{
    for (;;) {
        int cmd;
        while ((cmd = mx::load(web_command)) == WEB_IDLE) {
            wake.wait_for(std::chrono::milliseconds(500));
            mx::fetch_add(web_livecnt, 1);
        }
        switch (cmd) {
        case WEB_EXIT: {
            std::lock_guard<std::mutex> l(start_mutex);
            upload_thread->detach();
            delete upload_thread;
            upload_thread = nullptr;
            thread_running.store(false);
            mx::store(web_command, WEB_IDLE);
            return;
        }
        case WEB_TEST: test_command(); break;
        case WEB_UPLOAD: upload(); break;
        default: mx::store(web_result, 1); break;
        }
        mx::store(web_command, WEB_IDLE);
    }
}

// Reads the file of a job; on failure returns the result code and the text in error.
int read_file(const char *path, std::vector<unsigned char> &out, std::string &error)
{
    char text[MSG_PENDING_MAX + 1];
    // Copies text into error, so the message must be formatted before each call. It also closes
    // the descriptor and empties the output, leaving no partial file behind.
    auto fail = [&](int code, int fd) {
        if (fd >= 0) ::close(fd);
        out.clear();
        error = text;
        return code;
    };
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // Opening a directory for reading succeeds, so it has to be ruled out separately.
    if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        std::snprintf(text, sizeof text, Web_[LANG_WEB_FILE_OPEN], path);
        return fail(-1, fd);
    }
    // Refuses an oversized file before any buffer is allocated. Only a regular file has a size to
    // rely on here; others are caught by the count after reading.
    if (S_ISREG(st.st_mode) && st.st_size > WEB_FILE_MAX) {
        std::snprintf(text, sizeof text, Web_[LANG_WEB_FILE_LONG], path,
                      static_cast<int>(std::min<off_t>(st.st_size, INT_MAX)));
        return fail(-2, fd);
    }
    // One byte beyond the limit is read so that a file that grew, or has no size, is caught too.
    out.resize(WEB_FILE_MAX + 1);
    size_t got = 0;
    while (got < out.size()) {
        // A read may return less than asked for, so it repeats until end of file or until the
        // extra byte is filled.
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            std::snprintf(text, sizeof text, Web_[LANG_WEB_FILE_READ], path);
            return fail(-3, fd);
        }
        got += static_cast<size_t>(n);
    }
    // Exactly WEB_FILE_MAX bytes are accepted; one more means the file is too long.
    if (got > WEB_FILE_MAX) {
        std::snprintf(text, sizeof text, Web_[LANG_WEB_FILE_LONG], path, static_cast<int>(got));
        return fail(-2, fd);
    }
    ::close(fd);
    out.resize(got);
    out.shrink_to_fit();
    return 0;
}

}  // namespace

int web_start(void)
{
    std::lock_guard<std::mutex> l(start_mutex);
    // A running thread takes the command; an ended one has let go of itself (nothing to join).
    if (thread_running.load()) return 1;
    thread_running.store(true);
    try {
        upload_thread = new std::thread(thread_main);
    } catch (...) {
        thread_running.store(false);
        MX_ASSERT(false, "rThread");
    }
    return 0;
}

int web_set_command(int cmd)
{
    // One command at a time: a busy thread means an error beep and 1, and the running command's
    // results stay untouched.
    if (mx::load(web_command) != WEB_IDLE) {
        msg_beep(MSG_BEEP_ERROR);
        return 1;
    }
    mx::store(web_result, 0);
    mx::store(web_transfer_total, 0);
    mx::store(web_transfer_percent, 0);
    // Stored after the resets, because the thread may pick the command up on its own time-out
    // before the signal, and later resets would wipe its results.
    mx::store(web_command, cmd);
    wake.signal();
    return 0;
}

// Null texts count as empty. Returns 0, or the negative code of read_file: -1 for open, -2 for too
// long, -3 for read. The port is not checked until the connection is made.
int web_prepare(const char *host, const char *script, const char *file_path, const char *field_name,
                const char *field_value, int port)
{
    auto text = [](const char *s) { return std::string(s ? s : ""); };
    job.host = text(host).substr(0, WEB_HOST_MAX);
    job.script = text(script);
    // "up.php" becomes "/up.php"; a leading backslash stays here and is replaced when the request
    // is built.
    if (job.script.empty() || (job.script[0] != '/' && job.script[0] != '\\')) job.script.insert(0, "/");
    job.field_name = text(field_name);
    job.field_value = text(field_value);
    job.port = port;
    job.file.clear();
    job.file.shrink_to_fit();
    job.has_file = false;
    job.error.clear();
    // No path means a request with at most a form field, which is not an error.
    if (!file_path || !*file_path) return 0;

    const int r = read_file(file_path, job.file, job.error);
    if (r != 0) {
        MainMessageSet("%s", job.error.c_str());
        return r;
    }
    job.has_file = true;
    return 0;
}

// Builds the request without sending it and returns its full length even if size is smaller, so a
// call with a null buffer measures it. The copy gets no terminating zero.
int web_request(void *out, int size)
{
    const Request r = build_request(job);
    std::string all;
    for_each_piece(r, job, [&all](std::string_view piece, bool, bool) {
        all.append(piece);
        return true;
    });
    if (out && size > 0) std::memcpy(out, all.data(), std::min<size_t>(all.size(), static_cast<size_t>(size)));
    return static_cast<int>(all.size());
}

// Needed before each reply, because an unfinished number carries over from one feed to the next.
void web_scan_init(web_scanner *s) { *s = web_scanner{}; }

// A code is a run of digits after byte 0xCA and is finished by the next other byte. 0xCA, "200"
// and a line feed give 200, even if split between two calls. A later number replaces an earlier
// one.
void web_scan_feed(web_scanner *s, const void *bytes, int n)
{
    const auto *p = static_cast<const unsigned char *>(bytes);
    for (int i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (s->open) {
            if (b >= '0' && b <= '9') {
                s->value = s->value * 10u + static_cast<uint32_t>(b - '0');
                continue;
            }
            // Servers send digits only; a stray 0xFF (a Telnet-style escape) must not change the code.
            if (b == 0xFF) continue;
            s->code = static_cast<int>(s->value);
            s->open = 0;
        }
        // Also reached by the byte that just ended a number, so a 0xCA directly after digits
        // starts the next one.
        if (b == 0xCA) {
            s->open = 1;
            s->value = 0;
        }
    }
}

void web_scan_end(web_scanner *s)
{
    // Without an open number the code stays as it is, so a second call changes nothing.
    if (!s->open) return;
    s->code = static_cast<int>(s->value);
    s->open = 0;
}
