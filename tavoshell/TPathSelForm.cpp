// The folder chooser of the setup dialog: a tree of folders, OK takes the current one.
#include "TPathSelForm.h"

#include "shell_support.h"
#include "shell_texts.h"

#include <merix/lang.h>
#include <merix/msg.h>

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

TPathSelForm::TPathSelForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PathSelForm"));
    setModal(true);

    SelectGroup = new QGroupBox(this);
    SelectGroup->setObjectName(QStringLiteral("SelectGroup"));
    Model = new QFileSystemModel(this);
    Model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    Model->setRootPath(QDir::rootPath());
    DirectoryList = new QTreeView(SelectGroup);
    DirectoryList->setObjectName(QStringLiteral("DirectoryList"));
    DirectoryList->setModel(Model);
    shell::localize_dates(DirectoryList, Model, 3);
    // Name and date, both sortable by a click on the header.
    DirectoryList->hideColumn(1);  // size
    DirectoryList->hideColumn(2);  // kind
    DirectoryList->setSortingEnabled(true);
    DirectoryList->sortByColumn(0, Qt::AscendingOrder);
    DirectoryList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    DirectoryList->header()->setStretchLastSection(false);
    // The date column as wide as a date the model writes (its default width cut it off).
    const QString longest =
        QLocale().toString(QDateTime(QDate(2027, 12, 31), QTime(23, 59, 59)), QLocale::ShortFormat);
    DirectoryList->header()->resizeSection(
        3, std::max(DirectoryList->fontMetrics().horizontalAdvance(longest + QStringLiteral("MM")),
                    DirectoryList->header()->fontMetrics().horizontalAdvance(
                        Model->headerData(3, Qt::Horizontal).toString() + QStringLiteral("MMM"))));
    DirectoryList->setSelectionMode(QAbstractItemView::SingleSelection);
    PathEdit = new QLineEdit(SelectGroup);
    PathEdit->setObjectName(QStringLiteral("PathEdit"));
    PathEdit->setToolTip(shell::desk(DESK_PATH_HINT));
    auto *groupLayout = new QVBoxLayout(SelectGroup);
    groupLayout->addWidget(PathEdit);
    groupLayout->addWidget(DirectoryList, 1);

    OKButton = new QPushButton(this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(OKButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(CancelButton, QDialogButtonBox::RejectRole);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(SelectGroup, 1);
    layout->addWidget(buttons);
    setMinimumSize(323, 283);
    resize(600, 460);  // long paths and a deep tree need the room

    connect(OKButton, &QPushButton::clicked, this, &TPathSelForm::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(DirectoryList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { showPath(selectedPath()); });
    // Opening a folder with Enter or a double click chooses it.
    connect(DirectoryList, &QTreeView::activated, this, &TPathSelForm::OKButtonClick);
    connect(PathEdit, &QLineEdit::returnPressed, this, [this] { selectInTree(PathEdit->text()); });
    // The model reads folders in the background: keep the chosen one in sight as they come.
    connect(Model, &QFileSystemModel::directoryLoaded, this, [this] {
        DirectoryList->scrollTo(DirectoryList->currentIndex(), QAbstractItemView::PositionAtCenter);
    });
}

void TPathSelForm::setDirectory(const QString &path)
{
    Directory = path;
    // An empty setting means the current folder, where relative paths start.
    selectInTree(path.isEmpty() ? QDir::currentPath() : path);
}

void TPathSelForm::selectInTree(const QString &path)
{
    QString dir = QDir::cleanPath(QDir(path.trimmed()).absolutePath());
    while (!QFileInfo(dir).isDir() && dir != QDir::rootPath()) {
        QString up = QFileInfo(dir).absolutePath();
        if (up == dir) break;
        dir = up;
    }
    QModelIndex index = Model->index(dir);
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) DirectoryList->expand(up);
    DirectoryList->setCurrentIndex(index);
    DirectoryList->expand(index);
    DirectoryList->scrollTo(index, QAbstractItemView::PositionAtCenter);
    showPath(dir);
}

// The end of a long path is the part that tells folders apart.
void TPathSelForm::showPath(const QString &path)
{
    PathEdit->setText(QDir::toNativeSeparators(path));
    PathEdit->setCursorPosition(int(PathEdit->text().size()));
}

QString TPathSelForm::selectedPath() const
{
    QModelIndex index = DirectoryList->currentIndex();
    return index.isValid() ? Model->filePath(index) : QString();
}

void TPathSelForm::showEvent(QShowEvent *event)
{
    QString title = shell::tr_text(SPool[LANG_SPOOL_SELECT_PATH_CAPTION]);
    setWindowTitle(title);
    SelectGroup->setTitle(title);
    OKButton->setText(shell::tr_text(SPool[LANG_SPOOL_OK]));
    CancelButton->setText(shell::tr_text(SPool[LANG_SPOOL_CANCEL]));
    Result = 0;
    DirectoryList->setFocus();
    QDialog::showEvent(event);
}

void TPathSelForm::OKButtonClick()
{
    // What the line says wins: the user may have typed a folder the tree has not shown yet.
    QString typed = QDir::cleanPath(QDir::fromNativeSeparators(PathEdit->text().trimmed()));
    QString path = selectedPath();
    if (!typed.isEmpty() && typed != path) {
        if (!QFileInfo(typed).isDir()) {
            QByteArray shown = typed.toLocal8Bit();
            Message(MSG_ERROR, Desk[DESK_FOLDER_NOT_FOUND], shown.constData());
            return;
        }
        path = QFileInfo(typed).absoluteFilePath();
    }
    if (path.isEmpty()) return;
    Directory = path;
    Result = 1;
    accept();
}
