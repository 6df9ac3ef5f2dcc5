// The measurement store in a SQLite file: importing raw files (values, error codes, channel
// numbers, events, times under the PC's zone), idempotent imports whatever the uploads and their
// order, the series read back, retention, the schema version, and files that cannot be imported.
#include "raw_builder.h"
#include "record_time.h"
#include "upload_chain.h"

#include <host/import.h>
#include <host/store.h>

#include <merix/vp.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using rawtest::Channel;
using rawtest::Image;
using rawtest::Records;

// T0 is the logger's own clock reading, kept in the logger's seconds, while kTs0 is the Unix
// instant of that reading under the test zone. 14:30 in summer time is 12:30 UTC, which is
// 1368361800.
const uint32_t T0 = sek(12, 5, 2013, 14, 30, 0);
// 12.05.2013 14:30:00 in central European summer time.
constexpr int64_t kTs0 = 1368361800;

// Every test works on a store file of its own. The tests write through the store's interface and
// check through rows(), which reads the SQLite file over a second connection and so sees only what
// was really committed.
class StoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A zone without tzdata: CET with its summer time rule.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        // Changing TZ alone need not reach the C library's conversions, as localtime_r may keep
        // the former zone until tzset() runs. The zone has to be in place before the store turns
        // clock readings into instants.
        tzset();
        // The process id keeps test programs running side by side out of each other's folder, and
        // the remove_all below clears what a crashed run with the same id left behind.
        dir_ = fs::path(testing::TempDir()) / ("store_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        reopen();
    }
    void TearDown() override
    {
        // The store lets go of the database before its folder is deleted.
        store_.reset();
        fs::remove_all(dir_);
    }
    // Closes the store and opens it again on the same file, so a test can check what survives
    // without anything held in memory. A failed ASSERT leaves only this helper, so the calling
    // test runs on with a null store_.
    void reopen()
    {
        // The old store must go first: the assignment below would open the new one while the old
        // one still held the file.
        store_.reset();
        std::string error;
        store_ = host::open_store("sqlite:" + db(), "", error);
        ASSERT_TRUE(store_) << error;
    }
    std::string db() const { return (dir_ / "tavo.sqlite").string(); }

    // Writes a raw file into the test's folder and returns its path. A failed write is reported
    // but does not stop the test; the import that follows then fails as well.
    std::string write(const std::string &name, const Image &image, const Records &r)
    {
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(rawtest::write_file(path, rawtest::raw_file(image, r)));
        return path;
    }

    // Imports into the open store and checks the status, with the importer's message shown if it
    // differs. The result is returned in either case, so the counts mean something only when the
    // status was as wanted.
    host::ImportResult import(const std::string &path, host::ImportStatus want = host::ImportStatus::Ok)
    {
        host::ImportResult out;
        std::string error;
        EXPECT_EQ(host::import_raw(*store_, path, out, error), want) << error;
        return out;
    }

    // The rows of a query as "a|b|c" lines, NULL as "-".
    std::string rows(const std::string &sql)
    {
        // A query that matches nothing and one that fails both give an empty string, so the tests
        // that expect no rows ask for count(*) and compare it with 0.
        sqlite3 *d = nullptr;
        // The store still holds its own connection here. In WAL mode a reader does not wait for
        // the writer, so this read-only connection can look at the file in the middle of a test.
        sqlite3_open_v2(db().c_str(), &d, SQLITE_OPEN_READONLY, nullptr);
        std::string out;
        sqlite3_exec(
            d, sql.c_str(),
            [](void *p, int n, char **v, char **) {
                auto &s = *static_cast<std::string *>(p);
                // SQLite hands over each column as text, so a REAL of 9 arrives as "9.0" and the
                // expected strings have to be written that way. The bar goes before every column
                // but the first.
                for (int i = 0; i < n; ++i) s += std::string(i ? "|" : "") + (v[i] ? v[i] : "-");
                s += "\n";
                // Any other value than 0 would make sqlite3_exec stop after this row.
                return 0;
            },
            &out, nullptr);
        sqlite3_close(d);
        return out;
    }

    // The builder counts channels from 0 and the store from 1: a value written with f32(1, ...) is
    // read back as channel 2, whose unit is mbar.
    static Image two_channels()
    {
        Image im;
        im.channels = {Channel{}, Channel{"mbar"}};
        return im;
    }

    // Summer time, and zones far east and west of where the logger's clock reads.
    static constexpr const char *kZones[] = {"CET-1CEST,M3.5.0,M10.5.0/3", "<+14>-14", "<-12>12"};
    // POSIX zone strings count westward, so "<+14>-14" is 14 hours ahead of UTC and "<-12>12" is
    // 12 hours behind. The zone stays set until the next call or the next SetUp().
    static void use_zone(const char *zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }

    fs::path dir_;
    std::unique_ptr<host::Store> store_;
};

