// Internet transfer of the raw files waiting in the folder in_ok under the data path: each goes
// to the server named in its own parameters and is deleted once the server confirmed it.
#ifndef TAVOSHELL_SHELL_TRANSFER_H
#define TAVOSHELL_SHELL_TRANSFER_H

#include <QObject>
#include <QStringList>

class QPushButton;

namespace shell {

class DeskWindow;

// A child of the window named "TransferFlow"; it drives the window's two buttons of the pending
// files (send them, open their folder).
class TransferFlow : public QObject {
    Q_OBJECT
public:
    TransferFlow(DeskWindow &desk, QPushButton *send, QPushButton *open_folder, QObject *parent);

    // The send button: transfers the pending files, then shows how many are left.
    void sendClick();
    // The buttons' text and state for the files pending now.
    void showPending();
    // Fills pendingFiles() from the in_ok folder (at most 30); their number.
    int listPendingFiles();
    // Raw files waiting for the internet upload, sorted.
    const QStringList &pendingFiles() const { return pending_; }

private:
    // 0 = transferred and confirmed by the server, -1 = not transferred. vp_dinfo is unchanged.
    int uploadFileToServer(const QString &path);
    // Transfers the pending files in order until one fails; each file sent is deleted.
    void uploadPendingFiles();

    DeskWindow &desk_;
    QPushButton *send_, *open_folder_;
    QStringList pending_;
};

}  // namespace shell

#endif
