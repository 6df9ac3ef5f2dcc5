// Viewer About box: name, version and build date, a logo, a project label and a web link. A
// picture "about.bmp" and a text "ablink.dat" in the program folder replace logo, link and label.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent);

    // Reads about.bmp and ablink.dat from the folder (the program folder by default).
    void LoadCustomisation(const QString &folder);
    QString link() const { return link_; }

    QLabel *ProgramIcon = nullptr, *ProductName = nullptr, *Version = nullptr, *ProjectLabel = nullptr,
           *LinkLabel = nullptr;
    QPushButton *OKButton = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openLink();
    QString link_;
};
