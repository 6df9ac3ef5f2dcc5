// The built-in text viewer for exported data: non-modal, keeps its text until the next file.
#ifndef TAVOSHELL_TVIEWFORM_H
#define TAVOSHELL_TVIEWFORM_H

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TViewForm : public QWidget {
    Q_OBJECT
public:
    explicit TViewForm(QWidget *parent = nullptr);

    QPushButton *CloseButt;
    QLabel *ViewLabel;
    QPlainTextEdit *Edit;

    // Loads a text file (Latin-1 bytes as the export writes them). False when it can't be read.
    bool loadFile(const QString &path);
};

#endif
