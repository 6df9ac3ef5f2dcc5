// Internet transfer of pending files against loopback servers of this test: which files are
// listed, each file to the server of its own record, deletion after the server's confirmation,
// a failure that ends the round, the retry question, the buttons of the main window.
#include "TFormShell.h"
#include "TTransfer.h"
#include "msg_recorder.h"
#include "raw_builder.h"
#include "shell_support.h"
#include "shell_test_support.h"
#include "shell_transfer.h"
#include "test_setup_support.h"

#include <merix/merix.h>

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An HTTP peer on the loopback interface: reads each request whole (headers and Content-Length
// body), keeps it, answers with the next scripted reply code (then 1001) and closes.
class UploadServer {
public:
    // Port 0 in the zeroed address lets the system pick a free port, so several servers can run
    // side by side. The port is known when the constructor returns, early enough for
    // raw_with_server() to write it into a record.
    explicit UploadServer(std::deque<int> codes = {}) : codes_(std::move(codes))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The order matters: getsockname() can only report the chosen port after bind(), and
        // listen() comes before the thread starts, so a client that connects early waits in the
        // queue instead of being refused.
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&a), len) == 0 && ::listen(fd_, 8) == 0 &&
              ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) == 0;
        port_ = ntohs(a.sin_port);
        if (ok_) thread_ = std::thread([this] { serve(); });
    }
    ~UploadServer()
    {
        // serve() looks at the flag between connections, at the latest 20 ms after an idle poll.
        // The join comes before the close, so the thread never polls a descriptor that is already
        // closed.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    std::vector<std::string> requests() const
    {
        // Returns a copy made under the lock, because the serving thread may append at the same
        // time.
        std::lock_guard<std::mutex> l(mu_);
        return requests_;
    }

private:
    void serve()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string req = read_request(c);
            int code;
            {
                // The request is stored before the reply goes out. A client that has its answer
                // can therefore rely on requests() already holding it, and the tests count right
                // after sendClick(). With codes {5, 1001} the first request gets 5, the second
                // 1001, and later ones 1001 as the default.
                std::lock_guard<std::mutex> l(mu_);
                requests_.push_back(req);
                code = codes_.empty() ? 1001 : codes_.front();
                if (!codes_.empty()) codes_.pop_front();
            }
            // The code is appended at run time, so its digits cannot be read as part of the \xCA
            // escape. There is no length header: closing the connection marks the end of the body,
            // as HTTP/1.0 allows.
            std::string reply = "HTTP/1.0 200 OK\r\n\r\nstored\xCA" + std::to_string(code) + "\n";
            (void)::write(c, reply.data(), reply.size());
            ::close(c);
        }
    }
    std::string read_request(int c)
    {
        std::string req;
        char buf[4096];
        // The length is unknown until the headers are in, so the loop starts without a limit. With
        // the blank line found at offset 100 and "Content-Length: 50", want becomes 100 + 4 + 50 =
        // 154; the 16 skips the header's name, colon and blank. A peer that closes, or stays
        // silent for 5 s, ends the loop and what has arrived so far is returned.
        size_t want = std::string::npos;
        while (req.size() < want) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) break;
            req.append(buf, size_t(n));
            size_t head = req.find("\r\n\r\n");
            size_t at = req.find("Content-Length: ");
            if (head != std::string::npos && at != std::string::npos)
                want = head + 4 + std::stoul(req.substr(at + 16));
        }
        return req;
    }

    int fd_ = -1, port_ = 0;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards codes_ and requests_, which the serving thread changes while the test reads. It is
    // mutable so that the const requests() can lock it.
    mutable std::mutex mu_;
    std::deque<int> codes_;
    std::vector<std::string> requests_;
};

// A raw data file of logger sno whose record names the server at port.
QByteArray raw_with_server(uint32_t sno, int port)
{
    // The library itself puts the server into the record: a generated file is read into the global
    // vp_dinfo, the host, script and port are set there, and the record is composed again. This
    // overwrites vp_dinfo, so a test must set up its own values there after the call.
    rawtest::Image img;
    img.sno = sno;
    img.channels = {rawtest::Channel{}};
    rawtest::Records data;
    data.time(480000000).f32(0, 20.5f).f32(0, 21.5f);
    rawtest::Bytes bytes = rawtest::raw_file(img, data);
    QString tmp = QDir::temp().filePath(QStringLiteral("svc_template.z2d"));
    rawtest::write_file(tmp.toStdString(), bytes);
    vp_read_raw(tmp.toLocal8Bit().constData(), 1);
    QFile::remove(tmp);
    vp_dinfo_extract(0);
    snprintf(vp_dinfo.gsmdata.webhost, sizeof vp_dinfo.gsmdata.webhost, "127.0.0.1");
    snprintf(vp_dinfo.gsmdata.webscript, sizeof vp_dinfo.gsmdata.webscript, "data/upload.php");
    vp_dinfo.gsmdata.webport = port;
    vp_dinfo_compose(2);
    // Header and parameters come from the newly composed map, the measured data behind them
    // unchanged from the generated bytes. Both parts must be cut at the same offset, or the data
    // would be shifted.
    size_t image = VP_HEADER_SIZE + img.param_size();
    QByteArray out(reinterpret_cast<const char *>(vp_dinfo.map), qsizetype(image));
    out.append(reinterpret_cast<const char *>(bytes.data()) + image, qsizetype(bytes.size() - image));
    vp_dinfo_init();
    return out;
}

