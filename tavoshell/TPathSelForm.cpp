// The folder chooser of the setup dialog: a tree of folders, OK takes the current one.
#include "TPathSelForm.h"

#include "shell_support.h"

#include <merix/lang.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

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
    DirectoryList->setHeaderHidden(true);
    for (int c = 1; c < Model->columnCount(); ++c) DirectoryList->hideColumn(c);
    DirectoryList->setSelectionMode(QAbstractItemView::SingleSelection);
    PathEdit = new QLineEdit(SelectGroup);
    PathEdit->setObjectName(QStringLiteral("PathEdit"));
    PathEdit->setReadOnly(true);
    PathEdit->setFocusPolicy(Qt::ClickFocus);
    auto *groupLayout = new QVBoxLayout(SelectGroup);
    groupLayout->addWidget(DirectoryList, 1);
    groupLayout->addWidget(PathEdit);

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
    resize(323, 283);

    connect(OKButton, &QPushButton::clicked, this, &TPathSelForm::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(DirectoryList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { showPath(selectedPath()); });
    // Opening a folder with Enter or a double click chooses it.
    connect(DirectoryList, &QTreeView::activated, this, &TPathSelForm::OKButtonClick);
}

void TPathSelForm::setDirectory(const QString &path)
{
    Directory = path;
    QString dir = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo(dir).isDir() && dir != QDir::rootPath()) {
        QString up = QFileInfo(dir).absolutePath();
        if (up == dir) break;
        dir = up;
    }
    QModelIndex index = Model->index(dir);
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
    QString title = shell::tr_text(SPool[4]);
    setWindowTitle(title);
    SelectGroup->setTitle(title);
    OKButton->setText(shell::tr_text(SPool[2]));
    CancelButton->setText(shell::tr_text(SPool[3]));
    Result = 0;
    DirectoryList->setFocus();
    QDialog::showEvent(event);
}

void TPathSelForm::OKButtonClick()
{
    QString path = selectedPath();
    if (path.isEmpty()) return;
    Directory = path;
    Result = 1;
    accept();
}
