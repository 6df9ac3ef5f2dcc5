#include "shell_texts.h"

#include "qt_text.h"

#include <merix/lang.h>
#include <merix/vp.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileSystemModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>
#include <QTreeView>

#include <cstring>

const char *Desk[DESK_SIZE] = {
#define SHELL_DESK_TEXT(name, text) text,
    SHELL_DESK_TEXTS(SHELL_DESK_TEXT)
#undef SHELL_DESK_TEXT
};

namespace {

// set_lang runs before any window exists, also in the tests that make windows of their own:
// the table is known from the program's start.
const bool desk_known = lang_add_table("Desk", Desk, DESK_SIZE) == 0;

}  // namespace

namespace shell {

QString desk(DeskText entry)
{
    Q_ASSERT(desk_known);
    return qtbridge::decode(Desk[entry]);
}

void install_qt_translation()
{
    static QTranslator *installed = nullptr;
    const QString code = desk(DESK_LOCALE).trimmed();
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z]{2,3}(_[A-Za-z]{2,4})?$"));
    // A broken entry leaves Qt's English.
    const QLocale locale(valid.match(code).hasMatch() ? code : QStringLiteral("en"));
    QLocale::setDefault(locale);
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    if (locale.language() == QLocale::English) return;
    auto *translator = new QTranslator(QCoreApplication::instance());
    // Without the translations package the standard buttons stay English.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
}

QString DateDelegate::text(const QModelIndex &index) const
{
    const QDateTime when = model_->lastModified(index);
    return when.isValid() ? QLocale().toString(when, QLocale::ShortFormat) : QString();
}

void DateDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QString shown = text(index);
    if (!shown.isEmpty()) option->text = shown;
}

void localize_dates(QTreeView *view, QFileSystemModel *model, int column)
{
    view->setItemDelegateForColumn(column, new DateDelegate(model, view));
}

QString channel_type_name(int type, int src_index)
{
    static const struct {
        int type;
        DeskText text;
    } names[] = {
        {0, DESK_TYPE_UNNAMED}, {1, DESK_TYPE_1},     {2, DESK_TYPE_2},     {3, DESK_TYPE_3},
        {90, DESK_TYPE_90},     {91, DESK_TYPE_91},   {100, DESK_TYPE_100}, {101, DESK_TYPE_101},
        {130, DESK_TYPE_130},   {131, DESK_TYPE_131}, {132, DESK_TYPE_132}, {142, DESK_TYPE_142},
        {143, DESK_TYPE_143},   {144, DESK_TYPE_144}, {145, DESK_TYPE_145}, {146, DESK_TYPE_146},
        {147, DESK_TYPE_147},   {148, DESK_TYPE_148}, {149, DESK_TYPE_149}, {150, DESK_TYPE_150},
        {151, DESK_TYPE_151},   {152, DESK_TYPE_152}, {153, DESK_TYPE_153}, {154, DESK_TYPE_154},
    };
    for (const auto &n : names)
        if (n.type == type) return desk(n.text);
    const char *name = vp_physname(type, nullptr, nullptr, nullptr, nullptr, src_index);
    // A type the catalogue does not know has the catalogue's own word for it.
    return std::strcmp(name, "(Unknown)") == 0 ? desk(DESK_TYPE_UNKNOWN) : qtbridge::decode(name);
}

QString local_weekday(const QString &time_text)
{
    static const char *const english[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    const QStringList local = desk(DESK_WEEKDAYS).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (local.size() != 7) return time_text;
    QString out = time_text;
    for (int i = 0; i < 7; ++i) {
        const QString day = QStringLiteral("(%1)").arg(QLatin1String(english[i]));
        if (out.endsWith(day))
            return out.replace(out.size() - day.size(), day.size(),
                               QLatin1Char('(') + local[i] + QLatin1Char(')'));
    }
    return out;
}

}  // namespace shell
