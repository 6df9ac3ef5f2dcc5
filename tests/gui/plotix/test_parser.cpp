// The viewer's parser on small files: formats, columns, warnings and errors, values, events,
// alarm limits and the normalised work text.
#include "px_parse.h"
#include "px_test_support.h"

#include <merix/msg.h>

#include <QDir>
#include <QFile>
#include <QtTest>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

// Feeds small texts to px::parse through a real file and compares the result code, the px::Data it
// fills and the message boxes that pxtest records. initTestCase sets the work file path the tests
// share, and init empties the recorded boxes before each test row, so a test that parses several
// times has to clear them itself before it compares messages. The table-driven tests take their
// rows from the slot with the same name and _data at its end. One of them holds a parse on one
// thread against parses in parts; the others look at values, labels, events, limits and progress
// directly.
class TestParser : public QObject {
    Q_OBJECT

private:
    // Parses bytes through a file, as the window does; returns the result code.
    int parse(const QByteArray &bytes, px::Data &d)
    {
        // The name in.csv matters to files(), which expects it in the messages that quote a path.
        const QString in = pxtest::write(QStringLiteral("in.csv"), bytes);
        // Both temporary byte arrays live until this statement ends, so the pointers hold for the
        // whole call.
        return px::parse(QFile::encodeName(in).constData(), QFile::encodeName(work_).constData(), d);
    }
    // Joins the recorded boxes as level:text with | between them, so one string comparison covers
    // their number, order, level and wording. Without a box the string is empty.
    QString messages() const
    {
        QStringList out;
        for (const pxtest::Box &b : pxtest::boxes) out << QStringLiteral("%1:%2").arg(b.level).arg(b.text);
        return out.join(QLatin1Char('|'));
    }
    // Path of the work file. files() also derives the folder of the input from it, and the test in
    // parts adds a suffix for its second work file.
    QString work_;

private slots:
    // The name is appended without a separator, so the string from pxtest::start() has to end in
    // one.
    void initTestCase() { work_ = pxtest::start() + QStringLiteral("pxwork.tmp"); }
    void init() { pxtest::clear(); }

    // For a row with a result other than 0 only result, messages and lines are compared; its other
    // cells are fillers. In messages, %1 stands for the path of the input.
    void files_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("header");
        QTest::addColumn<int>("eventLines");
        QTest::addColumn<int>("eventPoints");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QString>("column0");  // count/min/max
        QTest::addColumn<QString>("messages");

