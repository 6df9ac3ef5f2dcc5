// The service terminal: a non-modal window that shows the text arriving in the library's ASCII
// ring buffer, sends one-line commands to the current logger (or, after a '$', to the dongle)
// and keeps a log of everything shown in "tavo_term.log" of the program folder.
#ifndef TAVOSHELL_TTERMINALFORM_H
#define TAVOSHELL_TTERMINALFORM_H

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class TTerminalForm : public QWidget {
    Q_OBJECT
public:
    explicit TTerminalForm(QWidget *parent = nullptr);
    ~TTerminalForm() override;

    // True while a terminal is open: it alone reads the library's text then.
    static bool Reading() { return Readers > 0; }

    static constexpr int kLineMax = 120;    // a longer line is broken after 121 characters
    static constexpr int kMemoLines = 200;  // more lines than this drop the first one
    static constexpr int kChunk = 91;       // characters taken from the ring buffer per tick
    static constexpr int kCommandMax = 78;

    QPlainTextEdit *Terminal;
    QWidget *Panel1;
    QLabel *Label1;
    QLineEdit *TerminalEdit;
    QPushButton *Send, *CloseButton;
    QTimer *Timer;

    // Shows the window, or brings it to the front when it is visible.
    void Open();
    void FormActivate();
    void TimerTimer();
    void SendClick();
    void FormClose();

    // Writes one status line into the log and the memo; nothing while the terminal is closed.
    void TerminalWrite(const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void TerminalWrite(const QString &line);

    // Appends received text as the timer does (the raw text to the log, then line by line).
    void AppendReceived(const QByteArray &text);

    // Each complete line received, also to the main window's history (a logger's message).
    std::function<void(const QString &line)> LineReceived;

    // The memo's lines; the log file (empty when none is kept).
    QStringList lines() const;
    QString logFileName() const { return LogFile; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void addLine(const QString &line);
    void replaceLastLine(const QString &line);
    void endLine();
    void appendToLog(const QByteArray &bytes);

    QString LogFile;
    QByteArray LineBuf;  // the current partial line, at most kLineMax + 1 characters
    bool PartialShown = false;
    bool Busy = false;
    int LineCount = 0;
    static inline int Readers = 0;  // terminals open (GUI thread only)
};

#endif
