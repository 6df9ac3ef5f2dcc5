/*
 * Carries out the platform work behind the program's windows: it decodes and formats library text,
 * shows boxes and questions, waits, plays sounds, opens files and places windows. The waits are
 * the core: sound playback and the engine and command waits all go through pause_ms, which serves
 * the engine's pending requests before it sleeps. Sound playback in Paint mode therefore runs an
 * event loop, so timers can re-enter this code in the middle of a clip. The replaceable opener,
 * sound observer, program path and playing flag are process-wide state without locks.
 */
#include "shell_support.h"

#include "qt_message_bridge.h"
#include "qt_text.h"
#include "shell_texts.h"
#include "shell_version.h"
#include "shell_windows.h"

#include <merix/bk.h>
#include <merix/gl.h>
#include <merix/vp_dinfo.h>
#include <merix/msg.h>

#include <QApplication>
#include <QAudioDevice>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSoundEffect>
#include <QTimer>
#include <QtMath>
#include <QUrl>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

// Once, also for scripted runs that keep the library's own text boxes and never install ours.
static void init_shell_resources()
{
    // The function stands outside namespace shell because Q_INIT_RESOURCE declares a function of
    // its own and does not work inside a namespace.
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(tavoshell); });
}

namespace shell {
namespace {

bool audio_available()
{
    // -1 means not asked yet. The first answer is kept for the whole run, so an output device
    // plugged in later is not noticed.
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
    // Started before loading, so max_ms covers the loading time as well as the playing time.
    QElapsedTimer clock;
    clock.start();
    while (effect.status() == QSoundEffect::Loading && clock.elapsed() < 1000) pause_ms(10);
    if (effect.status() != QSoundEffect::Ready) return false;
    effect.play();
    while ((effect.isPlaying() || clock.elapsed() < 30) && clock.elapsed() < max_ms) pause_ms(10);
    return true;
}

// Set only around the clip in PlaySoundResource. A timer that fires during the clip and asks for
// another sound finds it true and gets the error beep and -1 instead of a second clip.
bool playing = false;

std::function<void(const char *)> &sound_observer()
{
    static std::function<void(const char *)> fn;
    return fn;
}

// The system beeps are short distinct tones, one per kind.
void play_beep(int kind) { play_clip(QStringLiteral("qrc:/beep/%1").arg(kind), 1500); }

qtbridge::QuestionLook question_look(int kind)
{
    // A kind without a case of its own is asked as OK/Cancel.
    switch (kind) {
    case MSG_Q_RETRYCANCEL:
        return {QMessageBox::Warning, QMessageBox::Retry, QMessageBox::Cancel, QMessageBox::Retry};
    case MSG_Q_YESNO: return {QMessageBox::Question, QMessageBox::Yes, QMessageBox::No, QMessageBox::NoButton};
    default: return {QMessageBox::Question, QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::NoButton};
    }
}

// "*.z2d" as "*.[zZ]2[dD]". A pattern with a set of its own stays as it is.
QString any_case(const QString &pattern)
{
    // Bracketing the letters inside an existing set would nest one set in another and change what
    // the pattern matches.
    if (pattern.contains(QLatin1Char('['))) return pattern;
    QString out;
    for (QChar c : pattern) {
        if (c.toLower() != c.toUpper()) out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else out += c;
    }
    return out;
}

// Set by set_desktop_opener and not cleared again. It also turns off the direct start of the
// viewer, so that a replaced opener sees raw files too.
bool custom_opener = false;

std::function<void(const QString &)> &opener()
{
    // Text with "://" is taken as a URL as it stands; anything else is a local path, which
    // fromLocalFile turns into a file URL with its special characters escaped.
    static std::function<void(const QString &)> fn = [](const QString &p) {
        QUrl url = p.contains(QStringLiteral("://")) ? QUrl(p) : QUrl::fromLocalFile(p);
        QDesktopServices::openUrl(url);
    };
    return fn;
}

}  // namespace

QString tr_text(const char *bytes, qsizetype size) { return qtbridge::decode(bytes, size); }

QString tr_fmt(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    QString s = qtbridge::vformat(format, ap);
    va_end(ap);
    return s;
}

// An empty exe has to be caught first: every string starts with the empty string, so each caption
// would otherwise get the program title put in front.
QString box_title(const QString &caption, const QString &exe)
{
    // The library's caption begins with the program's full path, which a title bar
    // cuts before the level it names ("... - Error"): the title names the program instead.
    if (exe.isEmpty() || !caption.startsWith(exe)) return caption;
    // With exe "/opt/desk" the caption "/opt/desk - Error" becomes SHELL_TITLE followed by " -
    // Error".
    return QStringLiteral(SHELL_TITLE) + caption.mid(exe.size());
}

void install_message_handlers()
{
    init_shell_resources();
    // Read here, on the GUI thread: the engine thread's boxes use the title rule too.
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    // The title handler holds its own copy of exe, because it is called long after this function
    // has returned.
    qtbridge::install({[](const char *bytes) { return qtbridge::decode(bytes); }, question_look, play_beep,
                       [exe](const QString &caption) { return box_title(caption, exe); }});
}

void pause_ms(int ms, Wait how)
{
    // Comes before the check of ms, so pause_ms(0) still serves what the engine has already asked
    // for.
    qtbridge::serve_pending_requests();
    if (ms <= 0) return;
    if (how == Wait::Paint && QCoreApplication::instance()) {
        // The engine's requests arrive as queued calls: this loop runs them as they come.
        QEventLoop loop;
        // The timer has the loop as its context object, so it cannot fire into a loop that is
        // gone.
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // The rest is worked out anew from the clock after each return: if a call with 100 ms comes
    // back after 30, the next one gets 70. Serving a long question can make it negative, which
    // ends the wait.
    for (qint64 left = ms; left > 0; left = ms - clock.elapsed()) qtbridge::serve_pending_requests_for(int(left));
}

void wait_for_engine(int round_ms, Wait how)
{
    while (!host::engine_idle()) pause_ms(round_ms, how);
}

host::Result wait_for_command(host::WaitOptions options, Wait how, int round_ms,
                              const std::function<void(const host::CommandWatch &)> &each_round)
{
    host::CommandWatch watch(std::move(options));
    // Polls before the first pause, so a command that has already ended returns without a delay
    // and without a call of each_round.
    while (!watch.poll()) {
        if (each_round) each_round(watch);
        pause_ms(round_ms, how);
    }
    return watch.result();
}

int PlaySoundResource(const char *name)
{
    init_shell_resources();
    // Told before any check, so the observer also hears of clips that are missing, refused or
    // unplayable.
    if (sound_observer()) sound_observer()(name);
    QString url = QStringLiteral("qrc:/sound/%1").arg(QString::fromLatin1(name));
    bool played = false;
    // The same resource has two spellings: QFileInfo wants ":/", while the QUrl of the sound
    // effect wants "qrc:/".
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
    // Closing the box with Escape or the window's button counts as Cancel and returns false.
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
    // True means that the address was accepted and handed over, not that a browser opened it.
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
    // If the library reports failure, its buffer is not used and the executable's own path is
    // returned.
    if (gl_program_path(exe.constData(), out, sizeof out) != 0) return QString::fromLocal8Bit(exe);
    return QString::fromLocal8Bit(out);
}

const char *code_meaning(Code kind, int code)
{
    // Only -1 to -3 have a meaning special to Par; its other codes fall through to the switch
    // shared with Record.
    if (kind == Code::Par) {
        switch (code) {
        case -1: return Desk[DESK_CODE_PAR_OPEN];
        case -2: return Desk[DESK_CODE_PAR_LONG];
        case -3: return Desk[DESK_CODE_PAR_LENGTH];
        default: break;
        }
    }
    switch (code) {
    case VP_W_COOKIE: return Desk[DESK_CODE_COOKIE];
    case VP_W_PERIODE: return Desk[DESK_CODE_PERIODE];
    case VP_E_PARAMVERSION: return Desk[DESK_CODE_PARAMVERSION];
    case VP_E_MAGIC_A: return Desk[DESK_CODE_MAGIC_A];
    case VP_E_FILEVERSION: return Desk[DESK_CODE_FILEVERSION];
    case VP_E_DATENFORMAT: return Desk[DESK_CODE_DATENFORMAT];
    case VP_E_LENGTH_ZERO: return Desk[DESK_CODE_LENGTH_ZERO];
    case VP_E_MAGIC_B: return Desk[DESK_CODE_MAGIC_B];
    case VP_E_SERIAL_B: return Desk[DESK_CODE_SERIAL_B];
    case VP_E_PARAMVERSION_B: return Desk[DESK_CODE_PARAMVERSION_B];
    case VP_E_LENGTH_B: return Desk[DESK_CODE_LENGTH_B];
    case VP_E_OFS_USERDATA:
    case VP_E_OFS_GSMDATA:
    case VP_E_OFS_SENSORDATA: return Desk[DESK_CODE_OFS];
    case VP_E_SERIAL_OS: return Desk[DESK_CODE_SERIAL_OS];
    case VP_E_ANZ_LKAN: return Desk[DESK_CODE_ANZ_LKAN];
    case VP_E_SIZE_LKAN: return Desk[DESK_CODE_SIZE_LKAN];
    case VP_E_LENGTH_PARAM: return Desk[DESK_CODE_LENGTH_PARAM];
    // An empty string rather than null, since coded_message reads the first character without a
    // check.
    default: return "";
    }
}

void coded_message(int level, Code kind, int code, const char *format, ...)
{
    char text[400];
    va_list ap;
    va_start(ap, format);
    // Text beyond 399 bytes is cut. The result is then passed on as an argument of "%s", so a
    // percent sign in it is not read as a format again.
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    const char *meaning = code_meaning(kind, code);
    if (*meaning) Message(level, "%s\n(%s)", text, meaning);
    else Message(level, "%s", text);
}

void keep_on_screen(QWidget *window, const QWidget *near)
{
    const QWidget *anchor = near ? near->window() : nullptr;
    QScreen *screen = anchor && anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize frame = window_frame(window);
    // Shrinking comes before the position is worked out, so that centring and clamping use the
    // final size. The frame is subtracted because resize sets the size without it.
    window->resize(window->size().boundedTo(area.size() - frame));
    const QSize outer = window->size() + frame;
    QPoint at = window->pos();
    // The mark is kept on the window itself: the first call centres it, later calls start from
    // where the user left it.
    if (!window->property("placed").toBool()) {
        window->setProperty("placed", true);
        const QPoint centre = anchor ? anchor->frameGeometry().center() : area.center();
        at = centre - QPoint(outer.width() / 2, outer.height() / 2);
    }
    // QRect::right() is left + width - 1, hence the + 1. On an area from 0 to 1919 a window 800
    // wide can start at 1120 at most.
    at.setX(std::clamp(at.x(), area.left(), area.right() + 1 - outer.width()));
    at.setY(std::clamp(at.y(), area.top(), area.bottom() + 1 - outer.height()));
    window->move(at);
}

QString dialog_filter(const QString &pairs)
{
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList filters;
    // Steps over description and pattern in pairs; a last part without a partner is ignored.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QStringList patterns =
            parts[i + 1].split(QRegularExpression(QStringLiteral("[; ]")), Qt::SkipEmptyParts);
        QStringList matching;
        for (const QString &p : patterns) matching << any_case(p);
        QString shown = parts[i].trimmed();
        if (!shown.contains(QLatin1Char('(')))
            shown += QStringLiteral(" (%1)").arg(patterns.join(QLatin1Char(' ')));
        // "Data|*.z2d" gives "Data (*.z2d) (*.[zZ]2[dD])": the first group is for the user, the
        // last one is what Qt matches with.
        filters << shown + QStringLiteral(" (%1)").arg(matching.join(QLatin1Char(' ')));
    }
    return filters.isEmpty() ? pairs : filters.join(QStringLiteral(";;"));
}

void set_dialog_filter(QFileDialog &dialog, const QString &pairs)
{
    // Qt drops the last group in parentheses from what it shows: the any-case patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(dialog_filter(pairs));
}

QPixmap lamp_pixmap(const QColor &color, int size, qreal ratio)
{
    // Whole device pixels that show as exactly size points.
    const int pixels = qCeil(size * ratio);
    // Size 15 at ratio 1.25 needs 18.75 pixels and gets 19, so the ratio becomes 19/15 and the
    // pixmap measures exactly 15 points. size must be above zero.
    ratio = qreal(pixels) / size;
    QPixmap pm(pixels, pixels);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        p.setPen(QPen(color.darker(180), 1));
        QRadialGradient g(size * 0.36, size * 0.36, size * 0.54);
        g.setColorAt(0, color.lighter(170));
        g.setColorAt(1, color);
        p.setBrush(g);
        p.drawEllipse(1, 1, size - 3, size - 3);
    }
    // Set only after the painter's block has ended. Set earlier, it would make the painter scale
    // by itself, and p.scale would enlarge the lamp a second time.
    pm.setDevicePixelRatio(ratio);
    return pm;
}

}  // namespace shell