// Each new value for channel 0 starts the next line, 600 seconds after the one before, so the
// records below make two lines of three values. Builder channel 240 is stored as 241, the battery
// voltage, and its 3612 becomes 3.612 V.
TEST_F(StoreTest, ValuesErrorCodesAndHousekeepingAsTheExportNamesThem)
{
    Records r;
    r.time(T0).f32(0, 21.5f).err32(1, 0).v16(240, 3612).f32(0, 21.4f).f32(1, 1013.25f).v16(240, 3611);
    // The image sets only its channels, so the serial and the name expected below are the
    // builder's defaults.
    const auto res = import(write("a.z2d", two_channels(), r));
    EXPECT_EQ(res.serial, 0x01A2B3u);
    EXPECT_EQ(res.name, "Tank 1");
    EXPECT_EQ(res.lines, 2);
    EXPECT_EQ(res.added, 6);
    // Instants are shown relative to kTs0, so the two lines read as 0 and 600. An error code
    // leaves the value NULL and puts its text into the error column.
    EXPECT_EQ(rows("SELECT channel, ts - " + std::to_string(kTs0) +
                   ", time, value, error FROM measurement ORDER BY ts, channel"),
              "1|0|2013-05-12 14:30:00|21.5|-\n"
              "2|0|2013-05-12 14:30:00|-|(NO VALUE)\n"
              "241|0|2013-05-12 14:30:00|3.612|-\n"
              "1|600|2013-05-12 14:40:00|21.4|-\n"
              "2|600|2013-05-12 14:40:00|1013.25|-\n"
              "241|600|2013-05-12 14:40:00|3.611|-\n");
    EXPECT_EQ(rows("SELECT channel, name, unit FROM channel ORDER BY channel"),
              "1|1|oC\n2|2|mbar\n241|HK-Bat|V\n");
    EXPECT_EQ(rows("SELECT serial, name FROM logger"), std::to_string(0x01A2B3) + "|Tank 1\n");
    EXPECT_EQ(rows("SELECT lines, first_ts - " + std::to_string(kTs0) + ", last_ts - first_ts FROM upload"),
              "2|0|600\n");
    // An ASSERT, since the lines below index into the vector. It holds one entry per channel with
    // that channel's last line: channel 2 shows 1013.25 from 14:40, not the error code from 14:30.
    ASSERT_EQ(res.latest.size(), 3u);
    EXPECT_EQ(res.latest[1].channel, 2);
    EXPECT_EQ(res.latest[1].value, 1013.25);
    EXPECT_EQ(res.latest[2].time, "2013-05-12 14:40:00");
}

// The full upload repeats the first file's two lines and adds one at 14:50 and one at 15:30, so it
// brings 2 new values, not 4.
TEST_F(StoreTest, ImportsAreIdempotentAndAFullUploadContinuesTheSeries)
{
    Records first, full;
    first.time(T0).f32(0, 1).f32(0, 2);
    full.time(T0).f32(0, 1).f32(0, 2).f32(0, 3).esc(0x05, T0 + 1800).time(T0 + 3600).f32(0, 4);
    const std::string a = write("a.z2d", two_channels(), first);
    EXPECT_EQ(import(a).added, 2);
    EXPECT_EQ(import(a).added, 0);
    // With the store reopened, recognising the known lines must rest on what the file holds.
    reopen();
    const std::string b = write("b.z2d", two_channels(), full);
    EXPECT_EQ(import(b).added, 2);
    EXPECT_EQ(import(b).added, 0);
    EXPECT_EQ(rows("SELECT count(*), count(DISTINCT ts) FROM measurement"), "4|4\n");
    // Four imports of two files leave two rows: importing a file again does not record it a second
    // time.
    EXPECT_EQ(rows("SELECT count(*) FROM upload"), "2\n");
    EXPECT_EQ(rows("SELECT kind, time FROM event"), "new file|2013-05-12 15:00:00\n");
}

