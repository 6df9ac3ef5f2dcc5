// The about box: program name, version, and the product's homepage.
#ifndef TAVOSHELL_TABOUTBOX_H
#define TAVOSHELL_TABOUTBOX_H

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);

    QLabel *Logo;
    QLabel *ProgramIcon;
    QLabel *ProjektLabel;
    QLabel *InfoZeile;
    QLabel *Link;
    QPushButton *OKButton;
    QString homepage;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The homepage of the product; a setting, overridable with TAVO_HOMEPAGE.
QString product_homepage();

#endif
