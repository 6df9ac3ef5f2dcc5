// The path selector of the program setup: a modal folder tree. Result is 1 after OK, 0 otherwise;
// Directory is the folder shown at opening and, after OK, the one chosen.
#ifndef TAVOSHELL_TPATHSELFORM_H
#define TAVOSHELL_TPATHSELFORM_H

#include <QDialog>

class QFileSystemModel;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeView;

class TPathSelForm : public QDialog {
    Q_OBJECT
public:
    explicit TPathSelForm(QWidget *parent = nullptr);

    int Result = 0;
    QString Directory;

    QGroupBox *SelectGroup;
    QTreeView *DirectoryList;
    QLineEdit *PathEdit;  // the folder selected, in full; editable, Enter shows it in the tree
    QPushButton *OKButton, *CancelButton;

    // Shows the folder (or the nearest one above it that exists) selected in the tree; an empty
    // path shows the current folder.
    void setDirectory(const QString &path);

    void OKButtonClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QString selectedPath() const;
    void selectInTree(const QString &path);
    void showPath(const QString &path);
    QFileSystemModel *Model;
};

#endif