// An incremental file can begin in the middle of a series. The values 7 and 8 come before any time
// record, so no instant can be given to them; they are counted as untimed, and 9 is stored at T0.
TEST_F(StoreTest, LinesBeforeTheFirstTimeRecordOfAnIncrementalFileAreSkipped)
{
    Records r;
    r.f32(0, 7).f32(0, 8).time(T0).f32(0, 9);
    Image im = two_channels();
    im.rtc_incpos = 4096;
    const auto res = import(write("inc.z2d", im, r));
    EXPECT_EQ(res.untimed, 2);
    EXPECT_EQ(res.lines, 1);
    EXPECT_EQ(rows("SELECT time, value FROM measurement"), "2013-05-12 14:30:00|9.0\n");
}

// The parameter change and the reset carry times of their own. The two damaged bytes have none,
// and their event takes the time of the last line before them, 14:40, not that of the time record
// after them.
TEST_F(StoreTest, EventsWithTheirOwnTimes)
{
    Records r;
    r.time(T0)
        .f32(0, 1)
        .esc(0x04, T0 + 60)
        .esc(0x06, T0 + 120)
        .time(T0 + 600)
        .f32(0, 2)
        .raw({0xFF, 0x00})
        .time(T0 + 1200)
        .f32(0, 3);
    const auto res = import(write("ev.z2d", two_channels(), r));
    // Damaged bytes raise this flag but do not fail the import: the lines on both sides of them
    // are stored, three values in all.
    EXPECT_TRUE(res.data_errors);
    EXPECT_EQ(rows("SELECT kind, time, text FROM event ORDER BY ts, kind"),
              "parameter change|2013-05-12 14:31:00|Parameter changed ('1A2B3_20130512143100')\n"
              "firmware reset|2013-05-12 14:32:00|Firmware Reset (12.05.2013 14:32:00 (SUN))\n"
              "memory error|2013-05-12 14:40:00|*** MEMORY ERROR: 2 BYTES ***\n");
    EXPECT_EQ(rows("SELECT count(*) FROM measurement"), "3\n");
}

// Channel 0 asks for all channels, and both ends of the range are included: from kTs0 to kTs0 +
// 600 gives the lines at 0 and at 600. A channel the logger does not have is no failure, just a
// series without rows.
TEST_F(StoreTest, SeriesReadBackByTimeAndChannel)
{
    Records r;
    r.time(T0).f32(0, 1).f32(1, 10).f32(0, 2).f32(1, 20).f32(0, 3).err32(1, 7);
    import(write("s.z2d", two_channels(), r));
    struct Case {
        int channel;
        int64_t from, to;
        std::string want;
    } cases[] = {
        {0, 0, INT64_MAX, "1@0=1 2@0=10 1@600=2 2@600=20 1@1200=3 2@1200=(SHORT CIRCUIT) "},
        {2, kTs0 + 600, INT64_MAX, "2@600=20 2@1200=(SHORT CIRCUIT) "},
        {1, kTs0, kTs0 + 600, "1@0=1 1@600=2 "},
        {3, 0, INT64_MAX, ""},
    };
    for (const Case &c : cases) {
        std::string got;
        ASSERT_TRUE(store_->read_series(0x01A2B3, c.channel, c.from, c.to, [&](const host::SeriesRow &s) {
            char v[32];
            // The 0 only gives snprintf something to print; the text in v is used only if the row
            // has a value, otherwise the error text is shown.
            std::snprintf(v, sizeof v, "%g", s.value.value_or(0));
            got += std::to_string(s.channel) + "@" + std::to_string(s.ts - kTs0) + "=" + (s.value ? v : s.error) +
                   " ";
        }));
        EXPECT_EQ(got, c.want) << c.channel;
    }
}

