// The desk on small and scaled screens and in a dark theme: the main window fits the screen's room
// and nothing in it is cut at its smallest, the dialogs fit an 800 x 600 screen, every window
// opens on its first field also when it is shown again, fields take their colours from the
// palette, the lamps are drawn for the pixel ratio, and the history and the logger list show
// where the focus is. The GUI suite runs this file on several screens and scale factors
// (CMakeLists.txt beside it).
#include "TCoefficientsForm.h"
#include "TFormShell.h"
#include "TGSMSetup.h"
#include "TParameterForm.h"
#include "TSettingsForm.h"
#include "TTaraForm.h"
#include "msg_recorder.h"
#include "shell_support.h"
#include "shell_test_support.h"
#include "shell_windows.h"
#include "test_parameters_fixture.h"
#include "test_setup_support.h"

#include <merix/merix.h>

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTest>
#include <QtMath>

#include <algorithm>
#include <functional>

using Opener = std::function<QWidget *(TFormShell &)>;
Q_DECLARE_METATYPE(Opener)

namespace {

// A dark Fusion palette, as a user's dark theme gives it.
QPalette dark_palette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(30, 30, 32));
    p.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(53, 53, 56));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Mid, QColor(80, 80, 84));
    return p;
}

// While it lives, the application has the Fusion style and a dark palette.
class DarkTheme {
public:
    DarkTheme() : style_(QApplication::style()->name()), palette_(QApplication::palette())
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(dark_palette());
    }
    ~DarkTheme()
    {
        QApplication::setStyle(QStyleFactory::create(style_));
        QApplication::setPalette(palette_);
    }

private:
    QString style_;
    QPalette palette_;
};

int distance(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The colour most pixels of the picture have: a field's background under its text.
QColor common_colour(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) best = it.key(), most = it.value();
    return QColor(best);
}

// The inside of a field, without its frame.
QImage inside(QWidget *field, const QString &folder, const char *name)
{
    const QImage all = svc::picture(field, folder, name);
    const int f = int(4 * all.devicePixelRatio());
    return all.copy(all.rect().adjusted(f, f, -f, -f));
}

// Whether w lies in a scrolling area of its window.
bool scrolls(const QWidget *w)
{
    for (const QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (qobject_cast<const QAbstractScrollArea *>(p)) return true;
    return false;
}

QString rect_text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString where(const QWidget *w, const QWidget *in)
{
    const QRect r(w->mapTo(in, QPoint(0, 0)), w->size());
    return QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7")
        .arg(w->objectName())
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .arg(in->width())
        .arg(in->height());
}

}  // namespace

class TestScreens : public QObject {
    Q_OBJECT
private slots:
    void init() { make_parameter_record(); }
    void mainWindowFitsTheScreen();
    void dialogsFitTheScreen_data();
    void dialogsFitTheScreen();
    void windowsOpenOnTheirFirstField_data();
    void windowsOpenOnTheirFirstField();
    void fieldsTakeThePalettesColours();
    void lampsDrawnForThePixelRatio();
    void historyAndListShowTheFocus();

private:
    bool startDesk(svc::Desk &desk)
    {
        if (!desk.start(svc::world("868MHz", "3.00", ""))) return false;
        return QTest::qWaitForWindowExposed(desk.shell.get());
    }
};

void TestScreens::mainWindowFitsTheScreen()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(startDesk(desk), desk.sim->error().c_str());
    TFormShell &shell = *desk.shell;
    const QRect area = shell.screen()->availableGeometry();
    QVERIFY2(area.contains(shell.frameGeometry()), qPrintable(where(&shell, &shell)));
    // The design size is the smallest size where the screen has room for it, else the screen's room.
    const QSize room = area.size() - (shell.frameGeometry().size() - shell.size());
    QCOMPARE(shell.minimumSize(), QSize(865, 482).boundedTo(room));

    // At its smallest nothing is cut: every control lies within the window at its own least size.
    shell.resize(shell.minimumSize());
    QVERIFY(wait_until([&] { return shell.size() == shell.minimumSize(); }, 2000));
    QTest::qWait(50);
    for (const char *name :
         {"Identify", "Synchronise", "Measure", "Upload", "NewMeasure", "Parameters", "SavedData", "Quit", "Setup",
          "Info", "Help", "Coefficients", "HistoryMemo", "LoggerList", "ShellStatusBar", "StatusPanel2"}) {
        QWidget *w = named<QWidget>(shell, name);
        QVERIFY2(shell.rect().contains(QRect(w->mapTo(&shell, QPoint(0, 0)), w->size())),
                 qPrintable(where(w, &shell)));
        QVERIFY2(w->width() >= w->minimumSizeHint().width(), qPrintable(where(w, &shell)));
    }
    svc::picture(&shell, desk.dir.path(), "main_window_smallest");
    QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());
}

