// mkmanual: the user manual as a PDF, from its Markdown chapters, with Qt's text document and PDF
// writer only. Chapters and sections get numbers and a list of contents; pictures are read from
// the chapters' folder and fitted to the page width. A missing picture fails the build. The list
// of contents has the heading given (the manual's language), the PDF the title chapter's title.
//
//   mkmanual [--contents HEADING] OUT.pdf CHAPTER.md...
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextTable>

#include <cstdio>

namespace {

// The page's text width at the 96 dpi of the layout: A4 less the 2 cm margins that print() keeps.
constexpr double kMaxPictureWidth = 600;

struct Source {
    QString text;
    QString folder;
};

bool read_chapters(const QStringList &paths, QList<Source> &out)
{
    for (const QString &path : paths) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "mkmanual: can't read %s\n", qPrintable(path));
            return false;
        }
        out.append({QString::fromUtf8(f.readAll()), QFileInfo(path).absolutePath()});
    }
    return true;
}

// "Title: Subtitle" from the title chapter's first two headings.
QString pdf_title(const QString &title_chapter)
{
    QStringList parts;
    for (const QString &line : title_chapter.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("# ")) && parts.isEmpty()) parts << line.mid(2).trimmed();
        else if (line.startsWith(QLatin1String("## ")) && parts.size() == 1) parts << line.mid(3).trimmed();
    }
    return parts.join(QStringLiteral(": "));
}

// Numbers the chapters ("# ") and sections ("## ") after the title, outside code blocks, and
// returns the list of contents that goes after the title chapter.
QString number_headings(QList<Source> &sources, const QString &heading)
{
    QString contents = QStringLiteral("## %1\n\n").arg(heading);
    int chapter = 0, section = 0;
    for (qsizetype s = 1; s < sources.size(); ++s) {
        QStringList lines = sources[s].text.split(QLatin1Char('\n'));
        bool code = false;
        for (QString &line : lines) {
            if (line.startsWith(QLatin1String("```"))) code = !code;
            if (code) continue;
            if (line.startsWith(QLatin1String("# "))) {
                section = 0;
                line = QStringLiteral("# %1 %2").arg(++chapter).arg(line.mid(2));
                contents += QStringLiteral("- %1\n").arg(line.mid(2));
            } else if (line.startsWith(QLatin1String("## "))) {
                line = QStringLiteral("## %1.%2 %3").arg(chapter).arg(++section).arg(line.mid(3));
                contents += QStringLiteral("    - %1\n").arg(line.mid(3));
            }
        }
        sources[s].text = lines.join(QLatin1Char('\n'));
    }
    return contents;
}

bool add_pictures(QTextDocument &doc, const QList<Source> &sources)
{
    static const QRegularExpression picture(QStringLiteral(R"(!\[[^\]]*\]\(([^)\s]+)\))"));
    for (const Source &s : sources)
        for (const QRegularExpressionMatch &m : picture.globalMatch(s.text)) {
            const QString name = m.captured(1);
            QImage image(s.folder + QLatin1Char('/') + name);
            if (image.isNull()) {
                std::fprintf(stderr, "mkmanual: picture %s not found in %s\n", qPrintable(name),
                             qPrintable(s.folder));
                return false;
            }
            doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
        }
    return true;
}

// Wide screenshots shrink to the text width, keeping their proportions.
void fit_pictures(QTextDocument &doc)
{
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QTextFragment f = it.fragment();
            if (!f.charFormat().isImageFormat()) continue;
            QTextImageFormat img = f.charFormat().toImageFormat();
            QImage image = doc.resource(QTextDocument::ImageResource, QUrl(img.name())).value<QImage>();
            if (image.isNull() || image.width() <= kMaxPictureWidth) continue;
            img.setWidth(kMaxPictureWidth);
            img.setHeight(image.height() * kMaxPictureWidth / image.width());
            QTextCursor c(&doc);
            c.setPosition(f.position());
            c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
            c.setCharFormat(img);
        }
}

// Each chapter after the title starts a page; tables get room in their cells.
void lay_out(QTextDocument &doc)
{
    bool title = true;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (QTextTable *table = QTextCursor(b).currentTable()) {
            QTextTableFormat f = table->format();
            if (f.cellPadding() < 3) {
                f.setCellPadding(3);
                f.setCellSpacing(0);
                f.setBorderCollapse(true);
                f.setBorderBrush(QColor(0x90, 0x90, 0x90));
                table->setFormat(f);
            }
        }
        if (b.blockFormat().headingLevel() != 1) continue;
        if (title) {
            title = false;
            continue;
        }
        QTextBlockFormat f = b.blockFormat();
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        QTextCursor(b).setBlockFormat(f);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = QGuiApplication::arguments().mid(1);
    QString heading = QStringLiteral("Contents");
    if (args.size() > 1 && args.first() == QLatin1String("--contents")) {
        args.removeFirst();
        heading = args.takeFirst();
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: mkmanual [--contents HEADING] OUT.pdf CHAPTER.md...\n");
        return 2;
    }
    const QString out = args.takeFirst();
    QList<Source> sources;
    if (!read_chapters(args, sources)) return 1;
    const QString title = pdf_title(sources.first().text);
    const QString contents = number_headings(sources, heading);
    QString markdown = sources.first().text + QStringLiteral("\n\n") + contents;
    for (qsizetype s = 1; s < sources.size(); ++s) markdown += QStringLiteral("\n\n") + sources[s].text;

    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    doc.setMarkdown(markdown);  // clears the resources: the pictures come after it
    if (!add_pictures(doc, sources)) return 1;
    fit_pictures(doc);
    lay_out(doc);

    QPdfWriter pdf(out);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(300);
    pdf.setTitle(title);
    pdf.setCreator(QStringLiteral("mkmanual"));
    doc.print(&pdf);  // unpaginated: print() lays it out on the page with margins and page numbers
    if (QFileInfo(out).size() == 0) {
        std::fprintf(stderr, "mkmanual: nothing written to %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
