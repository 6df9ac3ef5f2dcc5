// The measurement store on a real PostgreSQL server started by the test: the same rows as the
// SQLite file, idempotent imports across COPY batches and whatever the uploads and their order,
// retention by months, the migration to them, two collectors migrating at once, the schema table,
// and a password that never shows in messages.
#include "pg_cluster.h"
#include "record_time.h"
#include "raw_builder.h"
#include "upload_chain.h"

#include <host/import.h>
#include <host/store.h>

#include <merix/vp.h>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace {

using rawtest::Channel;
using rawtest::Image;
using rawtest::Records;

class PgStoreTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("TZ", "UTC0", 1);
        tzset();
        pg_ = new PgCluster;
        started_ = pg_->start();
    }
    static void TearDownTestSuite()
    {
        delete pg_;
        pg_ = nullptr;
    }
    void SetUp() override
    {
        if (!started_) GTEST_SKIP() << pg_->error();
        // Every case in a database of its own.
        db_ = std::string("t_") + testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char &c : db_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_EQ(sql("postgres", "CREATE DATABASE " + db_), "");
    }

    std::unique_ptr<host::Store> open()
    {
        std::string error;
        auto s = host::open_store(pg_->url(db_), "", error);
        EXPECT_TRUE(s) << error;
        return s;
    }

    // Runs sql; the rows as "a|b" lines, or the error text.
    static std::string sql(const std::string &db, const std::string &text)
    {
        PGconn *c = PQconnectdb(pg_->url(db).c_str());
        PGresult *r = PQexec(c, text.c_str());
        std::string out;
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {
            for (int i = 0; i < PQntuples(r); ++i) {
                for (int j = 0; j < PQnfields(r); ++j)
                    out += std::string(j ? "|" : "") + (PQgetisnull(r, i, j) ? "-" : PQgetvalue(r, i, j));
                out += "\n";
            }
        } else if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            out = PQerrorMessage(c);
        }
        PQclear(r);
        PQfinish(c);
        return out;
    }

    std::string write(const std::string &name, const Records &r)
    {
        Image im;
        im.channels = {Channel{}, Channel{"mbar"}};
        const std::string path = testing::TempDir() + "pg_" + std::to_string(getpid()) + "_" + name;
        EXPECT_TRUE(rawtest::write_file(path, rawtest::raw_file(im, r)));
        files_.push_back(path);
        return path;
    }

    // A folder of this case's own, removed at its end.
    std::filesystem::path folder()
    {
        const auto dir =
            std::filesystem::path(testing::TempDir()) / ("pg_" + std::to_string(getpid()) + "_" + db_);
        std::filesystem::create_directories(dir);
        files_.push_back(dir.string());
        return dir;
    }

    static long import(host::Store &store, const std::string &path)
    {
        host::ImportResult r;
        std::string error;
        EXPECT_EQ(host::import_raw(store, path, r, error), host::ImportStatus::Ok) << error;
        EXPECT_EQ(r.untimed, 0) << path;
        return r.added;
    }

    void TearDown() override
    {
        for (const std::string &f : files_) std::filesystem::remove_all(f);
    }

    static PgCluster *pg_;
    static bool started_;
    std::string db_;
    std::vector<std::string> files_;
};

PgCluster *PgStoreTest::pg_ = nullptr;
bool PgStoreTest::started_ = false;

TEST_F(PgStoreTest, ImportsTheSameRowsAndAddsNoDuplicates)
{
    auto store = open();
    ASSERT_TRUE(store);
    const uint32_t t0 = sek(12, 5, 2013, 14, 30, 0);
    Records small, big;
    small.time(t0).f32(0, 21.5f).err32(1, 0).v16(240, 3612);
    // More samples than one COPY batch carries, overlapping the first file.
    big.time(t0);
    for (int i = 0; i < 26000; ++i) big.f32(0, static_cast<float>(i)).f32(1, 0.5f);
    big.esc(0x05, t0 + 60);
    host::ImportResult r;
    std::string error;
    ASSERT_EQ(host::import_raw(*store, write("small.z2d", small), r, error), host::ImportStatus::Ok) << error;
    EXPECT_EQ(r.added, 3);
    ASSERT_EQ(host::import_raw(*store, write("big.z2d", big), r, error), host::ImportStatus::Ok) << error;
    EXPECT_EQ(r.added, 51998);  // the first line's two values were stored already
    ASSERT_EQ(host::import_raw(*store, files_.back(), r, error), host::ImportStatus::Ok) << error;
    EXPECT_EQ(r.added, 0);

    EXPECT_EQ(
        sql(db_, "SELECT channel, ts, time, value, error FROM measurement WHERE ts = 1368369000 ORDER BY channel"),
        "1|1368369000|2013-05-12 14:30:00|21.5|-\n"
        "2|1368369000|2013-05-12 14:30:00|-|(NO VALUE)\n"
        "241|1368369000|2013-05-12 14:30:00|3.612|-\n");
    EXPECT_EQ(sql(db_, "SELECT count(*) FROM measurement"), "52001\n");
    EXPECT_EQ(sql(db_, "SELECT count(*), min(kind) FROM event"), "1|new file\n");
    EXPECT_EQ(sql(db_, "SELECT count(*), sum(lines) FROM upload"), "2|26001\n");
    EXPECT_EQ(sql(db_, "SELECT max(version) FROM tavo_schema"), "4\n");

    long rows = 0;
    ASSERT_TRUE(store->read_series(0x01A2B3, 2, 1368369000, 1368369000 + 600 * 10, [&](const host::SeriesRow &s) {
        ++rows;
        EXPECT_EQ(s.unit, "mbar");
    }));
    EXPECT_EQ(rows, 11);
}

