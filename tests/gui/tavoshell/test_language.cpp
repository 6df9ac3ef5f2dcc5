// Language files: either encoding shows right on the windows; every shipped file translates every
// built-in text with the same placeholders; the setup offers English and the installed files.
#include "TSettingsForm.h"
#include "TUploadType.h"
#include "msg_recorder.h"

#include <merix/gl.h>
#include <merix/lang.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Every table set_lang reads, as the library lists them: the fourteen and the desk's own.
struct Table {
    const char *name;
    // Points at the live table, so writing through it changes the texts the program uses.
    const char **entries;
    int size;
};

std::vector<Table> tables()
{
    std::vector<Table> out;
    Table t{};
    // The assignment is also the end test: a null name ends the list. One Table is refilled at
    // each index and copied into the result.
    for (int i = 0; (t.name = lang_table(i, &t.entries, &t.size)); ++i) out.push_back(t);
    return out;
}

// Where the build puts the programs and, beside them, the language files they ship with.
QString program_dir() { return QFileInfo(QStringLiteral(TAVOSHELL_BIN)).absolutePath(); }

void set_program_folder(const QString &dir)
{
    // cleanPath drops a trailing slash and the format adds one, so gl_path ends in a single slash
    // whether or not dir had one.
    std::snprintf(gl_path, GL_PATH_SIZE, "%s/", QDir::cleanPath(dir).toLocal8Bit().constData());
}

