// Every window of the desk under each shipped language: the same walk once in English and once in
// the language, and any text that reads the same in both is an English text left over, unless it
// is a name that stays (units, product names, codes). Qt's own buttons, headers and dates follow
// the language, and the main window, Parameters and Setup give each label and button a key.
#include "TAboutBox.h"
#include "TCali2Form.h"
#include "TCoefficientsForm.h"
#include "TDsScan.h"
#include "TEchoDlg.h"
#include "TFormShell.h"
#include "TGSMSetup.h"
#include "TParameterForm.h"
#include "TPathSelForm.h"
#include "TSettingsForm.h"
#include "TTaraForm.h"
#include "TTerminalForm.h"
#include "TTransfer.h"
#include "TUploadType.h"
#include "TViewForm.h"
#include "msg_recorder.h"
#include "shell_support.h"
#include "shell_texts.h"
#include "shell_test_support.h"
#include "test_setup_support.h"

#include <merix/merix.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Texts that read the same in every language: names, units, codes and the words German shares.
const QRegularExpression &stays()
{
    static const QRegularExpression re(QStringLiteral(
        "^(?:"
        "TAVO-Shell.*|.*TAVO-Shell Wireless.*|Plotix.*|MERIX_DLL.*|ZE-Reriv0.*|.*Wireless Dongle.*|.*www\\..*"  // products
        "|Drive|Folder"  // Qt's file model: its type column, not in every translation of Qt
        "|OK|&?OK|Info|Service|Terminal|Echotest.*|Logger|Status|Name:?|Port:|Offset:?|Multi:|Index:?|ID|Min|Max"
        "|GSM.*|GPRS.*|E-MAIL.*|SDI.*|HTML \\+ Text|Parallel|PPP.*|APN.*|HF-.*|STS.*|HwPos:|<- AD-Null|\\(Ref\\., V\\)"
        "|Software V0\\.0\\.|Live-Mode:|Smart|Mode:|Dongle.*|Tapping|Tara|xxx"
        "|English|German|Deutsch|French|Spanish"             // the languages by their file
        "|#?0*[0-9A-F]{6}.*|L0[0-9A-F]+|\\W*[A-Z]?\\d.*"     // serials, logger names, values
        "|.*\\b(?:oC|mbar|bar|sec|min|hr|msec|kB|V)\\b\\W*"  // units alone
        "|Pos\\.:.*|.*\\(nn\\).*|P\\.Off\\..*|P\\.Mul\\..*|T\\.Off\\..*|T\\.Mul\\..*|FmVP.*|Sc:.*|V:.*|S:SNO.*|Ba\\.Mul.*"
        ")$"));
    return re;
}

// A text as the comparison sees it: no key marks, digits as one mark, one line.
QStringList lines_of(const QString &text)
{
    QStringList out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line.remove(QLatin1Char('&'));
        line.replace(QRegularExpression(QStringLiteral("\\d+")), QStringLiteral("0"));
        line = line.trimmed();
        static const QRegularExpression word(QStringLiteral("[A-Za-z]{2}"));
        if (line.contains(word)) out << line;
    }
    return out;
}

