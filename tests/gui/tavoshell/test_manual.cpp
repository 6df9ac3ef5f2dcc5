// The user manuals, English and German: the build makes a PDF of every chapter beside the
// program, and Help finds the manual of the language, else the English one, in the program folder
// or beside the executable.
#include "qt_manual.h"

#include <merix/gl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// The manual of a language as the build puts it beside the program.
QString pdf_of(const QString &language)
{
    // arg() applies to the file name only, so a percent sign in the folder's path is left alone.
    // "German" gives TAVO_Shell_German_150.pdf.
    return QFileInfo(QStringLiteral(TAVOSHELL_BIN)).absolutePath() +
           QStringLiteral("/TAVO_Shell_%1_150.pdf").arg(language);
}

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // A program that cannot be started, takes over a minute or ends with an error code gives an
    // empty string, so callers need to check only for that.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Blanks of any length as one, and the typesetter's ligatures ("ﬁ") as their letters.
QString squeezed(const QString &text)
{
    // Used on both the PDF's text and the titles, so that they compare alike. A title broken over
    // two lines in the PDF becomes one line with single blanks.
    return text.normalized(QString::NormalizationForm_KC)
        .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
}

// The chapter and section titles of the sources in folder (under docs/manual), without the
// numbers the generator adds.
QStringList headings(const QString &folder)
{
    QStringList out;
    // An empty folder means docs/manual itself, where the English sources are; "de" is the folder
    // below it.
    const QDir dir(QStringLiteral(TAVO_SOURCE_DIR "/docs/manual/") + folder);
    for (const QString &name : dir.entryList({QStringLiteral("[0-9][0-9]-*.md")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        // Inside a fenced block a line such as "# make" is a shell comment, not a title. Each
        // fence line flips the state, and every file starts outside a block.
        bool code = false;
        for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("```"))) code = !code;
            if (!code && (line.startsWith(QLatin1String("# ")) || line.startsWith(QLatin1String("## "))))
                out << line.section(QLatin1Char(' '), 1).trimmed();
        }
    }
    return out;
}

void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Just the PDF header: enough for tests that look at which file is chosen and do not read it.
    f.write("%PDF-1.4\n");
}

}  // namespace

// manual_path() takes no arguments and depends on gl_path and gl_lang. The tests overwrite both,
// so init saves them and cleanup restores them around each row.
class TestManual : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        std::snprintf(saved_path_, sizeof saved_path_, "%s", gl_path);
        std::snprintf(saved_lang_, sizeof saved_lang_, "%s", gl_lang);
    }
    void cleanup()
    {
        std::snprintf(gl_path, GL_PATH_SIZE, "%s", saved_path_);
        std::snprintf(gl_lang, GL_LANG_SIZE, "%s", saved_lang_);
    }

    void pdfHoldsEveryChapter_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("folder");
        QTest::newRow("English") << QStringLiteral("English") << QString();
        QTest::newRow("German") << QStringLiteral("German") << QStringLiteral("de");
    }
    void pdfHoldsEveryChapter()
    {
        QFETCH(QString, language);
        QFETCH(QString, folder);
        const QString pdf = pdf_of(language);
        QVERIFY2(QFileInfo::exists(pdf), qPrintable(pdf));
        const QString info = run(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(!info.isEmpty(), "pdfinfo (poppler-utils, ./tavo deps) reads the file");
        // Picks the number out of the tool's "Pages:" line: "Pages:  42" captures 42.
        QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
        QVERIFY(pages.hasMatch());
        QVERIFY2(pages.captured(1).toInt() >= 15, qPrintable(info));

        // The last argument "-" sends the text to standard output, where run() collects it. Should
        // the tool fail, the text is empty and every title is reported missing.
        const QString text =
            squeezed(run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}));
        const QStringList titles = headings(folder);
        // With no titles found the loop below would pass without checking anything, so a wrong
        // source folder has to fail here.
        QVERIFY(titles.size() > 30);
        QStringList missing;
        // Looks for the title as part of the text, so the numbers the generator puts before it do
        // not matter. All missing titles are gathered for one message.
        for (const QString &t : titles)
            if (!text.contains(squeezed(t))) missing << t;
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(" | "))));
    }

    void helpFindsTheManual_data()
    {
        QTest::addColumn<QString>("language");
        // The files put into the program folder for the row; opened is the name that Help must
        // then choose.
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("opened");
        const QString en = QStringLiteral("TAVO_Shell_English_150.pdf"),
                      de = QStringLiteral("TAVO_Shell_German_150.pdf");
        QTest::newRow("English") << "English" << QStringList{en} << en;
        QTest::newRow("German has its own") << "German" << QStringList{en, de} << de;
        QTest::newRow("German falls back to English") << "German" << QStringList{en} << en;
        // With no file there, the expected path names a manual that does not exist.
        QTest::newRow("none: the language's path for the message") << "German" << QStringList{} << de;
    }
    void helpFindsTheManual()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, present);
        QFETCH(QString, opened);
        QTemporaryDir dir;
        for (const QString &name : present) touch(dir.filePath(name));
        // Written with the trailing slash, as gl_path is in the language tests.
        std::snprintf(gl_path, GL_PATH_SIZE, "%s/", dir.path().toLocal8Bit().constData());
        std::snprintf(gl_lang, GL_LANG_SIZE, "%s", language.toLocal8Bit().constData());
        // cleanPath evens out doubled slashes, so only the folder and file chosen are compared.
        QCOMPARE(QDir::cleanPath(qtbridge::manual_path()), dir.filePath(opened));
    }

private:
    // As large as the globals they save, so no path or language is cut short on the way there and
    // back.
    char saved_path_[GL_PATH_SIZE] = {};
    char saved_lang_[GL_LANG_SIZE] = {};
};

QTEST_MAIN(TestManual)
#include "test_manual.moc"