void write_file(const QString &path, const QByteArray &bytes)
{
    // The file is flushed and closed when f goes out of scope, so a caller can load it right after
    // this returns.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// set_lang changes tables and paths that belong to the whole process. Each test row therefore runs
// between init, which notes the state, and cleanup, which puts it back also after a failed check.
// Without that, one language would leak into the next row.
class TestLanguage : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        saved_.clear();
        // Copies the pointers, not the texts. That is enough to restore a table, and the test of
        // the shipped files also compares against these pointers.
        for (const Table &t : tables()) saved_.emplace_back(t.entries, t.entries + t.size);
        std::snprintf(saved_path_, sizeof saved_path_, "%s", gl_path);
        std::snprintf(saved_lang_, sizeof saved_lang_, "%s", gl_lang);
    }
    void cleanup()
    {
        const std::vector<Table> all = tables();
        // Relies on tables() giving the same order and sizes as in init, since saved_[i] is
        // matched to its table by index alone.
        for (size_t i = 0; i < all.size(); ++i) std::copy(saved_[i].begin(), saved_[i].end(), all[i].entries);
        std::snprintf(gl_path, GL_PATH_SIZE, "%s", saved_path_);
        std::snprintf(gl_lang, GL_LANG_SIZE, "%s", saved_lang_);
    }

    void buttonsShowEitherEncoding_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("shown");
        // The literal is split before the "e" because a hex escape takes every hex digit that
        // follows: "\xDFe" would be read as one character code. The UTF-8 row is split for the
        // same reason.
        QTest::newRow("Latin-1") << QByteArray("&Gr\xFC\xDF"
                                               "e")
                                 << QStringLiteral("&Grüße");
        QTest::newRow("UTF-8") << QByteArray("&Gr\xC3\xBC\xC3\x9F"
                                             "e")
                               << QStringLiteral("&Grüße");
        // In Windows-1252 the bytes 84, 93 and 85 are the quotation marks and the ellipsis; in
        // strict Latin-1 they are control codes. The row tells the two readings apart.
        QTest::newRow("Windows marks") << QByteArray("&Voll \x84"
                                                     "ganz\x93\x85")
                                       << QStringLiteral("&Voll „ganz“…");
        QTest::newRow("ASCII") << QByteArray("&Komplett") << QStringLiteral("&Komplett");
    }
    void buttonsShowEitherEncoding()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, shown);
        MsgRecorder rec;
        QTemporaryDir dir;
        // A language file looks like C source. This one holds a single entry, number 8 of SPool,
        // which is the text the button below shows.
        write_file(dir.filePath(QStringLiteral("Deutsch.lng")),
                   "char *SPool[]={\n/* 8 */ \"" + entry + "\"\n};\n");
        set_program_folder(dir.path());
        QCOMPARE(set_lang("Deutsch"), 0);
        QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());

        // Built after set_lang, so the button gets its text from the table just loaded.
        TUploadType dialog;
        QCOMPARE(dialog.FullUpload->text(), shown);
    }

    // set_lang keeps the English text of an entry that is missing or whose placeholders differ,
    // so an entry still pointing at its built-in text is a fault of the file.
    void shippedFilesTranslateEveryText_data()
    {
        QTest::addColumn<QString>("language");
        const QStringList files = QDir(program_dir(), QStringLiteral("*.lng")).entryList(QDir::Files);
        // Without a file known to be there, a wrong folder would give no rows and nothing would be
        // tested.
        QVERIFY2(files.contains(QStringLiteral("German.lng")), qPrintable(program_dir()));
        // chopped(4) removes ".lng": the row "German.lng" tests the language "German".
        for (const QString &f : files) QTest::newRow(qPrintable(f)) << f.chopped(4);
    }
    void shippedFilesTranslateEveryText()
    {
        QFETCH(QString, language);
        QFile file(QDir(program_dir()).filePath(language + QStringLiteral(".lng")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringDecoder utf8(QStringDecoder::Utf8);
        (void)utf8.decode(file.readAll());
        QVERIFY2(!utf8.hasError(), "one encoding for a whole file: UTF-8");

        MsgRecorder rec;
        set_program_folder(program_dir());
        QCOMPARE(set_lang(language.toLocal8Bit().constData()), 0);
        QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());
        QStringList untranslated;
        const std::vector<Table> all = tables();
        QVERIFY(all.size() > 14);  // the desk's own table is read as well
        // Compares addresses, not wording, so a translation spelled like the English, such as
        // "OK", is not reported. Every hit is collected, so one run names all entries to
        // translate.
        for (size_t t = 0; t < all.size(); ++t)
            for (int i = 0; i < all[t].size; ++i)
                if (all[t].entries[i] == saved_[t][size_t(i)])
                    untranslated << QStringLiteral("%1[%2] \"%3\"")
                                        .arg(QLatin1String(all[t].name))
                                        .arg(i)
                                        .arg(QString::fromUtf8(saved_[t][size_t(i)]));
        QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(QLatin1Char('\n'))));
    }

    void setupOffersTheInstalledLanguages()
    {
        set_program_folder(program_dir());
        // English has no file to be found, so it is put in front of the names read from the
        // folder.
        QStringList shipped{QStringLiteral("English")};
        for (const QString &f : QDir(program_dir(), QStringLiteral("*.lng")).entryList(QDir::Files))
            shipped << f.chopped(4);
        QCOMPARE(TSettingsForm::InstalledLanguages(), shipped);

        // Only "<name>.lng" loads; English is built in; each name once, by name.
        QTemporaryDir dir;
        // Of these, only two add a name. Chinese.LNG has the wrong case in its suffix, notes.txt
        // another suffix, and english.lng repeats the built-in language. "french" before "Italian"
        // shows that the order ignores case.
        for (const char *name : {"Italian.lng", "french.lng", "Chinese.LNG", "notes.txt", "english.lng"})
            write_file(dir.filePath(QLatin1String(name)), "// empty\n");
        // A folder whose name fits the pattern must not be offered as a language.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Folder.lng")));
        set_program_folder(dir.path());
        QCOMPARE(TSettingsForm::InstalledLanguages(),
                 (QStringList{QStringLiteral("English"), QStringLiteral("french"), QStringLiteral("Italian")}));

        TSettingsForm form(nullptr);
        // The current language is set before FormActivate, which has to select it in the list; the
        // three entries are those of the folder above.
        std::snprintf(gl_lang, GL_LANG_SIZE, "Italian");
        form.FormActivate();
        QCOMPARE(form.ComboBox1->count(), 3);
        QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("Italian"));
    }

    // An installed program's folder is the user's: the file beside the executable is copied there
    // when chosen, a file of the user's own stays.
    void choosingAnInstalledLanguageCopiesItWhereItLoads()
    {
        // This file lies beside the test program, not in a temporary folder. The process number
        // keeps its name apart from other runs: process 1234 writes Testish1234.lng.
        const QString installed =
            QDir(QCoreApplication::applicationDirPath())
                .filePath(QStringLiteral("Testish%1.lng").arg(QCoreApplication::applicationPid()));
        const QString name = QFileInfo(installed).completeBaseName();
        write_file(installed, "char *SPool[]={\n/* 8 */ \"&Fully\"\n};\n");
        // A failed QVERIFY returns from the test at once; the guard removes the file on that way
        // out too.
        auto removeInstalled = qScopeGuard([&] { QFile::remove(installed); });
        QTemporaryDir dir;
        set_program_folder(dir.path());
        QVERIFY(TSettingsForm::InstalledLanguages().contains(name));

        MsgRecorder rec;
        // Has to come before set_lang: gl_path points at the empty temporary folder, and the file
        // must be copied there to load.
        QVERIFY(TSettingsForm::ProvideLanguage(name));
        QCOMPARE(set_lang(name.toLocal8Bit().constData()), 0);
        QCOMPARE(QString::fromUtf8(SPool[8]), QStringLiteral("&Fully"));

        // Replaces the copy with different content. The second ProvideLanguage must succeed and
        // still leave these bytes as they are.
        write_file(dir.filePath(name + QStringLiteral(".lng")), "// the user's own\n");
        QVERIFY(TSettingsForm::ProvideLanguage(name));
        QFile own(dir.filePath(name + QStringLiteral(".lng")));
        QVERIFY(own.open(QIODevice::ReadOnly));
        QCOMPARE(own.readAll(), QByteArray("// the user's own\n"));
        QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());
    }

private:
    // One inner list for each table, in the order of tables().
    std::vector<std::vector<const char *>> saved_;
    char saved_path_[GL_PATH_SIZE] = {};
    char saved_lang_[GL_LANG_SIZE] = {};
};

// The tests create widgets, so they need the QApplication that this macro sets up.
QTEST_MAIN(TestLanguage)
#include "test_language.moc"
