// The parameter workflow: the parameter editor, writing the parameters to the logger, the
// parameter history, remote parameters for the internet server, and the factory coefficients.
#include "TFormShell.h"

#include "TViewForm.h"

#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <QLabel>

void TFormShell::ParametersClick()
{
    // The parameter editor is not part of this version: the logger's parameters are shown as
    // their text file, read-only.
    if (fileMode()) {
        QByteArray f = ViewFile.toLocal8Bit();
        int r = vp_read_par(f.constData());
        if (r < 0) {
            Message(MSG_ERROR, Tavo[33], f.constData());
            return;
        }
    }
    if (!vp_dinfo.nodeinfo.valid) return;
    QString path = QString::fromLocal8Bit(gl_path) + QStringLiteral("zqworkp.txt");
    QByteArray p = path.toLocal8Bit();
    if (vp_par2text(p.constData()) != 0) {
        Message(MSG_WARNING, Tavo[118], p.constData());
        return;
    }
    ViewForm->loadFile(path);
    ViewForm->ViewLabel->setText(QString::asprintf(" Parameters: Logger #%06X", vp_dinfo.osdata.sno));
    ViewForm->show();
    ViewForm->raise();
    AddHistory(QString::fromUtf8(Tavo[34]));
}

void TFormShell::CoefficientsClick() {}