// The path must end with a slash, since names are appended to it directly.
struct Folder {
    QString path;
    QString put(const QString &name, const QByteArray &bytes) const
    {
        // The file is closed when f goes out of scope, so its bytes are on disk before the caller
        // starts a transfer.
        QString p = path + name;
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return p;
    }
    bool has(const QString &name) const { return QFile::exists(path + name); }
};

// init() removes this folder before each test, so each test that needs files has to call this
// again.
Folder pending_folder()
{
    Folder f{QString::fromLocal8Bit(global_datapath) + QStringLiteral("/in_ok/")};
    QDir().mkpath(f.path);
    return f;
}

// Fills in the last two of the 14 digits, so name_of(1) gives 1A2B3_20130512143001.z2d. The zero
// padding makes the order by name the same as the order by number.
QString name_of(int i) { return QStringLiteral("1A2B3_201305121430%1.z2d").arg(i, 2, 10, QLatin1Char('0')); }

QStringList history(TFormShell &shell) { return history_text(shell).split(QLatin1Char('\n')); }

}  // namespace

// All tests share one window, and Qt Test runs them in the order declared. The button test has to
// stay first: it expects the upload buttons hidden, and once shown they stay so for the run.
class TestTransfer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void buttonsFollowThePendingFiles();
    void onlyWellNamedFilesAreListedAndThirtyPerRound();
    void eachFileGoesToItsOwnServer();
    void aFailureEndsTheRound();

private:
    std::unique_ptr<MsgRecorder> rec;
    std::unique_ptr<svc::Desk> desk;
    QStringList opened;
};

void TestTransfer::initTestCase()
{
    rec = std::make_unique<MsgRecorder>();
    desk = std::make_unique<svc::Desk>();
    QVERIFY2(desk->start(svc::world("868MHz", "3.00", svc::logger("01A2B3"))), desk->sim->error().c_str());
    // A click that would open a folder on the desktop only notes its path here.
    shell::set_desktop_opener([this](const QString &p) { opened << p; });
}

// Resets files, option, history and scripted answers, but not the visibility of the buttons, which
// belongs to the shared window.
void TestTransfer::init()
{
    QDir(QString::fromLocal8Bit(global_datapath) + QStringLiteral("/in_ok")).removeRecursively();
    global_miniupload_flag = 0;
    named<QPlainTextEdit>(*desk->shell, "HistoryMemo")->clear();
    rec->clear();
    rec->answers({});
}

void TestTransfer::cleanupTestCase()
{
    // The window goes before the recorder, the reverse of initTestCase(), so that a message raised
    // while it closes still meets the recorder.
    desk.reset();
    rec.reset();
}

void TestTransfer::buttonsFollowThePendingFiles()
{
    TFormShell &shell = *desk->shell;
    QVERIFY(!named<QPushButton>(shell, "SendDirBut")->isVisibleTo(&shell));  // none at start-up, option off
    flow_of<shell::TransferFlow>(shell, "TransferFlow").showPending();
    QVERIFY(!named<QPushButton>(shell, "SendDirBut")->isVisibleTo(&shell));
    global_miniupload_flag = 1;
    flow_of<shell::TransferFlow>(shell, "TransferFlow").showPending();
    QVERIFY(named<QPushButton>(shell, "SendDirBut")->isVisibleTo(&shell));
    QVERIFY(named<QPushButton>(shell, "OSDirBut")->isVisibleTo(&shell));
    QVERIFY(!named<QPushButton>(shell, "SendDirBut")->isEnabled());
    QCOMPARE(named<QPushButton>(shell, "SendDirBut")->text(),
             QStringLiteral("[0] Files Ready for Internet Upload..."));

    Folder in = pending_folder();
    // One byte of content is enough, since the count goes by the name and does not decode the
    // file.
    in.put(name_of(1), "x");
    global_miniupload_flag = 0;
    flow_of<shell::TransferFlow>(shell, "TransferFlow").showPending();
    QCOMPARE(named<QPushButton>(shell, "SendDirBut")->text(),
             QStringLiteral("[1] Files Ready for Internet Upload..."));
    QVERIFY(named<QPushButton>(shell, "SendDirBut")->isEnabled());
    QVERIFY(named<QPushButton>(shell, "OSDirBut")->isEnabled());
    opened.clear();
    named<QPushButton>(shell, "OSDirBut")->click();
    QCOMPARE(opened, QStringList{in.path});
}

