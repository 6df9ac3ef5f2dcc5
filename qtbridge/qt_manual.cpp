// Finding the shipped files and the user manual: an installed program keeps its settings in the
// user's folder, while the manual is installed with the program; a language without a manual of
// its own gets the English one rather than an error.
#include "qt_manual.h"

#include <merix/gl.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace qtbridge {

QString shared_folder()
{
    const QByteArray exe = QFile::encodeName(QCoreApplication::applicationFilePath());
    char folder[GL_PATH_SIZE];
    if (gl_shared_path(exe.constData(), folder, int(sizeof folder)) != 0)
        return QCoreApplication::applicationDirPath() + QLatin1Char('/');
    return QFile::decodeName(folder);
}

QString manual_path()
{
    const QStringList folders{QString::fromLocal8Bit(gl_path), shared_folder()};
    const QStringList languages{QString::fromLocal8Bit(gl_lang), QStringLiteral("English")};
    QString first;
    for (const QString &language : languages)
        for (const QString &folder : folders) {
            QString path = folder + QStringLiteral("TAVO_Shell_%1_150.pdf").arg(language);
            if (first.isEmpty()) first = path;
            if (QFileInfo::exists(path)) return path;
        }
    return first;
}

}  // namespace qtbridge
