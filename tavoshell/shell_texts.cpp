#include "shell_texts.h"

#include "qt_text.h"

#include <merix/lang.h>
#include <merix/vp.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHash>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <cstring>

namespace shell {
namespace {

// The character a single '&' marks in text, or -1; "&&" is a literal '&'.
qsizetype marked(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return -1;
}

QString text_of(QWidget *w)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w)) return b->text();
    if (auto *l = qobject_cast<QLabel *>(w); l && l->buddy() && l->textFormat() != Qt::RichText) return l->text();
    return {};
}

void set_text_of(QWidget *w, const QString &text)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w)) b->setText(text);
    else if (auto *l = qobject_cast<QLabel *>(w)) l->setText(text);
}

// The place in text for a key no one has: the first free letter or digit that begins a word,
// else any free one; -1 when all are taken. With only set, the place of that key alone.
qsizetype free_key(const QString &text, const QSet<QChar> &taken, QChar only = QChar())
{
    for (int pass = 0; pass < 2; ++pass)
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (!c.isLetterOrNumber() || taken.contains(c.toLower())) continue;
            if (!only.isNull() && c.toLower() != only) continue;
            if (pass == 0 && i > 0 && text[i - 1].isLetterOrNumber()) continue;
            return i;
        }
    return -1;
}

// Qt's own dialogs keep the keys Qt gives them.
bool own_window(QObject *o)
{
    auto *w = qobject_cast<QWidget *>(o);
    if (!w || !w->isWindow() || qobject_cast<QMessageBox *>(w) || qobject_cast<QFileDialog *>(w)) return false;
    return qobject_cast<QDialog *>(w) || qobject_cast<QMainWindow *>(w);
}

class MnemonicFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // After the window's own show handling, which may set its texts.
        if (event->type() == QEvent::Show && own_window(watched)) {
            QPointer<QWidget> w = static_cast<QWidget *>(watched);
            QTimer::singleShot(0, w, [w] {
                if (w) assign_mnemonics(w);
            });
        }
        return false;
    }
};

void install_mnemonic_filter()
{
    static MnemonicFilter *filter = nullptr;
    if (filter || !QCoreApplication::instance()) return;
    filter = new MnemonicFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

}  // namespace

void assign_mnemonics(QWidget *window)
{
    QList<QWidget *> controls;
    for (QWidget *w : window->findChildren<QWidget *>())
        if (w->window() == window && !text_of(w).isEmpty()) controls << w;
    // A window may have more controls than letters: the visible ones choose first, and of those
    // the buttons, then the labels that lead to a field, then the check and radio boxes.
    const auto rank = [window](QWidget *w) {
        const int kind = qobject_cast<QPushButton *>(w) ? 0 : qobject_cast<QLabel *>(w) ? 1 : 2;
        return (w->isVisibleTo(window) ? 0 : 3) + kind;
    };
    std::stable_sort(controls.begin(), controls.end(), [&](QWidget *a, QWidget *b) { return rank(a) < rank(b); });
    QSet<QChar> taken;
    QList<QWidget *> open;
    for (QWidget *w : controls) {
        const QString text = text_of(w);
        const qsizetype at = marked(text);
        if (at >= 0 && !taken.contains(text[at].toLower())) {
            taken.insert(text[at].toLower());
            continue;
        }
        if (at >= 0) set_text_of(w, QString(text).remove(at - 1, 1));  // an earlier control has the key
        open << w;
    }
    // A literal '&' is left as it is.
    open.removeIf([](QWidget *w) { return text_of(w).contains(QLatin1Char('&')); });
    // First choices in rank order, then each control left over takes a letter from one that can
    // move to another of its own (an augmenting path), so that as many as possible have a key.
    QHash<QChar, qsizetype> owner;
    QList<QChar> chosen(open.size());
    for (qsizetype i = 0; i < open.size(); ++i) {
        QSet<QChar> used = taken;
        for (auto it = owner.cbegin(); it != owner.cend(); ++it) used.insert(it.key());
        const QString text = text_of(open[i]);
        const qsizetype at = free_key(text, used);
        if (at < 0) continue;
        chosen[i] = text[at].toLower();
        owner[chosen[i]] = i;
    }
    std::function<bool(qsizetype, QSet<QChar> &)> take = [&](qsizetype i, QSet<QChar> &seen) {
        for (const QChar c : text_of(open[i])) {
            const QChar key = c.toLower();
            if (!c.isLetterOrNumber() || taken.contains(key) || key == chosen[i] || seen.contains(key)) continue;
            seen.insert(key);
            if (!owner.contains(key) || take(owner[key], seen)) {
                owner[key] = i;
                chosen[i] = key;
                return true;
            }
        }
        return false;
    };
    for (qsizetype i = 0; i < open.size(); ++i) {
        if (!chosen[i].isNull()) continue;
        QSet<QChar> seen;
        take(i, seen);
    }
    for (qsizetype i = 0; i < open.size(); ++i) {
        if (chosen[i].isNull()) continue;
        QString text = text_of(open[i]);
        const qsizetype at = free_key(text, QSet<QChar>(), chosen[i]);
        set_text_of(open[i], text.insert(at, QLatin1Char('&')));
    }
}

QString desk(DeskText entry) { return qtbridge::decode(Desk[entry]); }

void install_language_support()
{
    install_mnemonic_filter();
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
