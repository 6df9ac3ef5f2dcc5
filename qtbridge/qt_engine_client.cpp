// QtEngineClient: a host::CommandWatch looked at from a GUI-thread timer.
#include "qt_engine_client.h"

namespace qtbridge {

QtEngineClient::QtEngineClient(QObject *parent) : QObject(parent)
{
    timer_.setInterval(int(host::kPollRound.count()) * 2);
    connect(&timer_, &QTimer::timeout, this, &QtEngineClient::tick);
}

QtEngineClient::~QtEngineClient() = default;

bool QtEngineClient::start(int cmd, host::WaitOptions options, const std::function<void()> &prepare)
{
    // busy() is tested first, so a running watch keeps a second command from being posted at all.
    if (busy() || host::post_command(cmd, prepare) != host::Post::Ok) return false;
    watch(std::move(options));
    return true;
}

void QtEngineClient::watch(host::WaitOptions options)
{
    // Both hooks are replaced before options is moved away; the lambda may hold this because
    // watch_, which keeps it, belongs to this object.
    options.cancel_requested = nullptr;
    options.on_progress = [this](const host::Progress &p) { emit progress(p.percent, p); };
    watch_ = std::make_unique<host::CommandWatch>(std::move(options));
    timer_.start();
}

host::Progress QtEngineClient::lastProgress() const { return watch_ ? watch_->progress() : host::Progress{}; }

void QtEngineClient::cancel()
{
    if (watch_) watch_->cancel();
}

void QtEngineClient::tick()
{
    if (!watch_ || !watch_->poll()) return;
    timer_.stop();
    // r is a copy, needed since reset() destroys the watch; the timer stops first, so that a
    // start() from a finished() slot leaves it running.
    const host::Result r = watch_->result();
    // A slot may start the next command from finished().
    watch_.reset();
    emit finished(r);
}

}  // namespace qtbridge
