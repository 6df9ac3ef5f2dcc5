// The shared message bridge: boxes and questions from a worker thread while the GUI thread waits
// for that worker, boxes from the GUI thread itself, the answers of the buttons, beeps; and how
// the programs read the library's bytes.
#include "qt_message_bridge.h"
#include "qt_text.h"

#include <merix/msg.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// What a box showed.
struct Shown {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption, text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    bool gui_thread = false;
};

// Answers the modal boxes that show up with the given buttons in turn (NoButton: the Escape key).
class Answerer : public QObject {
public:
    // Create it on the GUI thread before the box opens: the call that shows the box blocks, and
    // the ticks then arrive through the box's own event loop.
    explicit Answerer(QList<QMessageBox::StandardButton> presses) : presses_(std::move(presses))
    {
        connect(&timer_, &QTimer::timeout, this, &Answerer::tick);
        timer_.start(10);
    }
    // One entry per answered box, in order; its length also selects the next press.
    QList<Shown> shown;

private:
    void tick()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A box can still be the active modal widget at the next tick. The property keeps it from
        // being recorded twice, which would also use up the press meant for the next box.
        if (!box || !box->isVisible() || box->property("answered").toBool()) return;
        box->setProperty("answered", true);
        Shown s;
        s.icon = box->icon();
        s.caption = box->windowTitle();
        s.text = box->text();
        s.buttons = box->standardButtons();
        // Without a default button the field stays NoButton.
        if (box->defaultButton()) s.default_button = box->standardButton(box->defaultButton());
        s.gui_thread = QThread::currentThread() == qApp->thread();
        shown.push_back(s);
        // The current box is already in shown, so its index is size - 1: with presses {Ok, Yes}
        // the second box makes the size 2 and gets presses_[1], Yes. Boxes beyond the list get
        // NoButton.
        const QMessageBox::StandardButton press = presses_.value(shown.size() - 1, QMessageBox::NoButton);
        // button() returns null for NoButton and for a button the box does not have, so both end
        // in the Escape key.
        if (QAbstractButton *button = box->button(press)) button->click();
        else QTest::keyClick(box, Qt::Key_Escape);
    }
    QList<QMessageBox::StandardButton> presses_;
    QTimer timer_;
};

// Waits for the worker as an engine wait loop does: no event loop, only the pending requests.
bool wait_serving(const std::atomic<bool> &done, int timeout_ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done) {
        // The deadline turns a request that is never served into a failed test instead of a hang.
        if (clock.elapsed() > timeout_ms) return false;
        qtbridge::serve_pending_requests();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Filled by the beep handler that initTestCase installs, in the order the beeps are delivered.
QList<int> g_beeps;

// Kinds other than retry/cancel and yes/no get the OK/Cancel look. The bridge is installed with
// this function and answers() takes the expected icon from it, so a changed icon here changes both
// sides of that check.
qtbridge::QuestionLook look_of(int kind)
{
    if (kind == MSG_Q_RETRYCANCEL)
        return {QMessageBox::Warning, QMessageBox::Retry, QMessageBox::Cancel, QMessageBox::Retry};
    if (kind == MSG_Q_YESNO) return {QMessageBox::Question, QMessageBox::Yes, QMessageBox::No, QMessageBox::No};
    return {QMessageBox::Question, QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::NoButton};
}

}  // namespace