        // The Logger line counts as an event line but draws no point, hence 4 lines, 1 event line
        // and 0 points.
        QTest::newRow("decimal comma, CR LF")
            << QByteArray("Logger: #01A2B3 'Tank 1' - MRX\r\nNo;Time;#1:oC;#2:mbar\r\n"
                          "1;12.05.2013 14:30:00;21,5;1013,25\r\n2;12.05.2013 14:40:00;21,4;(NO VALUE)\r\n")
            << 0 << 4 << 2 << 1 << 0 << "#1:oC|#2:mbar"
            << "2/21.4/21.5"
            << "";
        // The time field is not checked: the line with x as its time still enters the statistics.
        QTest::newRow("decimal point")
            << QByteArray("No,Time,#1:oC,#2:mbar\n1,12.05.2013 14:30:00,21.5,1013.25\n2,x,21.4,1013\n") << 0 << 3
            << 2 << 0 << 0 << "#1:oC|#2:mbar"
            << "2/21.4/21.5"
            << "";
        QTest::newRow("tab separated") << QByteArray("Nr\tTime\t#1:oC\n1\t01.01.1998 00:00:00\t21,5\n") << 0 << 2
                                       << 1 << 0 << 0 << "#1:oC"
                                       << "1/21.5/21.5"
                                       << "";
        QTest::newRow("extra column warns once") << QByteArray("No;Time;#1:oC;#2:mbar\n1;t;1;2;3\n2;t;1;2;3\n")
                                                 << 0 << 3 << 2 << 0 << 0 << "#1:oC|#2:mbar|??2"
                                                 << "2/1/1"
                                                 << "1:Too many data in line 2";
        QStringList first52{QStringLiteral("#1")};
        for (int c = 1; c < 52; ++c) first52 << QStringLiteral("??%1").arg(c);
        QTest::newRow("more than 52 columns: the first 52 and a warning")
            << QByteArray("No,Time,#1\n1,t" + QByteArray(",1").repeated(60) + "\n2,t" +
                          QByteArray(",2").repeated(60) + "\n")
            << 0 << 3 << 1 << 0 << 0 << first52.join(QLatin1Char('|')) << "2/1/2"
            << "1:Too many data in line 2";
        // The explicit length of 21 covers 10 binary bytes and 11 of a valid header; without it
        // the array would end at the first zero byte, after 5. The header text does not rescue the
        // file.
        QTest::newRow("a binary file is no data file")
            << QByteArray("PK\x03\x04\x14\0\0\0\x08\0No,Time,#1\n", 21) << -6 << 0 << 0 << 0 << 0 << ""
            << ""
            << "2:'%1' does not look like a data file (it holds no text).";
        // The second header is neither an event nor a new set of columns: the values 5 and 6 both
        // land in column 0.
        QTest::newRow("two loggers")
            << QByteArray("Logger: #000001 'A'\nNo,Time,#1\n1,t,5\nLogger: #000002 'B'\nNo,Time,#1\n1,t,6\n") << 0
            << 6 << 1 << 2 << 0 << "#1"
            << "2/5/6"
            << "1:Files from different Loggers (#000002 and #000001)";
        QTest::newRow("empty file") << QByteArray() << -5 << 0 << 0 << 0 << 0 << ""
                                    << ""
                                    << "2:Sourcefile is empty";
        QTest::newRow("alarm line") << QByteArray("Alarms,#1:-5:40\nNo,Time,#1:oC\n1,t,-5\n") << 0 << 3 << 1 << 1
                                    << 1 << "#1:oC"
                                    << "1/-5/-5"
                                    << "";
        QTest::newRow("header with a foreign third character is text")
            << QByteArray("No:Time:#1\n1,t,5\n") << 0 << 2 << 0 << 1 << 0 << "??0"
            << "1/5/5"
            << "1:Too many data in line 2";
        QTest::newRow("Alarms without separator draws no event")
            << QByteArray("Alarms are off\nNo,Time,#1\n3,t,1\n") << 0 << 3 << 1 << 1 << 0 << "#1"
            << "1/1/1"
            << "";
        // The 1100 characters are read as pieces of 1023 and 77, each an event line with a point,
        // so three lines of text count as 4.
        QTest::newRow("line longer than 1023 characters continues as a line")
            << QByteArray(QByteArray(1100, 'x') + "\nNo,Time,#1\n1,t,2\n") << 0 << 4 << 1 << 2 << 2 << "#1"
            << "1/2/2"
            << "";
        // A separator inside the quotes belongs to the name, and a doubled quote stands for one.
        QTest::newRow("quoted header cells")
            << QByteArray("No;Time;\"#1:a;b\";\"#2:say \"\"hi\"\"\";#3\n1;t;1;2;3\n") << 0 << 2 << 3 << 0 << 0
            << "#1:a;b|#2:say \"hi\"|#3"
            << "1/1/1"
            << "";
        // The CR LF inside the quotes turns into one blank in the name, and the header still
        // counts as a single line.
        QTest::newRow("quoted header cell over a line break is one line")
            << QByteArray("No,Time,\"#1:x\r\ny\",#2\r\n1,t,5,6\r\n") << 0 << 2 << 2 << 0 << 0 << "#1:x y|#2"
            << "1/5/5"
            << "";
        // A quote only opens a quoted cell at its start; here it stays part of the name.
        QTest::newRow("quote inside an unquoted header cell")
            << QByteArray("No,Time,#1:5\"x,#2\n1,t,5,6\n") << 0 << 2 << 2 << 0 << 0 << "#1:5\"x|#2"
            << "1/5/5"
            << "";
        // The open quote takes in the line break and the data line, so the file is one header line
        // of two columns. With no data line there are no series, and names and column0 stay empty.
        QTest::newRow("quoted header cell open at the end")
            << QByteArray("No,Time,#1,\"#2:x\n1,t,5\n") << 0 << 1 << 2 << 0 << 0 << ""
            << ""
            << "";
        // Inside quotes the comma is a decimal comma even though commas separate the fields, so
        // "21,5" is the one value 21.5. The blanks around the quotes and the quote left open at
        // the end add no column.
        QTest::newRow("quoted data fields")
            << QByteArray("No,Time,#1,#2,#3\n1,\"12.05.2013 14:30:00\",\"21,5\" , \"x\"\"y\",\"7\n") << 0 << 2 << 3
            << 0 << 0 << "#1|#2|#3"
            << "1/21.5/21.5"
            << "";
        // Values are limited to 2e7 either way. 1e400 overflows a double, yet it is limited and
        // counted like the others, hence a count of 3.
        QTest::newRow("value limits") << QByteArray("No,Time,#1\n1,t,3e7\n2,t,-3e7\n3,t,1e400\n") << 0 << 4 << 1
                                      << 0 << 0 << "#1"
                                      << "3/-2e+07/2e+07"
                                      << "";
    }

    void files()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, result);
        QFETCH(int, lines);
        QFETCH(int, header);
        QFETCH(int, eventLines);
        QFETCH(int, eventPoints);
        QFETCH(QString, names);
        QFETCH(QString, column0);
        QFETCH(QString, messages);
        px::Data d;
        QCOMPARE(parse(input, d), result);
        // this-> is needed because the fetched messages hides the method of the same name.
        QCOMPARE(this->messages(), QString(messages).replace(QStringLiteral("%1"),
                                                             QFileInfo(work_).path() + QStringLiteral("/in.csv")));
        QCOMPARE(d.lines, lines);
        if (result != 0) return;
        QCOMPARE(d.header_columns, header);
        QCOMPARE(d.event_lines, eventLines);
        QCOMPARE(int(d.events.size()), eventPoints);
        // Each counted line has exactly one line of work text, which lets a line number lead to
        // its text.
        QCOMPARE(d.work_lines(), lines);
        QStringList got;
        for (int c = 0; c < d.series_count; ++c) got << QString::fromLatin1(d.columns[c].name);
        QCOMPARE(got.join(QLatin1Char('|')), names);
        if (d.series_count > 0) {
            const px::Column &c = d.columns[0];
            QCOMPARE(QStringLiteral("%1/%2/%3").arg(c.count).arg(c.min).arg(c.max), column0);
        }
    }

    // Everything a parse leaves, as text: what the reading on one thread and in parts must share.
    static QByteArray dump(int result, const px::Data &d, const QString &messages)
    {
        QByteArray out = QByteArray::number(result) + ' ' + messages.toUtf8() + '\n';
        out += QByteArray::number(d.lines) + ' ' + QByteArray::number(d.header_columns) + ' ' +
               QByteArray::number(d.event_lines) + ' ' + QByteArray::number(d.series_count) + ' ' + d.separator +
               d.decimal + QByteArray::fromStdString(d.title) + QByteArray::number(d.last_serial) + '\n';
        for (uint32_t r : d.rows) out += QByteArray::number(r) + ',';
        for (const px::Event &e : d.events)
            out += '\n' + QByteArray::number(e.line) + ':' + QByteArray::number(e.colour);
        // Goes over all kColumns, not just series_count, so a leftover in an unused column also
        // shows as a difference.
        for (int c = 0; c < px::kColumns; ++c) {
            const px::Column &k = d.columns[c];
            out += QStringLiteral("\n%1 %2 %3 %4 %5 %6 %7 %8 %9:")
                       .arg(QLatin1String(k.name))
                       .arg(k.count)
                       .arg(k.min)
                       .arg(k.max)
                       .arg(k.drawn_min)
                       .arg(k.drawn_max)
                       .arg(k.drawn)
                       .arg(k.has_series)
                       .arg(k.alarm)
                       .toUtf8();
            for (float v : k.values) {
                // The bit pattern is compared instead of a printed number, which could round a
                // small difference away.
                uint32_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                out += QByteArray::number(bits, 16) + ',';
            }
        }
        for (int i = 0; i < d.work_lines(); ++i) out += '\n' + QByteArray::fromStdString(d.work_line(i));
        return out;
    }

    void reading_in_parts_is_the_reading_on_one_thread_data()
    {
        QTest::addColumn<QByteArray>("input");
        QByteArray body;
        // The different divisors scatter the irregular lines, so part borders meet changing
        // surroundings. For n = 7 the line ends in 1.75,,-NAN: the doubled comma moves the last
        // field into a third column that the header does not name.
        for (int n = 1; n <= 300; ++n) {
            body += QByteArray::number(n) + ",12.05.2013 14:" + QByteArray::number(n % 60) + ":00," +
                    QByteArray::number(n * 0.25) + (n % 7 ? "," : ",,") + (n % 11 ? "-NAN" : "(NO VALUE)") +
                    (n % 5 ? "\r\n" : "\n");
            if (n % 37 == 0) body += "(GSM Transfer OK / Signal:28)\r\n";
            if (n % 53 == 0) body += QByteArray(1500, 'x') + "\n";    // a line read as two
            if (n % 61 == 0) body += QByteArray::number(n) + ",t\n";  // no fields: missing values
            if (n % 67 == 0) body += "No:Time:plain text\n";
        }
        const QByteArray head = "Logger: #01A2B3 'Parts'\r\nAlarms,#1:0:10\r\nNo,Time,#1:oC,#2:mbar\r\n";
        QTest::newRow("one header") << head + body;
        QTest::newRow("no line end at the end") << head + body + "301,t,5";
        // The header in the middle brings another separator, a decimal comma and a third name,
        // while the body after it goes on with commas. A later part can thus depend on lines of an
        // earlier one.
        QTest::newRow("a second header") << head + body + "No;Time;#1;#2;#3\n1;t;1,5;2;3\n" + body;
        // The line break inside the quotes does not end the header line, so a part must not begin
        // there.
        QTest::newRow("a quoted header over two lines") << head + body + "No,Time,\"#1:a\r\nb\",#2\r\n" + body;
        QTest::newRow("another logger") << head + body + "Logger: #0000FF 'B'\n" + body;
        QTest::newRow("alarm line later") << head + body + "Alarms;#2:1:2\n" + body;
        QTest::newRow("a column more later") << head + body + "7,t,1,2,3\n" + body;
        QTest::newRow("too many columns later")
            << head + body + "7,t" + QByteArray(",1").repeated(60) + "\n" + body;
        // The whole first body comes before any header, so its columns exist before they are
        // named.
        QTest::newRow("header only late") << body + head + body;
    }

    void reading_in_parts_is_the_reading_on_one_thread()
    {
        QFETCH(QByteArray, input);
        const QString in = pxtest::write(QStringLiteral("parts.csv"), input);
        const QByteArray path = QFile::encodeName(in), one_work = QFile::encodeName(work_),
                         parts_work = QFile::encodeName(work_ + QStringLiteral(".parts"));
        // Parses the same input once with the given split and returns the dump; the bytes of the
        // work file go out through file. The boxes are cleared first so that the dump holds only
        // this run's messages.
        auto run = [&](const px::Split &split, const QByteArray &work, QByteArray *file) {
            pxtest::clear();
            px::Data d;
            const int r = px::parse(path.constData(), work.constData(), d, split);
            const QByteArray out = dump(r, d, messages());
            // The file is read only after wait_file() has reported it complete; before that, it
            // could still be short.
            if (!d.work->wait_file()) return QByteArray("work file not completed");
            QFile f(QString::fromLocal8Bit(work));
            *file = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
            return out;
        };
        QByteArray one_file, parts_file;
        // The reference: each split below has to give the same dump and, byte for byte, the same
        // work file.
        const QByteArray one = run(px::Split{1, 0, 0}, one_work, &one_file);
        for (const px::Split &split :
             {px::Split{2, 1, 1}, px::Split{3, 100, 1}, px::Split{7, 1000, 1}, px::Split{5, 5000, 1}}) {
            QCOMPARE(run(split, parts_work, &parts_file), one);
            QCOMPARE(parts_file, one_file);
        }
    }

    void gaps_nan_and_limits_become_points()
    {
        px::Data d;
        QCOMPARE(parse("No,Time,#1:oC,#2\n1,t1,21.5,\n2,t2,,-NAN\n3,t3,3e7,+nan\n(event)\n4,t4\n", d), 0);
        QCOMPARE(d.rows, (std::vector<uint32_t>{2, 3, 4, 6}));
        const auto &a = d.columns[0].values, &b = d.columns[1].values;
        // A column holds one entry per data line, marks included, so the same index serves values
        // and rows.
        QCOMPARE(a.size(), d.rows.size());
        QCOMPARE(b.size(), d.rows.size());
        QCOMPARE(a[0], 21.5f);
        QVERIFY(px::is_gap(a[1]));  // empty field: a gap at its line
        QCOMPARE(a[2], 20000000.0f);
        QVERIFY(px::is_missing(a[3]));  // no field at all: the line steps over it
        // A trailing empty field is a gap, as a table program means it; NAN draws at 0 without
        // entering the statistics.
        QVERIFY(px::is_gap(b[0]));
        QVERIFY(px::is_nan_point(b[1]));
        QVERIFY(px::at_zero(b[1], true) && px::at_zero(b[1], false));
        QCOMPARE(d.columns[1].count, 0);
        // The two NAN fields still take part in the drawn range, at 0, although the count is 0.
        QCOMPARE(d.columns[1].drawn_max, 0.0f);
        QCOMPARE(d.columns[0].drawn_max, 20000000.0f);
        QCOMPARE(QString::fromStdString(d.label(2)), QStringLiteral("t1"));
        QVERIFY(d.label(1).empty());
        QVERIFY(d.label(5).empty());
        // Near an event line (or the header) the time of the data line before, else after.
        QCOMPARE(QString::fromStdString(d.label_near(5)), QStringLiteral("t3"));
        QCOMPARE(QString::fromStdString(d.label_near(1)), QStringLiteral("t1"));
    }

    void columns_created_late_are_missing_before()
    {
        px::Data d;
        QCOMPARE(parse("No,Time,#1\n1,t,1\n2,t,2,5\n", d), 0);
        QCOMPARE(d.series_count, 2);
        // Column 1 first appears on the second data line. Its earlier entry is filled with the
        // missing mark, which keeps the index in step with rows.
        QVERIFY(px::is_missing(d.columns[1].values[0]));
        QCOMPARE(d.columns[1].values[1], 5.0f);
    }

    void fifo_and_folder_are_refused()
    {
        const QString fifo =
            QDir::tempPath() + QStringLiteral("/plotix_test_fifo_%1").arg(QCoreApplication::applicationPid());
        // mkfifo fails on a path that exists, so a leftover has to go first.
        QFile::remove(fifo);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        for (const QString &path : {fifo, QDir::tempPath()}) {
            pxtest::clear();
            px::Data d;
            // An ordinary blocking open of a FIFO for reading waits for a writer, and none comes
            // here, so the parser has to refuse it without waiting.
            QCOMPARE(px::parse(QFile::encodeName(path).constData(), nullptr, d), px::PX_ERR_OPEN);
            QCOMPARE(messages(), QStringLiteral("2:Can't open File '%1'").arg(path));
        }
        QFile::remove(fifo);
    }

    void event_kinds_have_their_colours()
    {
        px::Data d;
        // There is neither a header nor a data line, and the parse still succeeds with five event
        // lines.
        QCOMPARE(parse("(GSM Transfer OK x\n(GSM ERROR y\n(New File z\nAlarms;#1:0:1\nMemory Size\n", d), 0);
        QCOMPARE(int(d.events.size()), 5);
        const uint32_t want[] = {px::kEventGreen, px::kEventRed, px::kEventBlue, px::kEventPurple,
                                 px::kEventYellow};
        for (int i = 0; i < 5; ++i) {
            // Event lines count from 1 while the vector counts from 0.
            QCOMPARE(d.events[size_t(i)].line, i + 1);
            QCOMPARE(d.events[size_t(i)].colour, want[i]);
        }
        QCOMPARE(d.event_lines, 5);
    }

    void alarm_limits_and_alarm_count()
    {
        px::Data d;
        // Column 0 touches its low limit, column 1 stays inside, column 2 has limits but no values.
        QCOMPARE(parse("Alarms;#1:-5:40;#2:0,5:99,5;#3:0:0\nNo;Time;#1:oC;#2;#3\n"
                       "1;t;-5;1;\n2;t;7;2,5;\n",
                       d),
                 0);
        QVERIFY(d.columns[0].alarm);
        QCOMPARE(d.columns[0].alarm_low, -5.0);
        QCOMPARE(d.columns[0].alarm_high, 40.0);
        QCOMPARE(d.columns[1].alarm_low, 0.5);
        QCOMPARE(d.columns[1].alarm_high, 99.5);
        // Reaching a limit is enough: the lowest value, -5, equals the low limit. alarm_count
        // counts the columns in alarm, here one of three.
        QVERIFY(d.columns[0].in_alarm());
        QVERIFY(!d.columns[1].in_alarm());
        QVERIFY(!d.columns[2].in_alarm());
        QCOMPARE(d.alarm_count, 1);
        QCOMPARE(d.separator, ';');
        QCOMPARE(d.decimal, ',');
    }

    void work_text_is_normalised()
    {
        px::Data d;
        QCOMPARE(parse("Logger: #0A 'x'\r\nNo;Time;#1:oC\r\n7;12.05.2013 14:30:00;  21,5\r\n(New File)\r\n", d),
                 0);
        QCOMPARE(d.work_lines(), 4);
        QCOMPARE(QString::fromStdString((d.work_line(0))), QStringLiteral("Logger: #0A 'x'"));
        QCOMPARE(QString::fromStdString((d.work_line(1))), QStringLiteral("No,          Time,          #1:oC"));
        // The separator becomes a comma with blanks, the decimal comma a point, and the blanks
        // that led the field are dropped.
        QCOMPARE(QString::fromStdString((d.work_line(2))),
                 QStringLiteral("7,          12.05.2013 14:30:00,          21.5"));
        QFile f(work_);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Lines in the file end in CR LF, while work_line() returns them without it.
        QCOMPARE(f.readAll(), QByteArray("Logger: #0A 'x'\r\nNo,          Time,          #1:oC\r\n"
                                         "7,          12.05.2013 14:30:00,          21.5\r\n(New File)\r\n"));
        QCOMPARE(QString::fromStdString(d.title), QStringLiteral("Logger: #0A 'x'"));
    }

    void numbers_read_as_strtod_reads_them()
    {
        // 1e400 has to come back as infinity and -1e-400 as zero, as from strtod; the limit of 2e7
        // is not applied by read_number.
        const char *fixed[] = {
            "21.5", "0.1", "1013.25", "-0.000001", "123456789012345", "1234567890123456.5", "3e7", "1E-3", "7.",
            ".5",   "+4",  "  12",    "1e400",     "-1e-400",         "0.30000000000000004"};
        std::setlocale(LC_NUMERIC, "C");  // strtod is the reference in the C locale
        // The fixed seed gives the same texts on every run, so a failure can be repeated.
        QRandomGenerator rng(7);
        std::vector<std::string> texts(std::begin(fixed), std::end(fixed));
        for (int i = 0; i < 20000; ++i) {
            // One to 17 digits, so some texts hold more than a double can keep exactly and must be
            // rounded correctly. With 3 digits, point 0 gives a text like .123 and point 3 gives
            // none, as the loop ends before it.
            const int digits = 1 + int(rng.bounded(17u)), point = int(rng.bounded(uint32_t(digits + 1)));
            std::string t;
            for (int k = 0; k < digits; ++k) {
                if (k == point) t += '.';
                t += char('0' + rng.bounded(10u));
            }
            texts.push_back(t);
        }
        for (const std::string &t : texts) {
            // Starts as true so that read_number has to clear it for a number.
            bool no_value = true;
            const double got = px::read_number(t, &no_value);
            QVERIFY2(!no_value, t.c_str());
            // Compares with == because QCOMPARE allows doubles a small tolerance.
            QVERIFY2(got == std::strtod(t.c_str(), nullptr), t.c_str());
        }
        bool no_value = false;
        QCOMPARE(px::read_number("(NO VALUE)", &no_value), 0.0);
        QVERIFY(no_value);
        QCOMPARE(px::read_number("nan", &no_value), 0.0);
        QVERIFY(no_value);
    }

    void missing_file_and_workfile()
    {
        px::Data d;
        QCOMPARE(px::parse("/nonexistent/in.csv", QFile::encodeName(work_).constData(), d), -1);
        QCOMPARE(messages(), QStringLiteral("2:Can't open File '/nonexistent/in.csv'"));
        pxtest::clear();
        const QString in = pxtest::write(QStringLiteral("in.csv"), "No,Time,#1\n1,t,2\n");
        // The same d goes through every call here; the last parse must still end with one value
        // and two lines.
        QCOMPARE(px::parse(QFile::encodeName(in).constData(), "/nonexistent/dir/pxwork.tmp", d), -2);
        QCOMPARE(messages(), QStringLiteral("2:Can't open temporary Workfile"));

        // A work file that can't be written is reported; the data are there all the same.
        pxtest::clear();
        // /dev/full can be opened, but every write to it fails for lack of space, which separates
        // this case from the one before.
        QCOMPARE(px::parse(QFile::encodeName(in).constData(), "/dev/full", d), 0);
        QCOMPARE(messages(), QStringLiteral("2:Write Error on temporary Workfile"));
        QCOMPARE(d.columns[0].count, 1);
        QCOMPARE(d.work_lines(), 2);
        QCOMPARE(QString::fromStdString(d.work_line(1)),
                 QStringLiteral("1,          t,          2"));  // held in memory
    }

    void progress_follows_the_bytes_read()
    {
        // The loop stops at the first size of at least 3 MiB + 1000 bytes. A line has 27 bytes, so
        // the text stays far below 4 MiB and exactly three reports are due.
        QByteArray text = "No,Time,#1\n";
        while (text.size() < (3 << 20) + 1000) text += "1,12.05.2013 14:30:00,21.5\n";
        const QString in = pxtest::write(QStringLiteral("big.csv"), text);
        std::vector<uint64_t> done;
        px::Data d;
        const px::Progress progress = [&](uint64_t bytes, uint64_t total) {
            // A failed comparison leaves only the lambda; the parse goes on, but the test counts
            // as failed.
            QCOMPARE(total, uint64_t(text.size()));
            done.push_back(bytes);
        };
        QCOMPARE(px::parse(QFile::encodeName(in).constData(), nullptr, d, progress), 0);
        QCOMPARE(int(done.size()), 3);  // one report per MiB
        // Report i comes at or after i + 1 MiB, not exactly on it: the first needs at least
        // 1048576 bytes.
        for (size_t i = 0; i < done.size(); ++i)
            QVERIFY(done[i] >= (i + 1) << 20 && done[i] <= uint64_t(text.size()));
    }
};

QTEST_GUILESS_MAIN(TestParser)
#include "test_parser.moc"
