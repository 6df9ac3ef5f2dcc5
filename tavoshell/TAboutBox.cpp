/*
 * Builds the about dialog and opens the homepage when its picture or link is clicked. The
 * constructor fills the labels from the language tables, then lets two optional files in the
 * program folder replace the picture, the address and the project label. The member homepage ties
 * the parts together: it starts with product_homepage(), may be overwritten from the file, is
 * shown shortened in the link, and is what eventFilter opens.
 */
#include "TAboutBox.h"

#include "shell_support.h"
#include "shell_texts.h"
#include "shell_version.h"

#include <merix/gl.h>
#include <merix/lang.h>

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

QString product_homepage()
{
    QByteArray env = qgetenv("TAVO_HOMEPAGE");
    // A variable that is set but empty counts as not set.
    return env.isEmpty() ? QStringLiteral("http://www.tavo-loggers.example") : QString::fromLocal8Bit(env);
}

namespace {

// "About %s" with the program name, cut at the first blank from the 21st character on, which
// drops the version number.
QString about_caption()
{
    QString caption = shell::tr_text(SPool[LANG_SPOOL_ABOUT_CAPTION])
                          .replace(QStringLiteral("%s"), QStringLiteral(SHELL_TITLE_VERSION));
    int cut = caption.indexOf(QLatin1Char(' '), 20);
    // Without a blank from there on, indexOf gives -1 and the caption stays whole.
    if (cut >= 0) caption.truncate(cut);
    return caption;
}

}  // namespace

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent), homepage(product_homepage())
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(about_caption());
    Logo = new QLabel(this);
    Logo->setObjectName(QStringLiteral("Logo"));
    ProgramIcon = new QLabel(this);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setCursor(Qt::PointingHandCursor);
    ProgramIcon->setToolTip(shell::desk(DESK_HOMEPAGE_HINT));
    ProgramIcon->setAlignment(Qt::AlignCenter);
    ProjektLabel = new QLabel(QStringLiteral("TAVO-Shell"), this);
    ProjektLabel->setObjectName(QStringLiteral("ProjektLabel"));
    QFont bold = ProjektLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    ProjektLabel->setFont(bold);
    ProjektLabel->setAlignment(Qt::AlignCenter);
    InfoZeile = new QLabel(QStringLiteral(SHELL_TITLE_VERSION " " SHELL_RELEASE), this);
    InfoZeile->setObjectName(QStringLiteral("InfoZeile"));
    InfoZeile->setAlignment(Qt::AlignCenter);
    Link = new QLabel(this);
    Link->setObjectName(QStringLiteral("Link"));
    Link->setCursor(Qt::PointingHandCursor);
    Link->setToolTip(shell::desk(DESK_HOMEPAGE_HINT));
    Link->setAlignment(Qt::AlignCenter);
    OKButton = new QPushButton(shell::tr_text(SPool[LANG_SPOOL_OK]), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);

    QString folder = QString::fromLocal8Bit(gl_path);
    // The file names are appended directly, so gl_path has to end with a separator. ablink.dat is
    // read just when this picture loads; without it the built-in texts stay.
    QPixmap picture(folder + QStringLiteral("about.bmp"));
    if (!picture.isNull()) {
        ProgramIcon->setPixmap(picture);
        QFile links(folder + QStringLiteral("ablink.dat"));
        if (links.open(QIODevice::ReadOnly)) {
            // The cut to 77 bytes comes before trimming, so leading blanks count towards it;
            // trimming then removes the line break.
            QByteArray first = links.readLine().left(77).trimmed();
            QByteArray second = links.readLine().trimmed();
            if (!first.isEmpty()) homepage = shell::tr_text(first.constData(), first.size());
            // A second line of one character or none leaves the label as it is.
            if (second.size() > 1) ProjektLabel->setText(shell::tr_text(second.constData(), second.size()));
        }
    }
    QString shown = homepage;
    if (shown.startsWith(QStringLiteral("http://"))) shown = shown.mid(7);
    // The label renders this as rich text, so an & or < in the address has to be escaped to appear
    // as itself.
    Link->setText(
        QStringLiteral("<span style='color:red; text-decoration:underline'>%1</span>").arg(shown.toHtmlEscaped()));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ProgramIcon);
    layout->addWidget(ProjektLabel);
    layout->addWidget(InfoZeile);
    layout->addWidget(Link);
    layout->addWidget(OKButton, 0, Qt::AlignHCenter);
    Logo->lower();
    // Has to follow the texts, the picture and the layout, because sizeHint() is computed from
    // them. The larger measure wins in each direction: a hint of 300 x 150 gives 300 x 178.
    setFixedSize(QSize(273, 178).expandedTo(sizeHint()));
    // QLabel has no clicked signal, so the dialog watches the mouse events of both labels itself.
    ProgramIcon->installEventFilter(this);
    Link->installEventFilter(this);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Acts on the release of whichever mouse button and returns true, which keeps the event from the
// label; other events go on to QDialog.
bool TAboutBox::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == ProgramIcon || watched == Link) && event->type() == QEvent::MouseButtonRelease) {
        shell::open_web_address(homepage);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