class TestBridge : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this once before the other tests, so they all share these three handlers.
    void initTestCase()
    {
        // Latin-1 bytes prove that the program's own reading of the library's bytes is used.
        qtbridge::install({[](const char *b) { return QString::fromLatin1(b); }, look_of,
                           [](int kind) { g_beeps.push_back(kind); }});
    }

    void worker_box_and_question_while_gui_waits()
    {
        Answerer answerer({QMessageBox::Ok, QMessageBox::Yes});
        std::atomic<bool> done{false};
        // Plain ints are enough: the worker writes them before it sets done, and they are read
        // after join().
        int box_result = 0, answer = 0;
        std::thread worker([&] {
            box_result = Message(MSG_WARNING, "Dongle %s", "gest\xF6rt");
            answer = msg_question(MSG_Q_YESNO, "Frage", "Weiter?");
            done = true;
        });
        const bool finished = wait_serving(done);
        // Joining a stuck worker would hang the test, and destroying a joinable std::thread calls
        // std::terminate. Detaching comes first because QVERIFY2 leaves the function on failure.
        if (!finished) worker.detach();
        QVERIFY2(finished, "the worker's box or question never reached the waiting GUI thread");
        worker.join();

        QCOMPARE(box_result, int(MSG_ID_OK));
        QCOMPARE(answer, int(MSG_ID_YES));
        QCOMPARE(answerer.shown.size(), 2);
        const Shown &box = answerer.shown[0];
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.caption, QString::fromLatin1(msg_caption(MSG_WARNING)));
        QCOMPARE(box.text, QString::fromLatin1("Dongle gest\xF6rt"));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(box.gui_thread);
        const Shown &q = answerer.shown[1];
        QCOMPARE(q.caption, QStringLiteral("Frage"));
        QCOMPARE(q.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(q.default_button, QMessageBox::No);
    }

    // A GUI thread that may not process window messages still shows a question the moment it
    // comes, instead of sleeping its time out first.
    void wait_without_events_serves_when_asked()
    {
        Answerer answerer({QMessageBox::Ok});
        int answer = 0;
        std::thread worker([&] {
            // The pause lets the GUI thread enter its wait first, so that the question arrives in
            // the middle of it.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            answer = msg_question(MSG_Q_OKCANCEL, "Frage", "Text");
        });
        QElapsedTimer clock;
        clock.start();
        // The 60 s time out lies well above the 30 s limit checked below: a wait that slept it out
        // would measure about 60000 ms and fail, while one woken by the question returns far
        // earlier.
        qtbridge::serve_pending_requests_for(60000);
        const qint64 waited = clock.elapsed();
        qtbridge::serve_pending_requests();  // never leave the worker blocked
        worker.join();
        QCOMPARE(answer, int(MSG_ID_OK));
        QVERIFY2(waited < 30000, "the wait ran out before it served the question");
    }

    void box_from_gui_thread()
    {
        Answerer answerer({QMessageBox::Ok});
        // No serving loop is needed here: the caller is the GUI thread itself, and the answerer's
        // timer presses OK while this call is still running.
        QCOMPARE(Message(MSG_ERROR, "%s", "Kein Dongle"), int(MSG_ID_OK));
        QCOMPARE(answerer.shown.size(), 1);
        QCOMPARE(answerer.shown[0].icon, QMessageBox::Critical);
        QCOMPARE(answerer.shown[0].text, QStringLiteral("Kein Dongle"));
    }

    void icons_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QMessageBox::Icon>("icon");
        QTest::newRow("message") << int(MSG_MESSAGE) << QMessageBox::Information;
        QTest::newRow("warning") << int(MSG_WARNING) << QMessageBox::Warning;
        QTest::newRow("error") << int(MSG_ERROR) << QMessageBox::Critical;
        QTest::newRow("fatal") << int(MSG_FATAL) << QMessageBox::Critical;
        QTest::newRow("debug") << int(MSG_DEBUG) << QMessageBox::Critical;
        // 9 stands for a level outside the known ones, which must fall back to the information
        // icon.
        QTest::newRow("unknown level") << 9 << QMessageBox::Information;
    }
    void icons()
    {
        QFETCH(int, level);
        QFETCH(QMessageBox::Icon, icon);
        QCOMPARE(qtbridge::icon_of(level), icon);
    }

    void answers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QMessageBox::StandardButton>("press");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QMessageBox::StandardButtons>("buttons");
        const QMessageBox::StandardButtons rc = QMessageBox::Retry | QMessageBox::Cancel;
        const QMessageBox::StandardButtons yn = QMessageBox::Yes | QMessageBox::No;
        const QMessageBox::StandardButtons oc = QMessageBox::Ok | QMessageBox::Cancel;
        QTest::newRow("retry") << int(MSG_Q_RETRYCANCEL) << QMessageBox::Retry << int(MSG_ID_RETRY) << rc;
        QTest::newRow("cancel") << int(MSG_Q_RETRYCANCEL) << QMessageBox::Cancel << int(MSG_ID_CANCEL) << rc;
        // NoButton makes the Answerer press Escape. QMessageBox maps that to the Cancel button, or
        // to No in a yes/no box, so the escaped rows expect the declining answer.
        QTest::newRow("retry escaped") << int(MSG_Q_RETRYCANCEL) << QMessageBox::NoButton << int(MSG_ID_CANCEL)
                                       << rc;
        QTest::newRow("no") << int(MSG_Q_YESNO) << QMessageBox::No << int(MSG_ID_NO) << yn;
        QTest::newRow("yes/no escaped") << int(MSG_Q_YESNO) << QMessageBox::NoButton << int(MSG_ID_NO) << yn;
        QTest::newRow("ok") << int(MSG_Q_OKCANCEL) << QMessageBox::Ok << int(MSG_ID_OK) << oc;
        QTest::newRow("ok/cancel escaped")
            << int(MSG_Q_OKCANCEL) << QMessageBox::NoButton << int(MSG_ID_CANCEL) << oc;
    }
    void answers()
    {
        QFETCH(int, kind);
        QFETCH(QMessageBox::StandardButton, press);
        QFETCH(int, answer);
        QFETCH(QMessageBox::StandardButtons, buttons);
        Answerer answerer({press});
        QCOMPARE(msg_question(kind, "Frage", "Text"), answer);
        QCOMPARE(answerer.shown.size(), 1);
        QCOMPARE(answerer.shown[0].buttons, buttons);
        QCOMPARE(answerer.shown[0].icon, look_of(kind).icon);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII") << QByteArray("Kanal 1") << QStringLiteral("Kanal 1");
        // The literal is split because a hex escape takes every hex digit that follows: "\x9Fe"
        // would be read as one oversized escape. The same holds for the e and the C in the next
        // row.
        QTest::newRow("UTF-8") << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                             "e")
                               << QStringLiteral("Grüße");
        QTest::newRow("Latin-1") << QByteArray("Gr\xFC\xDF"
                                               "e \xB0"
                                               "C")
                                 << QStringLiteral("Grüße °C");
        // None of these bytes can begin a UTF-8 sequence, so the text is read byte by byte, with
        // 0x80 to 0x9F as the Windows marks rather than the Latin-1 control characters.
        QTest::newRow("Windows marks") << QByteArray("\x80 \x84x\x93\x85") << QStringLiteral("€ „x“…");
        // Windows-1252 has no character for 0x81, so the byte keeps its own value as U+0081.
        QTest::newRow("unassigned mark") << QByteArray("\x81") << QString(QChar(0x81));
        // These three bytes are valid UTF-8 for U+FFFD itself, so a U+FFFD in the decoded text
        // must not be taken as a sign that the input was not UTF-8.
        QTest::newRow("UTF-8 replacement character") << QByteArray("a\xEF\xBF\xBD") << QStringLiteral("a\uFFFD");
        // C0 AF would be an overlong form of the slash, which UTF-8 forbids; the two bytes are
        // therefore read singly.
        QTest::newRow("overlong UTF-8") << QByteArray("\xC0\xAF") << QStringLiteral("À¯");
        // C3 announces a second byte that does not come, so the whole text falls back to single
        // bytes and C3 becomes Ã.
        QTest::newRow("cut UTF-8 sequence") << QByteArray("ab\xC3") << QStringLiteral("abÃ");
        // The explicit length 3 is needed on both sides, since a plain C string would end at the
        // NUL.
        QTest::newRow("NUL inside") << QByteArray("a\0b", 3) << QString::fromLatin1("a\0b", 3);
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(qtbridge::decode(bytes.constData(), bytes.size()), text);
    }

    void decode_ends()
    {
        QCOMPARE(qtbridge::decode("Gr\xFC\xDF"
                                  "e"),
                 QStringLiteral("Grüße"));                                    // up to the NUL
        QCOMPARE(qtbridge::decode("abc\xC3\xBC", 3), QStringLiteral("abc"));  // never beyond size
        // A null pointer is allowed and gives an empty text.
        QVERIFY(qtbridge::decode(nullptr).isEmpty());
    }

    void format_reads_the_whole_text()
    {
        QCOMPARE(qtbridge::format("%s: %d", "M\xFCller", 3), QStringLiteral("Müller: 3"));
        // Here the format string itself holds the non-ASCII bytes; the check above has them in an
        // argument.
        QCOMPARE(qtbridge::format("Gr\xFC\xDF"
                                  "e %s",
                                  "x"),
                 QStringLiteral("Grüße x"));
        QCOMPARE(qtbridge::format("%s %u%%",
                                  "Gr\xC3\xBC\xC3\x9F"
                                  "e",
                                  5u),
                 QStringLiteral("Grüße 5%"));
        // 10000 characters plus the full stop make 10001, so a result cut to a smaller fixed
        // buffer would show.
        const QByteArray long_text(10000, 'x');
        QCOMPARE(qtbridge::format("%s.", long_text.constData()).size(), 10001);
        QVERIFY(qtbridge::format(nullptr).isEmpty());
    }

    void beep_never_blocks_its_caller()
    {
        // The list is shared by the whole class, so beeps from earlier tests must go first.
        g_beeps.clear();
        std::thread worker([] {
            msg_beep(MSG_BEEP_WARNING);
            msg_beep(42);  // out of range: the default beep
        });
        // A msg_beep that waited for the GUI thread would hang in this join.
        worker.join();  // the GUI thread runs no event loop meanwhile
        QVERIFY(g_beeps.isEmpty());
        // QTRY_COMPARE runs the event loop while it waits, which lets the two beeps through in the
        // order they were sent; 42 arrives as the default kind.
        QTRY_COMPARE(g_beeps, (QList<int>{MSG_BEEP_WARNING, MSG_BEEP_DEFAULT}));
    }
};

QTEST_MAIN(TestBridge)
#include "test_bridge.moc"
