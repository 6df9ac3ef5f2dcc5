// The engine client's Qt adapter: a command watched from the GUI thread's timer, reported as
// progress and one finished signal while the event loop runs; cancel, a busy mailbox, and a
// command posted by other code. A test thread plays the engine on the mailbox words.
#include "qt_engine_client.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/msg.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <thread>

namespace {

int quiet_box(int, const char *, const char *) { return MSG_ID_OK; }
void quiet_beep(int) {}

// Moves the progress in steps, then ends with result; a cancel (-1) ends it cancelled.
std::thread fake_engine(int result, int steps)
{
    return std::thread([=] {
        for (int i = 1; i <= steps; ++i) {
            if (mx::load(bk_command) == -1) {
                mx::store(bk_result, BK_CANCELLED);
                mx::store(bk_command, 0);
                return;
            }
            mx::store(bk_transfer_percent, i * 100 / steps);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        mx::store(bk_result, result);
        mx::store(bk_command, 0);
    });
}

}  // namespace

class TestEngineClient : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        msg_set_box_handler(quiet_box);
        msg_set_beep_handler(quiet_beep);
        mx::store(bk_command, 0);
    }

    void progressThenOneFinished()
    {
        qtbridge::QtEngineClient client;
        QSignalSpy progress(&client, &qtbridge::QtEngineClient::progress);
        QSignalSpy finished(&client, &qtbridge::QtEngineClient::finished);
        host::WaitOptions o;
        o.show_message = false;
        QVERIFY(client.start(BK_SYNC, o));
        QVERIFY(client.busy());
        QVERIFY2(!client.start(BK_CLEAR, o), "one command at a time");
        std::thread engine = fake_engine(BK_NO_DATA, 20);
        QVERIFY(finished.wait(5000));
        engine.join();
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
        const auto r = finished.at(0).at(0).value<host::Result>();
        QCOMPARE(r.bk, int(BK_NO_DATA));
        QVERIFY(!r.cancelled && !r.timed_out);
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toInt(), 100);
        QVERIFY(!client.busy());
    }

    void cancelEndsCancelled()
    {
        qtbridge::QtEngineClient client;
        QSignalSpy finished(&client, &qtbridge::QtEngineClient::finished);
        host::WaitOptions o;
        o.show_message = false;
        QVERIFY(client.start(BK_UPLOAD_FULL, o));
        std::thread engine = fake_engine(BK_OK, 2000);
        QTimer::singleShot(30, &client, &qtbridge::QtEngineClient::cancel);
        QVERIFY(finished.wait(5000));
        engine.join();
        const auto r = finished.at(0).at(0).value<host::Result>();
        QVERIFY(r.cancelled);
        QCOMPARE(r.bk, int(BK_CANCELLED));
    }

    void refusedWhileTheMailboxIsFull()
    {
        mx::store(bk_command, BK_MEASURE);  // someone else's command
        qtbridge::QtEngineClient client;
        QSignalSpy finished(&client, &qtbridge::QtEngineClient::finished);
        QVERIFY(!client.start(BK_SYNC));
        QTest::qWait(50);
        QCOMPARE(finished.count(), 0);
        mx::store(bk_command, 0);
    }

    // A dialog watches what its caller posted; a command that ended before the dialog looked
    // still finishes it, with that command's result.
    void watchesACommandPostedElsewhere()
    {
        for (const bool ended_before : {false, true}) {
            qtbridge::QtEngineClient client;
            QSignalSpy finished(&client, &qtbridge::QtEngineClient::finished);
            QVERIFY(host::post_command(BK_CLEAR) == host::Post::Ok);
            std::thread engine = fake_engine(BK_NO_DATA, 10);
            if (ended_before) engine.join();
            host::WaitOptions o;
            o.show_message = false;
            client.watch(o);
            QVERIFY(client.busy());
            QVERIFY(finished.wait(5000));
            if (!ended_before) engine.join();
            QCOMPARE(finished.count(), 1);
            QCOMPARE(finished.at(0).at(0).value<host::Result>().bk, int(BK_NO_DATA));
            QVERIFY(!client.busy());
        }
    }
};

QTEST_GUILESS_MAIN(TestEngineClient)
#include "test_engine_client.moc"