// The schema number sits in SQLite's user_version. A store with a higher number than the program
// knows must be refused when it is opened, with a message that names the number found.
TEST_F(StoreTest, SchemaVersionAndANewerStoreIsRefused)
{
    EXPECT_EQ(rows("PRAGMA user_version"), "4\n");
    EXPECT_EQ(rows("PRAGMA journal_mode"), "wal\n");
    // The store has to be closed before another connection changes the version under it. It stays
    // closed from here on, which TearDown() copes with.
    store_.reset();
    sqlite3 *d = nullptr;
    sqlite3_open(db().c_str(), &d);
    sqlite3_exec(d, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
    sqlite3_close(d);
    std::string error;
    // The path is given without the "sqlite:" prefix that reopen() uses; both forms lead to this
    // file.
    EXPECT_FALSE(host::open_store(db(), "", error));
    EXPECT_NE(error.find("newer tavocli (schema 99"), std::string::npos) << error;
}

// The three files fail at different depths: one is well formed but has no records, one is too
// short for its headers, and one does not exist. None of them may leave an upload row.
TEST_F(StoreTest, FilesThatCannotBeImportedLeaveTheStoreUntouched)
{
    const std::string empty = write("empty.z2d", two_channels(), Records{});
    const std::string shortf = (dir_ / "short.z2d").string();
    rawtest::write_file(shortf, {1, 2, 3});
    struct Case {
        std::string path;
        host::ImportStatus want;
        const char *says;
    } cases[] = {
        {empty, host::ImportStatus::NoData, "holds no measurements"},
        {shortf, host::ImportStatus::BadFile, "shorter than its headers"},
        {(dir_ / "none.z2d").string(), host::ImportStatus::BadFile, "cannot open"},
    };
    for (const Case &c : cases) {
        host::ImportResult out;
        std::string error;
        // Calls the importer directly, as import() would keep the error text to itself and this
        // test has to compare it.
        EXPECT_EQ(host::import_raw(*store_, c.path, out, error), c.want);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    EXPECT_EQ(rows("SELECT count(*) FROM upload"), "0\n");
}

// The uploads of tests/common/upload_chain.h in every order the cases give.
TEST_F(StoreTest, EveryValueOnceWhateverTheUploadsAndTheirOrder)
{
    // All cases share one store, so each gets a serial number of its own and the counts of one
    // cannot mix with those of another.
    uint32_t sno = 0x010100;
    for (const uploadchain::ImportCase &c : uploadchain::kImportCases) {
        ++sno;
        const uploadchain::Uploads u = uploadchain::uploads_of(dir_ / std::to_string(sno), sno);
        for (size_t i = 0; i < c.files.size(); ++i) {
            // The case lists members of Uploads; the pointer to member picks that upload's path.
            // The file at position i must add exactly the number at position i of added.
            const auto res = import(u.*c.files[i]);
            EXPECT_EQ(res.untimed, 0) << c.what;
            EXPECT_EQ(res.added, c.added[i]) << c.what << ", file " << i + 1;
        }
        // The end state is the same for every order: 480 values, with the eras adding up to 120.
        // That sum would differ if a repeated stretch of readings were put into the wrong era.
        EXPECT_EQ(rows("SELECT count(*), sum(era) FROM measurement WHERE serial = " + std::to_string(sno)),
                  "480|120\n")
            << c.what;
    }
}

// Retention, under zones far apart: exactly the values and events before the instant go (more
// than one batch of them), the uploads stay, and neither the same file nor a longer one brings
// the values back.
TEST_F(StoreTest, DropBeforeRemovesTheOldValuesForGood)
{
    uint32_t sno = 0x010200;
    for (const char *zone : kZones) {
        use_zone(zone);
        store_.reset();  // what was dropped holds for the whole store: a new one for each zone
        // The write-ahead log and its index belong to the database beside them, so they go
        // together with it. Removing a file that does not exist is no error for fs::remove.
        for (const char *ext : {"", "-wal", "-shm"}) fs::remove(db() + ext);
        reopen();
        Image im = two_channels();
        im.sno = ++sno;
        // Builds a memory with the given number of lines, 600 seconds apart, and one event near
        // each end. Two calls give files with the same beginning, as when the logger is read twice
        // and has measured on in between.
        const auto memory = [&](int lines) {
            Records r;
            r.time(T0).esc(0x05, T0 + 60);
            for (int i = 0; i < lines; ++i) r.f32(0, static_cast<float>(i));
            r.esc(0x05, T0 + 14000 * 600);
            return write(std::to_string(sno) + "_" + std::to_string(lines) + ".z2d", im, r);
        };
        const std::string file = memory(15000);
        EXPECT_EQ(import(file).added, 15000) << zone;
        const std::string serial = " WHERE serial = " + std::to_string(sno);
        // Skipping 12000 rows gives the instant of the 12001st value. The cut takes only what is
        // older, so that value is the first one kept and 3000 remain. stoll stops at the newline
        // rows() adds.
        const int64_t before =
            std::stoll(rows("SELECT ts FROM measurement" + serial + " ORDER BY clock LIMIT 1 OFFSET 12000"));
        // Starts at a value the call cannot leave in place if the check below is to pass.
        long dropped = -1;
        ASSERT_TRUE(store_->drop_before(before, dropped)) << store_->error();
        // Counts values only: the older event goes as well but is not part of the 12000.
        EXPECT_EQ(dropped, 12000) << zone;
        const std::string kept =
            "SELECT count(*), min(ts) = " + std::to_string(before) + " FROM measurement" + serial;
        EXPECT_EQ(rows(kept), "3000|1\n") << zone;
        EXPECT_EQ(rows("SELECT count(*) FROM event" + serial + " AND ts >= " + std::to_string(before)), "1\n");
        EXPECT_EQ(rows("SELECT count(*) FROM event" + serial), "1\n") << zone;
        // The dropped lines are missing from the table, yet they must not count as new. The store
        // has to remember the cut, not just look for rows that are already there.
        EXPECT_EQ(import(file).added, 0) << zone;
        // Of the 15100 lines, 12000 lie before the cut and 3000 are stored, which leaves 100.
        EXPECT_EQ(import(memory(15100)).added, 100) << zone;
        EXPECT_EQ(rows(kept), "3100|1\n") << zone;
        EXPECT_EQ(rows("SELECT count(*) FROM upload" + serial), "2\n") << zone;
    }
    // Not inside a file's transaction.
    ASSERT_TRUE(store_->begin_file(sno, "Tank 1"));
    // A file's import is open at this point, so dropping is refused whatever instant is given.
    long dropped = 0;
    EXPECT_FALSE(store_->drop_before(0, dropped));
    EXPECT_NE(store_->error().find("while a file is imported"), std::string::npos) << store_->error();
    // Ends the open import without storing it, before TearDown() closes the store.
    store_->abandon_file();
}

}  // namespace

// The logger's clock runs on through both changes of the PC's zone, where its local time skips
// or repeats an hour, and a clock set back repeats readings: every line stays a value of its own.
TEST_F(StoreTest, DaylightSavingAndAClockSetBackLoseNothing)
{
    struct Case {
        const char *what;
        uint32_t start;
        uint32_t set_back;  // after the first 90 lines; 0 = none
    };
    const Case cases[] = {
        {"spring: 02:xx does not exist in the PC's zone", sek(30, 3, 2025, 1, 30, 0), 0},
        {"autumn: 02:xx twice", sek(26, 10, 2025, 1, 30, 0), 0},
        {"autumn, the clock then set back an hour", sek(26, 10, 2025, 1, 30, 0), 3600},
        {"a clock set back by a minute", sek(12, 5, 2025, 1, 30, 0), 60},
    };
    int k = 0;
    for (const Case &c : cases) {
        Records r;
        r.time(c.start).period(60);
        for (int i = 0; i < 90; ++i) r.f32(0, static_cast<float>(i));
        int lines = 90;
        if (c.set_back) {
            // Without a change the next reading would be 03:00. Set back by an hour the clock
            // starts again at 02:00 and repeats 60 readings; set back by a minute it repeats only
            // 02:59.
            r.time(c.start + 90 * 60 - c.set_back);
            // The values start at 1000, so a repeated reading differs from the first one in its
            // value as well.
            for (int i = 0; i < 90; ++i) r.f32(0, static_cast<float>(1000 + i));
            lines += 90;
        }
        Image im = two_channels();
        im.sno = 0x010000 + static_cast<uint32_t>(++k);
        const auto res = import(write("dst" + std::to_string(k) + ".z2d", im, r));
        EXPECT_EQ(res.added, lines) << c.what;
        // The same records under another file name: lines are recognised by their content, not by
        // the file they came in, and this holds for repeated readings too.
        EXPECT_EQ(import(write("dst" + std::to_string(k) + "b.z2d", im, r)).added, 0) << c.what;
        long read = 0;
        // Reading back must give every line as well, so a repeated reading may not hide the one
        // stored first.
        ASSERT_TRUE(store_->read_series(im.sno, 1, 0, INT64_MAX, [&](const host::SeriesRow &) { ++read; }));
        EXPECT_EQ(read, lines) << c.what;
    }
    // The series in the order the logger measured: the repeated readings after the first ones.
    EXPECT_EQ(rows("SELECT era, min(time), max(time), count(*) FROM measurement WHERE serial = " +
                   std::to_string(0x010003) + " GROUP BY era"),
              "0|2025-10-26 01:30:00|2025-10-26 02:59:00|90\n"
              "1|2025-10-26 02:00:00|2025-10-26 03:29:00|90\n");
}

// The series and buckets look for an instant's rows near its clock reading on the key: under
// zones far east and west, across a clock set back (two eras) and an error code, they find
// exactly what a scan of every row's instant finds, at the range's edges and beyond the data.
TEST_F(StoreTest, RangesReadOnTheKeyFindWhatAScanOfTheInstantsFinds)
{
    // One serial for each zone, all in the same store; the queries below always name the serial.
    uint32_t sno = 0x010300;
    for (const char *zone : kZones) {
        use_zone(zone);
        const uint32_t start = sek(26, 10, 2025, 1, 30, 0);
        Records r;
        r.time(start).period(60);
        for (int i = 0; i < 90; ++i) r.f32(0, static_cast<float>(i)).f32(1, static_cast<float>(i % 7));
        r.time(start + 60 * 60);  // set back half an hour: the second era
        // In the second era channel 2 has nothing but error codes, which gives the buckets below
        // stretches with rows but no values.
        for (int i = 0; i < 90; ++i) r.f32(0, static_cast<float>(500 + i)).err32(1, 7);
        Image im = two_channels();
        im.sno = ++sno;
        import(write(std::to_string(sno) + ".z2d", im, r));
        const std::string first = rows("SELECT min(ts) FROM measurement WHERE serial = " + std::to_string(sno));
        const int64_t t0 = std::stoll(first);
        const std::string s = std::to_string(sno);

        // The ranges cover everything, a single instant, a gap between two lines, the stretch
        // around the clock change, a start before the data, an open end, and two ranges that lie
        // wholly after or before the data.
        const std::pair<int64_t, int64_t> ranges[] = {
            {INT64_MIN, INT64_MAX},
            {t0, t0},
            {t0 + 1, t0 + 59},
            {t0 + 3600, t0 + 5400},
            {t0 - 86400, t0 + 1800},
            {t0 + 5340, INT64_MAX},
            {t0 + 10 * 86400, INT64_MAX},
            {INT64_MIN, t0 - 1},
        };
        for (const auto &[from, to] : ranges) {
            const std::string f = std::to_string(from), t = std::to_string(to);
            for (int channel : {0, 1, 2}) {
                std::string got;
                ASSERT_TRUE(store_->read_series(sno, channel, from, to, [&](const host::SeriesRow &row) {
                    char v[32];
                    std::snprintf(v, sizeof v, "%g", row.value.value_or(0));
                    got += std::to_string(row.channel) + "|" + std::to_string(row.ts) + "|" + row.time + "|" +
                           (row.value ? v : "-") + "|" + (row.error.empty() ? "-" : row.error) + "\n";
                }));
                // The expected side filters on ts alone and so looks at each row's instant. Its
                // order is era, then clock, then channel: after a clock set back, later readings
                // follow the earlier ones even where their clock reads less.
                EXPECT_EQ(
                    got,
                    rows(
                        "SELECT channel, ts, time, CASE WHEN value IS NULL THEN '-' ELSE printf('%g', value) END, error"
                        " FROM measurement"
                        " WHERE serial = " +
                        s + " AND (" + std::to_string(channel) + " = 0 OR channel = " + std::to_string(channel) +
                        ") AND ts BETWEEN " + f + " AND " + t + " ORDER BY era, clock, channel"))
                    << zone << " series " << channel << " " << f << ".." << t;
            }
            for (int channel : {1, 2})
                for (int64_t width : {1, 600, 86400}) {
                    std::string got;
                    ASSERT_TRUE(
                        store_->read_buckets(sno, channel, from, to, width, [&](const host::SeriesBucket &b) {
                            // A bucket of error codes alone has no min, max or mean to
                            // dereference, so the dashes stay. The query's CASE gives the same
                            // text for it.
                            char v[120] = "-|-|-";
                            if (b.values) std::snprintf(v, sizeof v, "%g|%g|%.6f", *b.min, *b.max, *b.mean);
                            got += std::to_string(b.first) + "|" + std::to_string(b.last) + "|" + v + "|" +
                                   std::to_string(b.values) + "|" + std::to_string(b.rows) + "\n";
                        }));
                    const std::string w = std::to_string(width);
                    // Buckets are counted from the start of the range, not from round hours or
                    // days. Their first and last are the instants of rows really found, and
                    // count(*) includes error codes where count(value) leaves them out.
                    EXPECT_EQ(got, rows("SELECT min(ts), max(ts), CASE WHEN count(value) THEN printf('%g|%g|%.6f',"
                                        " min(value), max(value), avg(value)) ELSE '-|-|-' END, count(value),"
                                        " count(*) FROM measurement WHERE serial = " +
                                        s + " AND channel = " + std::to_string(channel) + " AND ts BETWEEN " + f +
                                        " AND " + t + " GROUP BY (ts - " + f + ") / " + w + " ORDER BY 1"))
                        << zone << " buckets " << channel << " " << f << ".." << t << " / " << width;
                }
        }
    }
}

// The first schema keys a value by its instant and has neither clock nor era. Opening the store
// has to work out both for the rows it finds, without changing their instant, text or value.
TEST_F(StoreTest, AStoreOfTheFirstSchemaIsMigratedWithItsValues)
{
    store_.reset();
    fs::remove(db());
    sqlite3 *d = nullptr;
    sqlite3_open(db().c_str(), &d);
    // Serial 107187 is 0x1A2B3, and the row is the reading at T0. The version is set last, once
    // the tables stand; it is what tells open_store which schema it has before it.
    sqlite3_exec(d,
                 "CREATE TABLE logger(serial INTEGER PRIMARY KEY, name TEXT, last_seen TEXT);"
                 "CREATE TABLE channel(serial INTEGER, channel INTEGER, name TEXT, unit TEXT,"
                 " PRIMARY KEY(serial, channel));"
                 "CREATE TABLE measurement(serial INTEGER, channel INTEGER, ts INTEGER, time TEXT, value REAL,"
                 " error TEXT, PRIMARY KEY(serial, channel, ts)) WITHOUT ROWID;"
                 "CREATE TABLE event(serial INTEGER, ts INTEGER, time TEXT, kind TEXT, text TEXT);"
                 "CREATE UNIQUE INDEX event_once ON event(serial, ts, kind, text);"
                 "CREATE TABLE upload(serial INTEGER, file TEXT, stored TEXT, first_ts INTEGER, last_ts INTEGER,"
                 " lines INTEGER);"
                 "CREATE UNIQUE INDEX upload_once ON upload(serial, file);"
                 "INSERT INTO measurement VALUES(107187, 1, 1368361800, '2013-05-12 14:30:00', 21.5, NULL);"
                 "PRAGMA user_version=1;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(d);
    reopen();
    EXPECT_EQ(rows("PRAGMA user_version"), "4\n");
    // The clock column must hold the logger's own seconds, T0, and the only reading gets era 0.
    EXPECT_EQ(rows("SELECT clock, era, ts, time, value FROM measurement"),
              std::to_string(T0) + "|0|1368361800|2013-05-12 14:30:00|21.5\n");
    // A file with the same line adds nothing to the migrated series.
    Records r;
    // The same reading as the row inserted by hand. It is recognised only if the migration gave
    // that row the clock and era an import would give it.
    r.time(T0).f32(0, 21.5f);
    Image im = two_channels();
    im.sno = 107187;
    EXPECT_EQ(import(write("same.z2d", im, r)).added, 0);
}
