#include "shell_support.h"

#include <merix/gl.h>
#include <merix/msg.h>

#include <QApplication>
#include <QAudioDevice>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

static void init_shell_resources() { Q_INIT_RESOURCE(tavoshell); }

namespace shell {
namespace {

bool on_gui_thread() { return qApp && QThread::currentThread() == qApp->thread(); }

QMessageBox::Icon icon_of(int level)
{
    switch (level) {
    case MSG_WARNING: return QMessageBox::Warning;
    case MSG_ERROR:
    case MSG_FATAL:
    case MSG_DEBUG: return QMessageBox::Critical;
    default: return QMessageBox::Information;
    }
}

int show_box(int level, const QString &caption, const QString &text)
{
    QMessageBox box(icon_of(level), caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
    return MSG_ID_OK;
}

int ask(int kind, const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    switch (kind) {
    case MSG_Q_RETRYCANCEL:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Retry);
        break;
    case MSG_Q_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    }
    switch (box.exec()) {
    case QMessageBox::Retry: return MSG_ID_RETRY;
    case QMessageBox::Yes: return MSG_ID_YES;
    case QMessageBox::No: return MSG_ID_NO;
    case QMessageBox::Ok: return MSG_ID_OK;
    default: return MSG_ID_CANCEL;
    }
}

// A box or question another thread waits for.
struct Request {
    std::function<int()> run;
    int result = 0;
    bool done = false;
};

std::mutex queue_mu;
std::condition_variable queue_cv;
std::deque<std::shared_ptr<Request>> queue;

int run_on_gui_thread(std::function<int()> fn)
{
    if (!qApp) return fn();
    if (on_gui_thread()) return fn();
    auto req = std::make_shared<Request>();
    req->run = std::move(fn);
    {
        std::lock_guard<std::mutex> l(queue_mu);
        queue.push_back(req);
    }
    QMetaObject::invokeMethod(qApp, [] { serve_pending_requests(); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> l(queue_mu);
    queue_cv.wait(l, [&] { return req->done; });
    return req->result;
}

int box_handler(int level, const char *caption, const char *text)
{
    QString c = QString::fromLocal8Bit(caption), t = QString::fromLocal8Bit(text);
    return run_on_gui_thread([=] { return show_box(level, c, t); });
}

int question_handler(int kind, const char *caption, const char *text)
{
    QString c = QString::fromLocal8Bit(caption), t = QString::fromLocal8Bit(text);
    return run_on_gui_thread([=] { return ask(kind, c, t); });
}

bool audio_available()
{
    static int available = -1;
    if (available < 0) available = QMediaDevices::audioOutputs().isEmpty() ? 0 : 1;
    return available == 1;
}

// Plays a clip and waits for its end without letting the user act meanwhile.
bool play_clip(const QString &url, int max_ms)
{
    if (!audio_available()) return false;
    QSoundEffect effect;
    effect.setSource(QUrl(url));
    QElapsedTimer clock;
    clock.start();
    while (effect.status() == QSoundEffect::Loading && clock.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    if (effect.status() != QSoundEffect::Ready) return false;
    effect.play();
    while ((effect.isPlaying() || clock.elapsed() < 30) && clock.elapsed() < max_ms)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    return true;
}

bool playing = false;

std::function<void(const char *)> &sound_observer()
{
    static std::function<void(const char *)> fn;
    return fn;
}

void beep_handler(int kind)
{
    if (kind < MSG_BEEP_SIMPLE || kind > MSG_BEEP_QUESTION) kind = MSG_BEEP_DEFAULT;
    QString url = QStringLiteral("qrc:/beep/%1").arg(kind);
    if (!qApp) return;
    // Beeps never block the caller: the engine thread beeps in the middle of its work.
    QMetaObject::invokeMethod(qApp, [url] { play_clip(url, 1500); }, Qt::QueuedConnection);
}

bool custom_opener = false;

std::function<void(const QString &)> &opener()
{
    static std::function<void(const QString &)> fn = [](const QString &p) {
        QUrl url = p.contains(QStringLiteral("://")) ? QUrl(p) : QUrl::fromLocalFile(p);
        QDesktopServices::openUrl(url);
    };
    return fn;
}

} // namespace

void install_message_handlers()
{
    init_shell_resources();
    msg_set_box_handler(box_handler);
    msg_set_question_handler(question_handler);
    msg_set_beep_handler(beep_handler);
}

void serve_pending_requests()
{
    for (;;) {
        std::shared_ptr<Request> req;
        {
            std::lock_guard<std::mutex> l(queue_mu);
            if (queue.empty()) return;
            req = queue.front();
            queue.pop_front();
        }
        int result = req->run();
        {
            std::lock_guard<std::mutex> l(queue_mu);
            req->result = result;
            req->done = true;
        }
        queue_cv.notify_all();
    }
}

int PlaySoundResource(const char *name)
{
    if (sound_observer()) sound_observer()(name);
    QString url = QStringLiteral("qrc:/sound/%1").arg(QString::fromLatin1(name));
    bool played = false;
    if (!playing && QFileInfo::exists(QStringLiteral(":/sound/%1").arg(QString::fromLatin1(name)))) {
        playing = true;
        played = play_clip(url, 5000);
        playing = false;
    }
    if (!played) {
        msg_beep(MSG_BEEP_ERROR);
        return -1;
    }
    return 0;
}

bool sound_playing() { return playing; }

void set_sound_observer(std::function<void(const char *name)> observer) { sound_observer() = std::move(observer); }

bool confirm(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
             bool cancel_is_default)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(cancel_is_default ? QMessageBox::Cancel : QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

bool open_web_address(const QString &address)
{
    QString a = address.trimmed();
    if (!a.contains(QStringLiteral("://"))) a.prepend(QStringLiteral("http://"));
    QUrl url(a, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")))
        return false;
    open_with_desktop(url.toString());
    return true;
}

void open_with_desktop(const QString &path_or_url) { opener()(path_or_url); }

void open_raw_file_in_viewer(const QString &raw_path)
{
    // The viewer next to this program when there is one, else the desktop's association.
    QString viewer = QCoreApplication::applicationDirPath() + QStringLiteral("/plotix");
    if (!custom_opener && QFileInfo(viewer).isExecutable() && QProcess::startDetached(viewer, {raw_path})) return;
    open_with_desktop(raw_path);
}

void set_desktop_opener(std::function<void(const QString &)> fn)
{
    custom_opener = true;
    opener() = std::move(fn);
}

QString &program_path_override()
{
    static QString path;
    return path;
}

void set_program_path(const QString &path) { program_path_override() = path; }

QString program_path()
{
    if (!program_path_override().isEmpty()) return program_path_override();
    QByteArray exe = QCoreApplication::applicationFilePath().toLocal8Bit();
    char out[GL_PATH_SIZE];
    if (gl_program_path(exe.constData(), out, sizeof out) != 0) return QString::fromLocal8Bit(exe);
    return QString::fromLocal8Bit(out);
}

QPixmap lamp_pixmap(const QColor &color, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color.darker(180), 1));
    QRadialGradient g(size * 0.36, size * 0.36, size * 0.54);
    g.setColorAt(0, color.lighter(170));
    g.setColorAt(1, color);
    p.setBrush(g);
    p.drawEllipse(1, 1, size - 3, size - 3);
    return pm;
}

} // namespace shell
