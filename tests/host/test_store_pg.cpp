// The measurement store on a real PostgreSQL server started by the test: the same rows as the
// SQLite file, idempotent imports across COPY batches, two collectors migrating at once, the schema
// table, and a password that never shows in messages.
#include "pg_cluster.h"
#include "record_time.h"
#include "raw_builder.h"

#include <host/import.h>
#include <host/store.h>

#include <merix/vp.h>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <filesystem>
#include <thread>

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

    void TearDown() override
    {
        for (const std::string &f : files_) std::filesystem::remove(f);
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
    EXPECT_EQ(sql(db_, "SELECT max(version) FROM tavo_schema"), "2\n");

    long rows = 0;
    ASSERT_TRUE(store->read_series(0x01A2B3, 2, 1368369000, 1368369000 + 600 * 10, [&](const host::SeriesRow &s) {
        ++rows;
        EXPECT_EQ(s.unit, "mbar");
    }));
    EXPECT_EQ(rows, 11);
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
    EXPECT_EQ(sql(db_, "SELECT count(*) FROM tavo_schema"), "2\n");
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