void TestScreens::dialogsFitTheScreen_data()
{
    QTest::addColumn<Opener>("open");
    QTest::newRow("Parameters") << Opener([](TFormShell &s) -> QWidget * { return new TParameterForm(&s); });
    QTest::newRow("Setup") << Opener([](TFormShell &s) -> QWidget * { return new TSettingsForm(&s); });
    QTest::newRow("GSM") << Opener([](TFormShell &s) -> QWidget * { return new TGSMSetup(&s); });
    QTest::newRow("Coefficients") << Opener([](TFormShell &s) -> QWidget * { return new TCoefficientsForm(&s); });
    QTest::newRow("Tare") << Opener([](TFormShell &s) -> QWidget * { return new TTaraForm(&s); });
}

// Each dialog opens wholly on the screen, as large as its filled layout asks where the screen has
// room (so that nothing scrolls), else as large as the room.
void TestScreens::dialogsFitTheScreen()
{
    QFETCH(Opener, open);
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(startDesk(desk), desk.sim->error().c_str());
    std::unique_ptr<QWidget> dialog(open(*desk.shell));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    const QRect area = dialog->screen()->availableGeometry();
    QVERIFY2(area.contains(dialog->frameGeometry()),
             qPrintable(rect_text(dialog->frameGeometry()) + QStringLiteral(" in ") + rect_text(area)));
    // Its buttons are never cut; fields beyond the screen's room scroll.
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (!b->isVisibleTo(dialog.get()) || scrolls(b)) continue;
        QVERIFY2(dialog->rect().contains(QRect(b->mapTo(dialog.get(), QPoint(0, 0)), b->size())),
                 qPrintable(where(b, dialog.get())));
    }
    const QSize room = shell::screen_room(dialog.get()), asked = dialog->sizeHint();
    const QString sizes = QStringLiteral("%1x%2, asks %3x%4, room %5x%6")
                              .arg(dialog->width())
                              .arg(dialog->height())
                              .arg(asked.width())
                              .arg(asked.height())
                              .arg(room.width())
                              .arg(room.height());
    QVERIFY2(dialog->size() == asked.boundedTo(room).expandedTo(dialog->minimumSizeHint()), qPrintable(sizes));
    for (QScrollArea *area : dialog->findChildren<QScrollArea *>()) {
        if (area->window() != dialog.get()) continue;
        const bool bars = area->verticalScrollBar()->isVisible() || area->horizontalScrollBar()->isVisible();
        QVERIFY2(!bars || asked.width() > room.width() || asked.height() > room.height(),
                 qPrintable(area->objectName() + QStringLiteral(" scrolls at ") + sizes));
    }
    svc::picture(dialog.get(), desk.dir.path(), QTest::currentDataTag());
    dialog->close();
}

void TestScreens::windowsOpenOnTheirFirstField_data()
{
    QTest::addColumn<Opener>("open");
    QTest::addColumn<QString>("last");   // the field the user left the window in
    QTest::addColumn<QString>("first");  // the field it opens on
    QTest::newRow("Parameters") << Opener([](TFormShell &s) -> QWidget * { return new TParameterForm(&s); })
                                << "UnitEdit"
                                << "PeriodEdit";
    QTest::newRow("GSM") << Opener([](TFormShell &s) -> QWidget * { return new TGSMSetup(&s); })
                         << "MailPeriodEdit"
                         << "GSMModeCombo";
    QTest::newRow("Coefficients") << Opener([](TFormShell &s) -> QWidget * { return new TCoefficientsForm(&s); })
                                  << "MaskEdit9"
                                  << "Sno";
    QTest::newRow("Setup") << Opener([](TFormShell &s) -> QWidget * { return new TSettingsForm(&s); })
                           << "ExportPathEdit"
                           << "DataPathEdit";
    // A window that names its own field keeps it.
    QTest::newRow("Tare keeps its set point")
        << Opener([](TFormShell &s) -> QWidget * { return new TTaraForm(&s); }) << "MesswertEdit"
        << "SollwertEdit";
}

// Shown again, a window does not keep the focus where the user left it: a period typed at once
// went into channel 1's unit, and Enter sent it to the logger.
void TestScreens::windowsOpenOnTheirFirstField()
{
    QFETCH(Opener, open);
    QFETCH(QString, last);
    QFETCH(QString, first);
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(startDesk(desk), desk.sim->error().c_str());
    std::unique_ptr<QWidget> window(open(*desk.shell));
    auto *dialog = qobject_cast<QDialog *>(window.get());
    QVERIFY(dialog);
    QString opened, reopened;
    svc::on_next_modal<QDialog>([&](QDialog *d) {
        opened = d->focusWidget() ? d->focusWidget()->objectName() : QString();
        QWidget *left = d->findChild<QWidget *>(last);
        QVERIFY(left);
        left->setFocus(Qt::MouseFocusReason);
        d->reject();
    });
    dialog->exec();
    svc::on_next_modal<QDialog>([&](QDialog *d) {
        reopened = d->focusWidget() ? d->focusWidget()->objectName() : QString();
        d->reject();
    });
    dialog->exec();
    QCOMPARE(opened, first);
    QCOMPARE(reopened, first);
    QCOMPARE(shell::first_field(desk.shell.get()),
             named<QPushButton>(*desk.shell, "SavedData"));  // the only enabled button at start
}