// Every text a window shows: titles, captions, hints, list and combo entries, headers, the lines
// of its text panes; not what the user typed or the logger's values in edit fields.
void collect(QWidget *window, QSet<QString> &into)
{
    auto add = [&](const QString &t) {
        for (const QString &l : lines_of(t)) into.insert(l);
    };
    add(window->windowTitle());
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *w : widgets) {
        add(w->toolTip());
        if (auto *b = qobject_cast<QAbstractButton *>(w)) add(b->text());
        if (auto *l = qobject_cast<QLabel *>(w)) add(l->text());
        if (auto *g = qobject_cast<QGroupBox *>(w)) add(g->title());
        if (auto *e = qobject_cast<QLineEdit *>(w)) add(e->placeholderText());
        if (auto *p = qobject_cast<QPlainTextEdit *>(w)) add(p->toPlainText());
        if (auto *c = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < c->count(); ++i) add(c->itemText(i));
        if (auto *t = qobject_cast<QTabWidget *>(w))
            for (int i = 0; i < t->count(); ++i) add(t->tabText(i));
        if (auto *l = qobject_cast<QListWidget *>(w))
            for (int i = 0; i < l->count(); ++i) add(l->item(i)->text());
        if (auto *h = qobject_cast<QHeaderView *>(w); h && h->model())
            for (int i = 0; i < h->count(); ++i) add(h->model()->headerData(i, h->orientation()).toString());
        if (auto *v = qobject_cast<QTreeView *>(w); v && v->model() && v->model()->rowCount(v->rootIndex()) > 0)
            for (int c = 0; c < v->model()->columnCount(); ++c) {
                const QModelIndex first = v->model()->index(0, c, v->rootIndex());
                auto *dates = dynamic_cast<shell::DateDelegate *>(v->itemDelegateForColumn(c));
                add(dates ? dates->text(first) : v->model()->data(first).toString());
            }
    }
}

// Keys of the main window, Parameters and Setup that two controls share, or that a control lacks
// although a letter of its text is free (Parameters has more controls than letters).
QStringList key_faults;

void check_keys(QWidget *window)
{
    QMap<QChar, QString> keys;
    QList<QPair<QString, QString>> keyless;  // where, text
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->window() != window || !w->isVisibleTo(window)) continue;
        QString text;
        if (auto *b = qobject_cast<QAbstractButton *>(w)) text = b->text();
        else if (auto *l = qobject_cast<QLabel *>(w); l && l->buddy()) text = l->text();
        else if (l && l->text().trimmed().endsWith(QLatin1Char(':')))
            key_faults << window->objectName() + QStringLiteral(" '") + l->text() + QStringLiteral("': no field");
        static const QRegularExpression letter(QStringLiteral("\\w"));
        if (!text.remove(QStringLiteral("&&")).contains(letter)) continue;
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        const QString where = window->objectName() + QLatin1Char(' ') + w->objectName() + QStringLiteral(" '") +
                              text + QLatin1Char('\'');
        if (at < 0 || at + 1 >= text.size()) keyless << qMakePair(where, text);
        else if (keys.contains(text[at + 1].toLower()))
            key_faults << where + QStringLiteral(": key of ") + keys[text[at + 1].toLower()];
        else keys[text[at + 1].toLower()] = text;
    }
    for (const auto &[where, text] : keyless)
        for (const QChar c : text)
            if (c.isLetterOrNumber() && !keys.contains(c.toLower())) {
                key_faults << where + QStringLiteral(": no key, '") + c + QStringLiteral("' free");
                break;
            }
}

// Shows a window as the desk does (its opening fills it), takes its texts and closes it again.
template <class W> void visit(W &window, QSet<QString> &into, bool keys = false)
{
    window.show();
    QTest::qWait(80);
    collect(&window, into);
    if (keys) check_keys(&window);
    window.hide();
}

// The path selector's date of its first folder, as shown.
QString shown_date;

