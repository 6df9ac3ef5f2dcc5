// The upload type question: full or incremental upload, or cancel.
#ifndef TAVOSHELL_TUPLOADTYPE_H
#define TAVOSHELL_TUPLOADTYPE_H

#include <QDialog>

class QLabel;
class QPushButton;

class TUploadType : public QDialog {
    Q_OBJECT
public:
    explicit TUploadType(QWidget *parent = nullptr);

    // The values of Choice.
    enum : int { kFull = 0, kIncremental = 1, kCancelled = 2 };
    int Choice = kCancelled;
    QLabel *Question;
    QPushButton *FullUpload;
    QPushButton *IncrementalUpload;
    QPushButton *Cancel;

protected:
    void showEvent(QShowEvent *event) override;
};

#endif