// In a dark theme the fields read: their backgrounds come from the palette, not a fixed white.
void TestScreens::fieldsTakeThePalettesColours()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(startDesk(desk), desk.sim->error().c_str());
    DarkTheme dark;
    const QPalette pal = QApplication::palette();
    const QString folder = desk.dir.path();

    TCoefficientsForm coefficients(desk.shell.get());
    coefficients.show();
    QVERIFY(QTest::qWaitForWindowExposed(&coefficients));
    svc::picture(&coefficients, folder, "coefficients_dark");
    QVERIFY2(distance(common_colour(inside(coefficients.Sno, folder, "coefficients_sno_dark")),
                      pal.color(QPalette::Base)) < 20,
             qPrintable(common_colour(inside(coefficients.Sno, folder, "coefficients_sno_dark")).name()));
    coefficients.close();

    // The tare window: a typed reading on the base colour, a reading from the logger tinted.
    TTaraForm tare(desk.shell.get());
    for (int remote : {1, 0}) {
        tare.Remote = remote;
        tare.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tare));
        const char *name = remote ? "tare_typed_dark" : "tare_measured_dark";
        svc::picture(&tare, folder, name);
        const QColor back = common_colour(inside(tare.MesswertEdit, folder, name));
        QVERIFY2(back.lightness() < 110, qPrintable(back.name()));  // the light text stays readable
        QVERIFY2(distance(back, pal.color(QPalette::Base)) < (remote ? 20 : 80), qPrintable(back.name()));
        if (!remote) QVERIFY2(distance(back, pal.color(QPalette::Base)) >= 10, qPrintable(back.name()));
        tare.close();
    }
}

// Lamps and the help sign are drawn at the screen's pixels, not a small picture blown up.
void TestScreens::lampsDrawnForThePixelRatio()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(startDesk(desk), desk.sim->error().c_str());
    TFormShell &shell = *desk.shell;
    const qreal ratio = shell.devicePixelRatioF();
    const int pixels = qCeil(17 * ratio);
    for (TFormShell::Lamp which : {TFormShell::Lamp::Idle, TFormShell::Lamp::Busy, TFormShell::Lamp::Lost}) {
        const QPixmap &lamp = shell.lampPicture(which);
        QCOMPARE(lamp.size(), QSize(pixels, pixels));
        QCOMPARE(lamp.deviceIndependentSize(), QSizeF(17, 17));
    }
    QCOMPARE(named<QLabel>(shell, "LiveImage")->pixmap().deviceIndependentSize(), QSizeF(12, 12));
    QCOMPARE(named<QLabel>(shell, "LiveImage")->pixmap().size(), QSize(qCeil(12 * ratio), qCeil(12 * ratio)));
    for (qreal r : {1.0, 1.5, 2.0, 3.0}) {
        const QPixmap lamp = shell::lamp_pixmap(Qt::green, 17, r);
        QCOMPARE(lamp.size(), QSize(qCeil(17 * r), qCeil(17 * r)));
        QCOMPARE(lamp.deviceIndependentSize(), QSizeF(17, 17));
        QCOMPARE(named<QPushButton>(shell, "Help")->icon().pixmap(QSize(16, 16), r).size(), QSize(16, 16) * r);
    }
    svc::picture(named<QStatusBar>(shell, "ShellStatusBar"), desk.dir.path(), "status_bar");
}

// The history and the list frame themselves in the highlight colour while they have the focus.
void TestScreens::historyAndListShowTheFocus()
{
    MsgRecorder rec;
    svc::Desk desk;
    QVERIFY2(startDesk(desk), desk.sim->error().c_str());
    TFormShell &shell = *desk.shell;
    shell.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&shell));
    const QColor highlight = shell.palette().color(QPalette::Highlight);
    for (QWidget *w : {named<QWidget>(shell, "HistoryMemo"), named<QWidget>(shell, "LoggerList")}) {
        named<QPushButton>(shell, "Quit")->setFocus();
        QTest::qWait(20);
        const QImage before =
            svc::picture(w, desk.dir.path(), qPrintable(w->objectName() + QStringLiteral("_idle")));
        w->setFocus(Qt::TabFocusReason);
        QVERIFY(wait_until([&] { return w->hasFocus(); }, 1000));
        QTest::qWait(20);
        const QImage focused =
            svc::picture(w, desk.dir.path(), qPrintable(w->objectName() + QStringLiteral("_focus")));
        // The frame's middle on the left and at the top.
        for (QPoint at : {QPoint(0, focused.height() / 2), QPoint(focused.width() / 2, 0)}) {
            QVERIFY2(distance(focused.pixelColor(at), highlight) < 40,
                     qPrintable(w->objectName() + QLatin1Char(' ') + focused.pixelColor(at).name()));
            QVERIFY2(distance(before.pixelColor(at), highlight) >= 40,
                     qPrintable(w->objectName() + QLatin1Char(' ') + before.pixelColor(at).name()));
        }
    }
}

QTEST_MAIN(TestScreens)
#include "test_screens.moc"
