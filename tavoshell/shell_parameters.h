// The parameter workflow: the parameter editor, writing the accepted parameters to the logger
// (or, in file mode, to the internet server), the parameter history, and the factory
// coefficients, which end in the same write.
#ifndef TAVOSHELL_SHELL_PARAMETERS_H
#define TAVOSHELL_SHELL_PARAMETERS_H

#include <QObject>
#include <QString>

class QWidget;
class TCoefficientsForm;
class TParameterForm;

namespace shell {

class DeskWindow;
class LoggerListFlow;

// A child of the window named "ParametersFlow"; its editors (ParameterForm, CoefficientsForm)
// are made on first use as children of the window.
class ParametersFlow : public QObject {
    Q_OBJECT
public:
    // view_file: the parameter file of file mode; empty in normal mode.
    ParametersFlow(DeskWindow &desk, LoggerListFlow &loggers, const QString &view_file, QWidget *window);

    void parametersClick();
    void coefficientsClick();
    // The .z2p branch of file mode: read the file, then the editor.
    void remoteStart();
    // The HTTP port of the parameter script (80); tests change it.
    void setRemotePort(int port) { remote_port_ = port; }
    // The server script that takes parameters, next to the logger's upload script.
    static QString parameterScript(const QString &upload_script);

private:
    bool fileMode() const { return !view_file_.isEmpty(); }
    // Names the settable values of the record read from file that lie outside their limits.
    void warnOfValuesOutOfRange(const char *file);
    // 1 = nothing to write, 0 = written, -1 = failed or cancelled.
    int writeParameters(bool remote);
    // The committed record to the internet server or to the logger, with retries; 0 or -1.
    int sendToServer();
    int sendToLogger();

    DeskWindow &desk_;
    LoggerListFlow &loggers_;
    QWidget *window_;
    const QString view_file_;
    TParameterForm *parameter_form_ = nullptr;
    TCoefficientsForm *coefficients_form_ = nullptr;
    int remote_port_ = 80;
    QString remote_host_, remote_script_;  // server and script of the file of file mode, as opened
    bool remote_file_read_ = false;        // the file of file mode was read (or tried)
};

}  // namespace shell

#endif