// What a user meets in a day at the desk, in the program folder's language: the main window with
// an identified logger, every dialog with that logger's record, and the boxes the library showed.
QSet<QString> walk(const char *language)
{
    QSet<QString> texts;
    MsgRecorder rec;
    svc::AutoAnswer ok;
    svc::Desk desk;
    svc::use_language(desk.dir.path(), language);
    // An old dongle, so that its warning shows at the start.
    if (!desk.start(svc::world("868MHz", "2.10", svc::logger("01A2B3", 0, R"(, "alarm_active": true)")),
                    desk.dir.path()))
        return {};
    if (!desk.waitForLoggers(1) || !desk.identify(QStringLiteral("#01A2B3"))) return {};
    TFormShell &shell = *desk.shell;
    QTest::qWait(300);
    collect(&shell, texts);
    key_faults.clear();
    check_keys(&shell);

    TParameterForm parameters(&shell);
    visit(parameters, texts, true);
    TGSMSetup gsm(&shell);
    visit(gsm, texts);
    TTaraForm tare(&shell);
    visit(tare, texts);
    TCali2Form cali(&shell);
    visit(cali, texts);
    TDsScan scan(&shell);
    visit(scan, texts);
    TCoefficientsForm coefficients(&shell);
    visit(coefficients, texts);
    TSettingsForm setup(&shell);
    visit(setup, texts, true);
    TEchoDlg echo(&shell);
    echo.setModal(false);
    TTerminalForm terminal(&shell);
    visit(terminal, texts);
    TAboutBox about(&shell);
    visit(about, texts);
    TPathSelForm paths(&shell);
    paths.show();
    QTreeView *tree = paths.findChild<QTreeView *>();
    wait_until([&] { return tree->model()->rowCount(tree->rootIndex()) > 0; }, 5000);
    if (auto *dates = dynamic_cast<shell::DateDelegate *>(tree->itemDelegateForColumn(3)))
        shown_date = dates->text(tree->model()->index(0, 3, tree->rootIndex()));
    visit(paths, texts);
    TUploadType upload(&shell);
    visit(upload, texts);
    TTransfer transfer(&shell);
    collect(&transfer, texts);
    TViewForm view(&shell);
    visit(view, texts);
    collect(&echo, texts);

    for (const MsgRecorder::Box &b : rec.boxes())
        for (const QString &l : lines_of(QString::fromUtf8(b.text.c_str()))) texts.insert(l);
    return texts;
}

}  // namespace

class TestWalkLanguages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        english_ = walk("English");
        QVERIFY(english_.size() > 200);
        QVERIFY2(key_faults.isEmpty(), qPrintable(key_faults.join(QLatin1Char('\n'))));
        QVERIFY(english_.contains(QStringLiteral("Factory Coefficients")));
    }

    void noEnglishLeft_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("modified");
        QTest::addColumn<QLocale::Language>("locale");
        QTest::addColumn<QString>("same");  // the words the language shares with English
        QTest::newRow("German") << QStringLiteral("German") << QStringLiteral("Abbrechen")
                                << QStringLiteral("Änderungsdatum") << QLocale::German << QString();
        QTest::newRow("French") << QStringLiteral("French") << QStringLiteral("Annuler")
                                << QStringLiteral("Dernière modification") << QLocale::French
                                << QStringLiteral("Coefficients(\\.\\.\\.)?|Tare( #0|\\.\\.\\.)?|Type");
        QTest::newRow("Spanish") << QStringLiteral("Spanish") << QStringLiteral("Cancelar")
                                 << QStringLiteral("Última modificación") << QLocale::Spanish
                                 << QStringLiteral("Incremental|Script:");
    }
    void noEnglishLeft()
    {
        QFETCH(QString, language);
        QFETCH(QString, cancel);
        QFETCH(QString, modified);
        QFETCH(QLocale::Language, locale);
        QFETCH(QString, same);
        const QRegularExpression shared(
            QStringLiteral("^(?:%1)$").arg(same.isEmpty() ? QStringLiteral("$^") : same));
        const QSet<QString> shown = walk(language.toLatin1().constData());
        QVERIFY(shown.size() > 200);
        QStringList left;
        for (const QString &t : shown)
            if (english_.contains(t) && !stays().match(t).hasMatch() && !shared.match(t).hasMatch()) left << t;
        left.sort();
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
        // The main window, Parameters and Setup: every label and button its own key.
        QVERIFY2(key_faults.isEmpty(), qPrintable(key_faults.join(QLatin1Char('\n'))));

        // Qt's own: a question's standard buttons, the path selector's columns and its dates.
        QCOMPARE(QLocale().language(), locale);
        QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), cancel);
        QVERIFY(shown.contains(modified));
        QVERIFY(!shown_date.isEmpty());
        QCOMPARE(shown_date, QLocale(locale).toString(QLocale(locale).toDateTime(shown_date, QLocale::ShortFormat),
                                                      QLocale::ShortFormat));
    }

private:
    QSet<QString> english_;
};

QTEST_MAIN(TestWalkLanguages)
#include "test_walk_languages.moc"