void TestTransfer::onlyWellNamedFilesAreListedAndThirtyPerRound()
{
    TFormShell &shell = *desk->shell;
    UploadServer server;
    Folder in = pending_folder();
    QByteArray file = raw_with_server(0x1A2B3, server.port());
    // One file more than a round takes, written from the highest number down, so that the sorted
    // list checked below does not simply follow the order of creation.
    for (int i = 30; i >= 0; --i) in.put(name_of(i), file);
    // Each breaks the name pattern in one way: 13 digits instead of 14, a capital extension,
    // something after the extension, another name altogether. Their content is valid, so only the
    // name can keep them out.
    const QStringList strangers = {QStringLiteral("1A2B3_2013051214300.z2d"),
                                   QStringLiteral("1A2B3_20130512143000.Z2D"),
                                   QStringLiteral("1A2B3_20130512143000.z2d.bak"), QStringLiteral("notes.txt")};
    for (const QString &s : strangers) in.put(s, file);
    // A folder with a well-formed name. If it were counted, the button would show [2] after the
    // round instead of 31 - 30 = 1.
    QDir().mkpath(in.path + QStringLiteral("1A2B3_20130512143099.z2d"));

    QCOMPARE(flow_of<shell::TransferFlow>(shell, "TransferFlow").listPendingFiles(), 30);
    QStringList sorted = flow_of<shell::TransferFlow>(shell, "TransferFlow").pendingFiles();
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(flow_of<shell::TransferFlow>(shell, "TransferFlow").pendingFiles(), sorted);
    for (const QString &p : flow_of<shell::TransferFlow>(shell, "TransferFlow").pendingFiles())
        QVERIFY2(!strangers.contains(QFileInfo(p).fileName()), qPrintable(p));

    svc::AutoAnswer ok;
    flow_of<shell::TransferFlow>(shell, "TransferFlow").sendClick();
    QCOMPARE(int(server.requests().size()), 30);
    QCOMPARE(named<QPushButton>(shell, "SendDirBut")->text(),
             QStringLiteral("[1] Files Ready for Internet Upload..."));
    for (const QString &s : strangers) QVERIFY2(in.has(s), qPrintable(s));
    QCOMPARE(ok.titles().size(), 30);
    QCOMPARE(ok.titles().first(), QStringLiteral("Transfer Parameters"));
    QCOMPARE(history(shell).filter(QStringLiteral("-> Internet-Upload OK ('")).size(), 30);
}

void TestTransfer::eachFileGoesToItsOwnServer()
{
    TFormShell &shell = *desk->shell;
    UploadServer a, b;
    Folder in = pending_folder();
    QByteArray fileA = raw_with_server(0x1A2B3, a.port()), fileB = raw_with_server(0x1A2B4, b.port());
    QString pathA = in.put(QStringLiteral("1A2B3_20130512143000.z2d"), fileA);
    QString pathB = in.put(QStringLiteral("1A2B4_20130512143000.z2d"), fileB);

    // The current logger's record is lent to the transfer and comes back unchanged.
    vp_dinfo_init();
    // An arbitrary mark, set after raw_with_server() has used the global record, so that the
    // comparison below has something to lose.
    vp_dinfo.nodeinfo.sel_sno = 0x777777;
    auto before = std::make_unique<vp_dinfo_t>(vp_dinfo);
    svc::AutoAnswer ok;
    // The timer (list refresh, name cache, live data) rests while a file's record is lent.
    bool ticking = true;
    // Starts as true and is sampled while the transfer dialog is open, so the check also fails if
    // the dialog never appears.
    svc::on_next_modal<TTransfer>([&](TTransfer *) { ticking = named<QTimer>(shell, "ShellTimer")->isActive(); });
    flow_of<shell::TransferFlow>(shell, "TransferFlow").sendClick();
    QVERIFY(std::memcmp(before.get(), &vp_dinfo, sizeof vp_dinfo) == 0);
    QVERIFY(!ticking);
    QVERIFY(named<QTimer>(shell, "ShellTimer")->isActive());

    for (auto [server, bytes] : {std::pair{&a, &fileA}, std::pair{&b, &fileB}}) {
        auto reqs = server->requests();
        QCOMPARE(int(reqs.size()), 1);
        // rfind() with position 0 only matches at the start, which makes this a prefix test.
        QVERIFY(reqs[0].rfind("POST /data/upload.php HTTP/1.0\r\nHost: 127.0.0.1:", 0) == 0);
        QVERIFY(reqs[0].find(bytes->toStdString()) != std::string::npos);
    }
    QVERIFY(!QFile::exists(pathA));
    QVERIFY(!QFile::exists(pathB));
    QByteArray a8 = pathA.toLocal8Bit(), b8 = pathB.toLocal8Bit();
    QCOMPARE(rec->boxes().front().text, std::string("Send File '") + a8.constData() +
                                            "' to:\n\nWebhost: '127.0.0.1' Script:'data/upload.php'");
    QStringList lines = history(shell);
    // The history ends with a line feed, so splitting it leaves an empty last entry after the two
    // upload lines.
    QCOMPARE(lines.mid(lines.size() - 3),
             (QStringList{QStringLiteral("-> Internet-Upload OK ('%1')").arg(pathA),
                          QStringLiteral("-> Internet-Upload OK ('%1')").arg(pathB), QString()}));
    QCOMPARE(named<QPushButton>(shell, "SendDirBut")->text(),
             QStringLiteral("[0] Files Ready for Internet Upload..."));
    QVERIFY(!named<QPushButton>(shell, "SendDirBut")->isEnabled());
    QVERIFY(named<QPushButton>(shell, "SendDirBut")->isVisibleTo(&shell));  // once shown, for the run
}