// The uploads of tests/common/upload_chain.h in every order the cases give.
TEST_F(PgStoreTest, EveryValueOnceWhateverTheUploadsAndTheirOrder)
{
    auto store = open();
    ASSERT_TRUE(store);
    const auto dir = folder();
    uint32_t sno = 0x010100;
    for (const uploadchain::ImportCase &c : uploadchain::kImportCases) {
        ++sno;
        const uploadchain::Uploads u = uploadchain::uploads_of(dir / std::to_string(sno), sno);
        for (size_t i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(import(*store, u.*c.files[i]), c.added[i]) << c.what << ", file " << i + 1;
        EXPECT_EQ(sql(db_, "SELECT count(*), count(DISTINCT (channel, era, clock)), sum(era) FROM measurement"
                           " WHERE serial = " +
                               std::to_string(sno)),
                  "480|480|120\n")
            << c.what;
    }
}

// Retention drops whole months, deletes in the month at the border, and what it dropped stays
// dropped: the same file imported again neither adds the values nor makes their month again.
TEST_F(PgStoreTest, DropBeforeDropsWholeMonthsAndTheOldValuesForGood)
{
    auto store = open();
    ASSERT_TRUE(store);
    const uint32_t t0 = sek(1, 1, 2024, 0, 0, 0);
    Records r;
    r.time(t0).period(3600).esc(0x05, t0 + 5 * 3600);
    for (int i = 0; i < 91 * 24; ++i) r.f32(0, static_cast<float>(i));  // January to March, hourly
    r.esc(0x05, sek(10, 3, 2024, 0, 0, 0));
    const std::string file = write("months.z2d", r);
    EXPECT_EQ(import(*store, file), 91 * 24);
    const std::string months = "SELECT c.relname FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid"
                               " WHERE i.inhparent = 'measurement'::regclass ORDER BY 1";
    EXPECT_EQ(sql(db_, months),
              "measurement_202401\nmeasurement_202402\nmeasurement_202403\nmeasurement_default\n");

    const int64_t before = 1707955200;  // 15.02.2024 00:00:00 UTC
    long dropped = -1;
    ASSERT_TRUE(store->drop_before(before, dropped)) << store->error();
    EXPECT_EQ(dropped, (31 + 14) * 24);
    EXPECT_EQ(sql(db_, months), "measurement_202402\nmeasurement_202403\nmeasurement_default\n");
    const std::string kept = "SELECT count(*), min(ts) FROM measurement";
    EXPECT_EQ(sql(db_, kept), std::to_string((29 - 14 + 31) * 24) + "|" + std::to_string(before) + "\n");
    EXPECT_EQ(sql(db_, "SELECT count(*), min(time) FROM event"), "1|2024-03-10 00:00:00\n");
    EXPECT_EQ(sql(db_, "SELECT count(*) FROM upload"), "1\n");

    EXPECT_EQ(import(*store, file), 0);
    EXPECT_EQ(sql(db_, kept), std::to_string((29 - 14 + 31) * 24) + "|" + std::to_string(before) + "\n");
    EXPECT_EQ(sql(db_, months), "measurement_202402\nmeasurement_202403\nmeasurement_default\n");
}

// A store of schema 2 gets its rows into months, keyed with ts; a reading stored under another
// zone (its ts an hour off) is still found, so the same file adds only its new line.
TEST_F(PgStoreTest, AStoreOfSchemaTwoMovesIntoMonths)
{
    const uint32_t t0 = sek(30, 4, 2013, 23, 40, 0);
    const int64_t ts0 = 1367365200;  // t0 in UTC
    const auto row = [&](int i, const char *time, int64_t shift) {
        return "(107187, 1, " + std::to_string(ts0 + 600 * i + shift) + ", '" + time + "', " + std::to_string(i) +
               ", NULL, " + std::to_string(t0 + 600 * i) + ", 0)";
    };
    ASSERT_EQ(
        sql(db_, "CREATE TABLE tavo_schema(version INTEGER NOT NULL);"
                 "INSERT INTO tavo_schema VALUES (1), (2);"
                 "CREATE TABLE logger(serial INTEGER PRIMARY KEY, name TEXT, last_seen TEXT, last_read TEXT,"
                 " last_error TEXT, collector TEXT, last_value_ts BIGINT, last_value_time TEXT);"
                 "CREATE TABLE channel(serial INTEGER, channel INTEGER, name TEXT, unit TEXT,"
                 " PRIMARY KEY(serial, channel));"
                 "CREATE TABLE measurement(serial INTEGER, channel INTEGER, ts BIGINT NOT NULL, time TEXT,"
                 " value DOUBLE PRECISION, error TEXT, clock BIGINT NOT NULL, era INTEGER NOT NULL DEFAULT 0,"
                 " PRIMARY KEY(serial, channel, era, clock));"
                 "CREATE TABLE event(serial INTEGER, ts BIGINT, time TEXT, kind TEXT, text TEXT);"
                 "CREATE UNIQUE INDEX event_once ON event(serial, ts, kind, text);"
                 "CREATE TABLE upload(serial INTEGER, file TEXT, stored TEXT, first_ts BIGINT, last_ts BIGINT,"
                 " lines INTEGER, collector TEXT);"
                 "CREATE UNIQUE INDEX upload_once ON upload(serial, file);"
                 "CREATE TABLE collector(name TEXT PRIMARY KEY, started TEXT, ended TEXT, every DOUBLE"
                 " PRECISION, rounds INTEGER, errors INTEGER, backlog INTEGER);"
                 "INSERT INTO measurement VALUES " +
                     row(0, "2013-04-30 23:40:00", 0) + ", " + row(1, "2013-04-30 23:50:00", 0) + ", " +
                     row(2, "2013-05-01 00:00:00", 3600)),
        "");
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(sql(db_, "SELECT max(version) FROM tavo_schema"), "4\n");
    EXPECT_EQ(sql(db_, "SELECT tableoid::regclass, count(*) FROM measurement GROUP BY 1 ORDER BY 1"),
              "measurement_201304|2\nmeasurement_201305|1\n");
    EXPECT_EQ(sql(db_, "SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE contype = 'p'"
                       " AND conrelid = 'measurement'::regclass"),
              "PRIMARY KEY (serial, channel, era, clock, ts)\n");
    EXPECT_EQ(sql(db_, "SELECT to_regclass('measurement_v2')"), "-\n");

    Records r;
    r.time(t0).f32(0, 0).f32(0, 1).f32(0, 2).f32(0, 3);
    EXPECT_EQ(import(*store, write("v2.z2d", r)), 1);
    EXPECT_EQ(sql(db_, "SELECT count(*), count(DISTINCT clock), sum(value) FROM measurement"), "4|4|6\n");
}

TEST_F(PgStoreTest, AServerThatRestartedIsReachedAgain)
{
    auto store = open();
    ASSERT_TRUE(store);
    const uint32_t t0 = sek(1, 6, 2024, 0, 0, 0);
    Records a, b;
    a.time(t0).f32(0, 1);
    b.time(t0 + 600).f32(0, 2);
    host::ImportResult r;
    std::string error;
    ASSERT_EQ(host::import_raw(*store, write("a.z2d", a), r, error), host::ImportStatus::Ok) << error;
    ASSERT_TRUE(pg_->restart());
    EXPECT_TRUE(store->saw_logger(0x01A2B3, "Tank 1", host::store_now())) << store->error();
    ASSERT_EQ(host::import_raw(*store, write("b.z2d", b), r, error), host::ImportStatus::Ok) << error;
    EXPECT_EQ(sql(db_, "SELECT count(*) FROM measurement"), "2\n");
}

TEST_F(PgStoreTest, CollectorsStartingTogetherMigrateOnce)
{
    std::vector<std::thread> starts;
    std::atomic<int> opened{0};
    for (int i = 0; i < 4; ++i)
        starts.emplace_back([&] {
            std::string error;
            if (host::open_store(pg_->url(db_), "", error)) ++opened;
        });
    for (std::thread &t : starts) t.join();
    EXPECT_EQ(opened, 4);
    EXPECT_EQ(sql(db_, "SELECT count(*) FROM tavo_schema"), "4\n");
}

TEST_F(PgStoreTest, ANewerSchemaIsRefusedAndThePasswordNeverShows)
{
    ASSERT_TRUE(open());
    sql(db_, "INSERT INTO tavo_schema VALUES (7)");
    std::string error;
    EXPECT_FALSE(host::open_store(pg_->url(db_), "", error));
    EXPECT_NE(error.find("newer tavocli (schema 7"), std::string::npos) << error;

    const std::string url = "postgresql://tavo:s3cret@127.0.0.1:1/" + db_;
    EXPECT_FALSE(host::open_store(url, "", error));
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    EXPECT_NE(error.find("tavo:***@127.0.0.1:1"), std::string::npos) << error;
}

}  // namespace
