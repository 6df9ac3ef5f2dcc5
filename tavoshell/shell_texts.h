// The desk's own texts (the library's table Desk, lang.h) as its windows show them, Qt's own
// translation of the language, the keys of the windows' controls and the dates of a file view.
#ifndef TAVOSHELL_SHELL_TEXTS_H
#define TAVOSHELL_SHELL_TEXTS_H

#include <merix/lang.h>

#include <QString>
#include <QStyledItemDelegate>

class QFileSystemModel;
class QTreeView;

using DeskText = lang_desk;

namespace shell {

// An entry of the desk's table, as the windows show it.
QString desk(DeskText entry);

// Loads Qt's own translation of the language the desk's table names (DESK_LOCALE), for Qt's
// standard buttons, dialogs and headers, and makes it the locale of dates and numbers shown; and
// from then on gives the labels and buttons of every window that shows keys of their own
// (assign_mnemonics). Call after set_lang, with the QApplication made; a later call replaces the
// translation.
void install_language_support();

// Gives the buttons and the labels with a buddy of window keys (Alt+letter) that no other control
// of the window has: a key a text already marks stays unless an earlier control has it, the
// others take the first free letter that begins a word, else any free letter of their text.
// Visible push buttons choose first, then labels, then check and radio boxes; a control whose
// letters are all taken gets none rather than one it would share. Texts are the language's, so
// the keys are found when a window shows.
void assign_mnemonics(QWidget *window);

// The date column of a file view in the language's own format: the model writes the desktop
// locale's dates, which need not be the language the user chose.
class DateDelegate : public QStyledItemDelegate {
public:
    DateDelegate(QFileSystemModel *model, QObject *parent) : QStyledItemDelegate(parent), model_(model) {}
    // The text shown for index: its file's date in the default locale's short format.
    QString text(const QModelIndex &index) const;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    QFileSystemModel *model_;
};
void localize_dates(QTreeView *view, QFileSystemModel *model, int column);

// The name of a channel type of the library's catalogue in the user's language.
QString channel_type_name(int type, int src_index);

// A time text of the library with its English weekday "(MON)" in the language's words.
QString local_weekday(const QString &time_text);

}  // namespace shell

#endif
