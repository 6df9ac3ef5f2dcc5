// The engine client for windows: a command posted through host::post_command and watched by a
// timer on the GUI thread, reported as signals, so that no window polls the mailbox or blocks.
//
// Contract: start() posts; while the command runs, progress() is emitted when the progress words
// change; once it ended, finished() is emitted exactly once (after the library's pending
// message was shown when show_message is set). cancel() asks the engine to stop; finished still
// follows. One QtEngineClient watches one command at a time; start() while busy() returns false.
// Threads: create and use it on the GUI thread (its timer lives there).
#ifndef QTBRIDGE_QT_ENGINE_CLIENT_H
#define QTBRIDGE_QT_ENGINE_CLIENT_H

#include <host/engine_client.h>

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace qtbridge {

class QtEngineClient : public QObject {
    Q_OBJECT
public:
    explicit QtEngineClient(QObject *parent = nullptr);
    ~QtEngineClient() override;

    // Posts cmd; false when the engine is busy (then nothing changed and no signal follows).
    // options.on_progress and options.cancel_requested are ignored: use the signal and cancel().
    bool start(int cmd, host::WaitOptions options = {}, const std::function<void()> &prepare = {});
    // Watches a command some other code already posted (the mailbox is not empty).
    void watch(host::WaitOptions options = {});
    bool busy() const { return watch_ != nullptr; }
    host::Progress lastProgress() const;

public slots:
    void cancel();

signals:
    void progress(int percent, const host::Progress &words);
    void finished(const host::Result &result);

private:
    void tick();

    QTimer timer_;
    std::unique_ptr<host::CommandWatch> watch_;
};

}  // namespace qtbridge

// Signal arguments that queued connections and QSignalSpy carry.
Q_DECLARE_METATYPE(host::Progress)
Q_DECLARE_METATYPE(host::Result)

#endif
