// Viewer About box (see TAboutBox.h).
#include "TAboutBox.h"

#include "px_texts.h"

#include <merix/gl.h>
#include <merix/lang.h>

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Builds the About dialog from labels, starting with a painted logo and built-in texts. The
// constructor creates and lays out the widgets, then calls LoadCustomisation() with the program
// folder, which may replace picture, project text and link. The link travels through link_:
// LoadCustomisation() fills it after checking the scheme, and eventFilter() turns a left click on
// picture or link label into openLink(), which reads it. The widgets must exist before
// LoadCustomisation() runs, because it writes to them directly.
constexpr char kDefaultProject[] = "TAVO wireless data loggers";

// The built-in logo: a small chart with an alarm band, drawn here.
QPixmap logo()
{
    QPixmap pm(96, 72);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(10, 22, 80, 16), QColor(255, 225, 225));
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.drawLine(10, 4, 10, 64);
    p.drawLine(10, 64, 92, 64);
    p.setPen(QPen(QColor(220, 0, 0), 2));
    p.drawPolyline(QPolygonF({QPointF(12, 54), QPointF(26, 44), QPointF(38, 50), QPointF(52, 30), QPointF(64, 36),
                              QPointF(78, 16), QPointF(90, 24)}));
    p.setPen(QPen(QColor(0, 110, 200), 2));
    p.drawPolyline(QPolygonF(
        {QPointF(12, 60), QPointF(30, 58), QPointF(46, 60), QPointF(62, 52), QPointF(76, 56), QPointF(90, 50)}));
    return pm;
}

// Cuts a leading scheme for display, whatever its case, and returns other text unchanged. The cut
// is the length of the matched prefix: 8 characters for https, 7 for http.
QString withoutScheme(const QString &url)
{
    for (const char *scheme : {"https://", "http://"})
        if (url.startsWith(QLatin1String(scheme), Qt::CaseInsensitive)) return url.mid(int(std::strlen(scheme)));
    return url;
}

}  // namespace

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TAboutBox"));
    setWindowTitle(px::text::fmt(SPool[LANG_SPOOL_ABOUT_CAPTION], px::text::kProgram));

    ProgramIcon = new QLabel;
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setPixmap(logo());
    ProgramIcon->installEventFilter(this);
    ProductName = new QLabel(QString::fromLatin1(px::text::kProgram));
    ProductName->setObjectName(QStringLiteral("ProductName"));
    QFont big = ProductName->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    ProductName->setFont(big);
    Version = new QLabel(QLatin1String(__DATE__));  // the build date
    Version->setObjectName(QStringLiteral("Version"));
    ProjectLabel = new QLabel(QString::fromLatin1(kDefaultProject));
    ProjectLabel->setObjectName(QStringLiteral("ProjectLabel"));
    LinkLabel = new QLabel;
    LinkLabel->setObjectName(QStringLiteral("LinkLabel"));
    LinkLabel->installEventFilter(this);
    QFont linkFont = LinkLabel->font();
    linkFont.setUnderline(true);
    LinkLabel->setFont(linkFont);

    auto *buttons = new QDialogButtonBox;
    OKButton = buttons->addButton(QString::fromUtf8(SPool[LANG_SPOOL_OK]), QDialogButtonBox::AcceptRole);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto *texts = new QVBoxLayout;
    texts->addWidget(ProductName);
    texts->addWidget(Version);
    texts->addSpacing(8);
    texts->addWidget(ProjectLabel);
    texts->addWidget(LinkLabel);
    texts->addStretch(1);
    auto *top = new QHBoxLayout;
    top->addWidget(ProgramIcon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    // The dialog keeps to its size hint, so it follows a custom picture or a longer text.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    LoadCustomisation(QString::fromLocal8Bit(gl_path));
}

void TAboutBox::LoadCustomisation(const QString &folder)
{
    // An empty folder stays empty and gives paths relative to the working directory; "/opt/x"
    // becomes "/opt/x/".
    const QString dir = folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QPixmap picture;
    // A missing or unreadable picture leaves the painted logo. Larger ones shrink in proportion to
    // fit 400 x 300: 800 x 300 becomes 400 x 150.
    if (QFile::exists(dir + QStringLiteral("about.bmp")) && picture.load(dir + QStringLiteral("about.bmp")))
        ProgramIcon->setPixmap(picture.width() > 400 || picture.height() > 300
                                   ? picture.scaled(400, 300, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                   : picture);
    QFile f(dir + QStringLiteral("ablink.dat"));
    // Without the text file, project label and link_ stay as they were.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    const QString url = QString::fromUtf8(f.readLine(1024)).trimmed();
    const QString project = QString::fromUtf8(f.readLine(1024)).trimmed();
    // Only a web address is opened: the file decides what the click starts.
    const QUrl parsed(url);
    if (parsed.isValid() &&
        (parsed.scheme() == QLatin1String("http") || parsed.scheme() == QLatin1String("https"))) {
        // link_ keeps the full address for opening; the label shows it without the scheme.
        link_ = url;
        LinkLabel->setText(withoutScheme(url));
        LinkLabel->setCursor(Qt::PointingHandCursor);
        ProgramIcon->setCursor(Qt::PointingHandCursor);
    }
    // The second line counts even when the link was refused; a text of fewer than two characters
    // keeps the present label.
    if (project.size() > 1) ProjectLabel->setText(project);
}

// Returning true ends the handling of a release that was used; other events go on to QDialog. The
// type is tested before the cast, which is valid for mouse events only.
bool TAboutBox::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == ProgramIcon || watched == LinkLabel) && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        openLink();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutBox::openLink()
{
    if (!link_.isEmpty()) QDesktopServices::openUrl(QUrl(link_));
}
