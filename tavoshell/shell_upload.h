// Load to Disk, Data from Disk and the export step: raw files per logger under the data path,
// the CSV export, the built-in viewer, the spreadsheet application and plotix.
#ifndef TAVOSHELL_SHELL_UPLOAD_H
#define TAVOSHELL_SHELL_UPLOAD_H

#include <QObject>
#include <QString>

class QFileDialog;
class QWidget;
class TUploadType;
class TViewForm;

namespace shell {

class DeskWindow;
class TransferFlow;

// A child of the window named "UploadFlow", with the dialogs it opens (UploadType, OpenData and
// the viewer ViewForm) as children of the window.
class UploadFlow : public QObject {
    Q_OBJECT
public:
    UploadFlow(DeskWindow &desk, TransferFlow &transfers, QWidget *window);

    // Load to Disk: the current logger's memory, whole or what is new, into a raw file.
    void uploadClick();
    // Data from Disk: a raw file the user picks, shown and exported.
    void savedDataClick();
    // Reads the raw file, shows it when asked or faulty, exports its table and opens it as the
    // setup says; decoded = the file was read.
    void viewAndExport(const QString &raw_path, bool *decoded = nullptr);
    void closeViewer();

private:
    DeskWindow &desk_;
    TransferFlow &transfers_;
    QWidget *window_;
    QFileDialog *open_data_;
    TUploadType *upload_type_;
    TViewForm *view_form_;
};

}  // namespace shell

#endif
