// Language files come as UTF-8 or in the Windows code page: either shows right on the windows.
#include "TUploadType.h"
#include "msg_recorder.h"

#include <merix/gl.h>
#include <merix/lang.h>

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

class TestLanguage : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        std::copy(SPool, SPool + LANG_SPOOL_SIZE, saved_);
        std::snprintf(saved_path_, sizeof saved_path_, "%s", gl_path);
    }
    void cleanup()
    {
        std::copy(saved_, saved_ + LANG_SPOOL_SIZE, SPool);
        std::snprintf(gl_path, GL_PATH_SIZE, "%s", saved_path_);
    }

    void buttonsShowEitherEncoding_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Latin-1") << QByteArray("&Gr\xFC\xDF" "e") << QStringLiteral("&Grüße");
        QTest::newRow("UTF-8") << QByteArray("&Gr\xC3\xBC\xC3\x9F" "e") << QStringLiteral("&Grüße");
        QTest::newRow("Windows marks") << QByteArray("&Voll \x84" "ganz\x93\x85") << QStringLiteral("&Voll „ganz“…");
        QTest::newRow("ASCII") << QByteArray("&Komplett") << QStringLiteral("&Komplett");
    }
    void buttonsShowEitherEncoding()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, shown);
        MsgRecorder rec;
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("Deutsch.lng")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("char *SPool[]={\n/* 8 */ \"" + entry + "\"\n};\n");
        file.close();
        std::snprintf(gl_path, GL_PATH_SIZE, "%s/", dir.path().toLocal8Bit().constData());
        QCOMPARE(set_lang("Deutsch"), 0);
        QVERIFY2(rec.boxes().empty(), rec.last_text().c_str());

        TUploadType dialog;
        QCOMPARE(dialog.FullUpload->text(), shown);
    }

private:
    const char *saved_[LANG_SPOOL_SIZE] = {};
    char saved_path_[GL_PATH_SIZE] = {};
};

QTEST_MAIN(TestLanguage)
#include "test_language.moc"