void TestTransfer::aFailureEndsTheRound()
{
    TFormShell &shell = *desk->shell;
    struct Case {
        const char *name;
        std::deque<int> codes;     // the first file's server answers
        bool undecodable;          // the first file's record is damaged
        std::vector<int> answers;  // to the retry question
        bool firstSent;
        QString box;  // an error box on the way
    } cases[] = {
        {"refused, cancelled", {5}, false, {}, false, QStringLiteral("Internet Server reports Error (Code 5)")},
        {"refused, retried",
         {5, 1001},
         false,
         {MSG_ID_RETRY},
         true,
         QStringLiteral("Internet Server reports Error (Code 5)")},
        {"undecodable",
         {},
         true,
         {},
         false,
         QStringLiteral("Error -1 in file '%1'\n(no logger's device header at the start)")},
    };
    for (const Case &c : cases) {
        // Qt Test calls init() once per test function, not per case, so each round of the loop has
        // to clear the folder, history and recorder itself.
        init();
        UploadServer first(c.codes), second;
        Folder in = pending_folder();
        QByteArray bytes = raw_with_server(0x1A2B3, first.port());
        // Damages the start of the record, so the file is rejected before its server can be read
        // from it.
        if (c.undecodable) bytes[0] = 0;
        QString pathA = in.put(QStringLiteral("1A2B3_20130512143000.z2d"), bytes);
        QString pathB =
            in.put(QStringLiteral("1A2B4_20130512143000.z2d"), raw_with_server(0x1A2B4, second.port()));
        rec->answers(c.answers);
        svc::AutoAnswer ok;
        flow_of<shell::TransferFlow>(shell, "TransferFlow").sendClick();

        bool boxSeen = false;
        // The whole list is searched because other boxes, such as the "Send File" one, are
        // recorded too. arg() leaves a text without %1 as it is.
        for (const auto &b : rec->boxes()) boxSeen |= QString::fromStdString(b.text) == c.box.arg(pathA);
        QVERIFY2(boxSeen, c.name);
        QStringList lines = history(shell);
        // After code 5 and a retry the first server answers 1001, and the round goes on to the
        // second file, so both are gone and the question was asked once.
        if (c.firstSent) {
            QVERIFY2(!in.has(QFileInfo(pathA).fileName()) && !in.has(QFileInfo(pathB).fileName()), c.name);
            QVERIFY2(rec->questions() == std::vector<std::string>{"Transfer failed! Retry?"}, c.name);
            continue;
        }
        QVERIFY2(in.has(QFileInfo(pathA).fileName()) && in.has(QFileInfo(pathB).fileName()), c.name);
        // The second file is valid and its server is ready, so an empty request list shows that
        // the round stopped at the first file. Both files stay, hence the [2] below.
        QVERIFY2(second.requests().empty(), c.name);
        QVERIFY2(lines.contains(QStringLiteral("-> Internet-Upload FAILED ('%1')").arg(pathA)), c.name);
        QVERIFY2(lines.contains(QStringLiteral("-> Internet Transfer Canceled")) == !c.undecodable, c.name);
        QVERIFY2(named<QPushButton>(shell, "SendDirBut")->text() ==
                     QStringLiteral("[2] Files Ready for Internet Upload..."),
                 c.name);
    }
}

QTEST_MAIN(TestTransfer)
#include "test_transfer.moc"
