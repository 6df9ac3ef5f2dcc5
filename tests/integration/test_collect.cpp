// tavocli collect against the simulator's demo world, as a service runs it: rounds into the
// SQLite store with the raw files and CSV exports the desk program keeps, a logger that fails
// beside ones that answer, a second round with nothing new, the series read back, the same round
// into a real PostgreSQL server with a real MQTT broker, and SIGTERM ending --every cleanly.
#include "loopback_port.h"
#include "pg_cluster.h"
#include "program_run.h"
#include "sim_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Runs a copy of tavocli as a child process and judges it by its exit code, its two output streams
// and the files or database rows it leaves behind. One-shot commands go through the fixture's
// run(), whose stdout json_lines() turns into one JSON value per line. Cases with a collector that
// keeps running hold a Process themselves, poll its output, send SIGTERM and wait for the exit
// before they read the store. Within a case the simulated world, the program folder and the store
// carry over from one command to the next, so the order of the commands is part of the test. The
// measuring cases compare the store with a second, independent upload made in another folder.
extern char **environ;

namespace {

using progrun::slurp;

// Cuts the text at each newline and parses the pieces; empty pieces are dropped, so "{}\n\n{}\n"
// gives two values and an empty text gives none. A last piece without a newline is parsed as well.
// Text that is not JSON makes json::parse throw, which fails the running case.
std::vector<json> json_lines(const std::string &text)
{
    std::vector<json> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t nl = text.find('\n', at);
        const std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!line.empty()) out.push_back(json::parse(line));
        // Without a further newline the position jumps to the end of the text, which ends the
        // loop; otherwise it moves one past the newline, so that the next search does not find the
        // same one again.
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

// A program started with stdout and stderr in files of the test's folder.
struct Process : progrun::Process {
    // The name decides the output files: "broker" writes broker.out and broker.err. Programs alive
    // at the same time in one folder need different names, or they would share these files; the
    // default "run" is what run() uses.
    Process(const fs::path &dir, std::vector<std::string> argv, const std::string &name = "run")
        : progrun::Process(std::move(argv), dir / (name + ".out"), dir / (name + ".err"))
    {
    }
};

// What a finished program left. The cases expect code 0 for success, 1 when a logger did not
// answer and 2 for wrong usage or unusable input.
struct Result {
    int code;
    std::string out, err;
};

// The command runner is a parameter so that the same reading code serves the tavocli in the case's
// own folder and the separate one in expect_as_a_full_upload().
std::vector<std::string> stored(const std::function<Result(std::vector<std::string>)> &run,
                                const std::string &serial, const std::string &db);

// Fixture with a new demo world and a new program folder for each case. The world is held by
// pointer because some cases put an edited one in its place halfway.
class Collect : public testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(TAVOSIM_BIN) || !fs::exists(TAVOCLI_BIN))
            GTEST_SKIP() << "tavosim or tavocli is not built";
        // A fresh world per case: an upload moves the loggers' uploaded-data mark.
        sim = std::make_unique<SimRunner>("demo.json");
        ASSERT_TRUE(sim->start()) << sim->error();
        // A program folder of its own for each case: settings, DATA and EXPORT next to tavocli.
        home = fs::temp_directory_path() / ("collect_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run can leave a folder with the same process number and case name. It has to go
        // first: old settings or data would change the results, and copy_file fails when its
        // target exists.
        fs::remove_all(home);
        fs::create_directories(home);
        fs::copy_file(TAVOCLI_BIN, home / "tavocli");
    }
    void TearDown() override { fs::remove_all(home); }

    void expect_as_a_full_upload(const std::string &serial, const std::string &db);

    // Starts the copied tavocli with its path put in front as argv[0] and blocks until it exits,
    // so both output texts are complete when they are read. It never returns for a command that
    // does not end by itself; such collectors are started as a Process directly.
    Result run(std::vector<std::string> args)
    {
        args.insert(args.begin(), (home / "tavocli").string());
        Process p(home, args);
        const int code = p.wait();
        return {code, p.out(), p.err()};
    }

    std::unique_ptr<SimRunner> sim;
    fs::path home;
};

// Three steps on one store: a first round with an absent logger in the middle of the list, a
// second round that finds little or nothing new, and an import of the raw files already stored.
// The summary lines are expected in the order of --serials, so index 1 is the absent logger and 0
// and 2 must be unharmed by it.
TEST_F(Collect, ARoundStoresUploadsExportsAndImportsAndAFailingLoggerStopsNoOther)
{
    const std::string db = (home / "c.sqlite").string();
    Result r = run({"collect", "--once", "--serials", "01A2B3,0ABCDE,01B004", "--wait", "3", "--json", "--db", db,
                    "--export"});
    EXPECT_EQ(r.code, 1) << r.err;  // one logger did not answer
    std::vector<json> lines = json_lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[1]["serial"], "0ABCDE");
    EXPECT_EQ(lines[1]["result"], "no reply");
    for (int i : {0, 2}) {
        const json &l = lines[i];
        EXPECT_EQ(l["result"], "ok") << l;
        EXPECT_GT(l["lines"].get<long>(), 0) << l;
        EXPECT_GT(l["added"].get<long>(), l["lines"].get<long>()) << l;  // several channels per line
        EXPECT_GT(l["bytes"].get<long>(), 0) << l;
        const fs::path raw = l["file"].get<std::string>();
        EXPECT_TRUE(fs::exists(raw)) << raw;
        // Raw files lie in DATA/SERIAL/raw, so three steps up from the file lead to DATA: from the
        // file to raw, to the serial's folder, to DATA.
        EXPECT_EQ(raw.parent_path().parent_path().parent_path(), home / "DATA");
        EXPECT_TRUE(fs::exists(home / "EXPORT" / raw.filename().replace_extension(".csv")));
    }
    EXPECT_EQ(lines[0]["name"], "Tank 1");
    // Kept for the later comparisons: the second upload must be smaller than this one, and the
    // line counts of both rounds together must equal what the store returns.
    const long first_lines = lines[0]["lines"];
    const long first_bytes = lines[0]["bytes"];

    // Without --once and without --every, collect also ends after one round; run() would otherwise
    // not come back.
    r = run({"collect", "--serials", "01A2B3", "--wait", "3", "--json", "--db", db});
    EXPECT_EQ(r.code, 0) << r.err;
    lines = json_lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    // Only what the logger recorded since (the world's clock runs on): nothing, or a line or two.
    EXPECT_TRUE(lines[0]["result"] == "no new data" || lines[0]["result"] == "ok") << lines[0];
    EXPECT_LT(lines[0]["bytes"].get<long>(), first_bytes);
    const long all_lines = first_lines + lines[0]["lines"].get<long>();

    r = run({"db", "01A2B3", "1", "--json", "--db", db});
    EXPECT_EQ(r.code, 0) << r.err;
    lines = json_lines(r.out);
    // One recorded line gives one value of channel 1, so the number of rows of this single channel
    // equals the lines of both rounds. A duplicate or a lost line would show here.
    EXPECT_EQ(static_cast<long>(lines.size()), all_lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0]["channel"], 1);
    EXPECT_LT(lines.front()["ts"].get<long>(), lines.back()["ts"].get<long>());

    // The desk program's raw files import again without a duplicate.
    r = run({"import", (home / "DATA" / "1A2B3" / "raw").string(), "--db", db});
    EXPECT_EQ(r.code, 2);  // a folder is no raw file
    std::vector<std::string> args = {"import", "--json", "--db", db};
    // The data folder drops the leading zero of the serial: 01A2B3 becomes 1A2B3. The files are
    // passed one by one because import refuses the folder itself.
    for (const auto &e : fs::directory_iterator(home / "DATA" / "1A2B3" / "raw"))
        args.push_back(e.path().string());
    r = run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    for (const json &l : json_lines(r.out)) EXPECT_EQ(l["added"], 0) << l;
}

TEST_F(Collect, TheTextSummaryHasOneLinePerLoggerAndBadOptionsAreUsageErrors)
{
    const Result r = run({"collect", "--serials", "01A2B3", "--wait", "3", "--db", (home / "c.sqlite").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    // rfind with position 0 can match at the very start and nowhere else, so this tests that the
    // output begins with the text.
    EXPECT_EQ(r.out.rfind("#01A2B3 'Tank 1': ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(" new lines, "), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "a progress bar into a file";

    struct Case {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"collect", "--once", "--every", "60"}, "--once and --every exclude each other"},
        {{"collect", "--every", "0"}, "--every takes 1.."},
        {{"collect", "--serials", "01A2B3,XYZ"}, "not a logger serial in --serials: 'XYZ'"},
        {{"collect", "--mqtt", "localhost"}, "--mqtt takes mqtt://HOST[:PORT]"},
        {{"collect", "--csv"}, "--csv is not an option of collect"},
        {{"db", "01A2B3", "--from", "yesterday"}, "--from takes Unix seconds or YYYY-MM-DD"},
        {{"db", "01A2B3", "300"}, "CHANNEL is a number 1..255"},
        {{"import"}, "missing FILE.z2d"},
    };
    // Both the code and the words are checked, so a case cannot pass by failing for another
    // reason. For example, channel 300 lies beyond 255 and must be refused with the range in the
    // message.
    for (const Case &c : cases) {
        const Result u = run(c.args);
        EXPECT_EQ(u.code, 2) << c.says;
        EXPECT_NE(u.err.find(c.says), std::string::npos) << u.err;
    }
}

TEST_F(Collect, AClockBeyondTheSyncLimitIsSet)
{
    // Tank 1's clock runs five minutes ahead.
    std::string world = slurp(fs::path(TAVO_SOURCE_DIR) / "tavosim" / "scenarios" / "demo.json");
    const std::string tank = "\"serial\": \"01A2B3\",";
    // The world is edited as text: the clock entry goes in right behind the serial, inside the
    // same JSON object. If demo.json ever wrote the serial differently, find would return npos and
    // replace would throw.
    world.replace(world.find(tank), tank.size(), tank + " \"clock\": { \"offset_s\": 300 },");
    sim = SimRunner::from_json(world);
    ASSERT_TRUE(sim->start()) << sim->error();
    struct Case {
        const char *limit;
        bool synced;
    } cases[] = {{"600", false}, {"60", true}, {"60", false}};
    // The order matters because the three rounds share one logger clock. An offset of 300 s is
    // within the limit 600, so nothing is set; it exceeds 60, so the clock is set; the third round
    // then sees a corrected clock and has nothing to set.
    for (const Case &c : cases) {
        const Result r = run({"collect", "--serials", "01A2B3", "--wait", "3", "--json", "--sync-limit", c.limit});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(json_lines(r.out).at(0)["synced"], c.synced) << c.limit << r.out;
    }
    const Result id = run({"identify", "01A2B3", "--json"});
    // Asks the logger itself, so that the case does not rest on the collector's own word that it
    // set the clock.
    EXPECT_LT(std::abs(json_lines(id.out).at(0)["deviation"].get<long>()), 60) << id.out;
}

TEST_F(Collect, ListIdentifyAndMeasureAsJsonLines)
{
    Result r = run({"list", "--wait", "3", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<json> heard = json_lines(r.out);
    EXPECT_GE(heard.size(), 8u);
    for (const json &l : heard) {
        EXPECT_EQ(l["serial"].get<std::string>().size(), 6u) << l;
        EXPECT_TRUE(l["rssi"].is_number()) << l;
        EXPECT_TRUE(l.contains("connection") && l.contains("alarm") && l.contains("name")) << l;
    }
    r = run({"identify", "01B004", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const json id = json_lines(r.out).at(0);
    EXPECT_EQ(id["name"], "Cold Room");
    EXPECT_EQ(id["channels"], 3);
    // Only the length is checked: a time written as YYYY-MM-DD HH:MM:SS has 10 + 1 + 8 = 19
    // characters.
    EXPECT_EQ(id["clock"].get<std::string>().size(), 19u);
    EXPECT_GT(id["memory_used"].get<long>(), 0);
    r = run({"measure", "01B004", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<json> values = json_lines(r.out);
    // The logger has three channels, yet at least four values must come: the last one carries a
    // number above 240 and so is none of the three.
    ASSERT_GE(values.size(), 4u) << r.out;
    EXPECT_EQ(values[0]["channel"], 1);
    EXPECT_EQ(values[0]["unit"], "oC");
    EXPECT_TRUE(values[0]["value"].is_number());
    EXPECT_EQ(values.back()["channel"].get<int>() > 240, true);
}

TEST_F(Collect, EveryEndsCleanlyOnSigterm)
{
    Process p(home, {(home / "tavocli").string(), "collect", "--every", "3600", "--serials", "01A2B3", "--wait",
                     "3", "--json", "--db", (home / "c.sqlite").string()});
    // Waits up to 600 times 100 ms, one minute, for the first finished summary line. The signal
    // then meets a collector with an hour to go until its next round, so a prompt exit shows that
    // SIGTERM ends the waiting too.
    for (int i = 0; i < 600 && p.out().find('\n') == std::string::npos; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_NE(p.out().find('\n'), std::string::npos) << p.err();
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 0) << p.err();
    // Exactly one line: the signal must not set off another round on the way out.
    EXPECT_EQ(json_lines(p.out()).size(), 1u);
}

using loopback::free_port;

TEST_F(Collect, IntoPostgresqlWithLiveValuesOverMqtt)
{
    if (::access("/usr/sbin/mosquitto", X_OK) != 0 || ::access("/usr/bin/mosquitto_sub", X_OK) != 0)
        GTEST_SKIP() << "mosquitto not installed; ./tavo deps installs it";
    PgCluster pg;
    if (!pg.start()) GTEST_SKIP() << pg.error();
    const int port = free_port();
    std::ofstream(home / "mosquitto.conf")
        << "listener " << port << " 127.0.0.1\nallow_anonymous true\nlog_dest none\n";
    Process broker(home, {"/usr/sbin/mosquitto", "-c", (home / "mosquitto.conf").string()}, "broker");
    // The broker needs a moment to open its port; up to 10 s are allowed. A collector started
    // earlier could find nobody listening.
    for (int i = 0; i < 1000 && !loopback::accepts(port); ++i) std::this_thread::sleep_for(10ms);
    const std::string mqtt = "mqtt://127.0.0.1:" + std::to_string(port);

    Result r = run({"collect", "--serials", "01B004", "--wait", "3", "--json", "--db", pg.url(), "--mqtt", mqtt,
                    "--name", "site-a"});
    ASSERT_EQ(r.code, 0) << r.err;
    const json sum = json_lines(r.out).at(0);
    EXPECT_EQ(sum["result"], "ok");

    // The store tells which collector read the logger, and when.
    r = run({"status", "--json", "--db", pg.url()});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::vector<json> status = json_lines(r.out);
    // One line for the collector comes first, then one for the single logger it read; the checks
    // below rely on this order.
    ASSERT_EQ(status.size(), 2u) << r.out;
    EXPECT_EQ(status[0]["collector"], "site-a");
    EXPECT_EQ(status[0]["rounds"], 1);
    EXPECT_EQ(status[1]["serial"], "01B004");
    EXPECT_EQ(status[1]["collector"], "site-a");
    EXPECT_EQ(status[1]["last_read"].get<std::string>().size(), 19u);
    EXPECT_FALSE(status[1]["stale"].get<bool>());

    r = run({"db", "01B004", "--csv", "--db", pg.url()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("serial,channel,ts,time,value,unit,error\n01B004,", 0), 0u) << r.out.substr(0, 200);
    // The store was empty before, so its rows must equal the number the round reported as added.
    // The header line is taken off: 7 newlines mean 6 rows.
    EXPECT_EQ(static_cast<long>(std::count(r.out.begin(), r.out.end(), '\n')) - 1, sum["added"].get<long>());

    // Retained: a subscriber that comes afterwards gets the last value and the discovery config.
    const auto sub = [&](const std::string &topic) {
        Process p(home,
                  {"/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-t", topic, "-C", "1",
                   "-W", "5"},
                  "sub");
        p.wait();
        return p.out();
    };
    const json value = json::parse(sub("tavo/01B004/1"));
    EXPECT_TRUE(value["value"].is_number()) << value;
    EXPECT_EQ(value["time"].get<std::string>().size(), 19u);
    const json config = json::parse(sub("homeassistant/sensor/tavo_01B004_1/config"));
    EXPECT_EQ(config["state_topic"], "tavo/01B004/1");
    EXPECT_EQ(config["device"]["name"], "Cold Room");
    // The collector has ended: nobody hears the beacons, and its last will is out.
    EXPECT_EQ(sub("tavo/01B004/availability"), "offline\n");
    EXPECT_EQ(sub("tavo/collector/site-a/availability"), "offline\n");
}

// PHP's built-in web server with the tests' upload script, on port (0: a free one).
class PhpServer {
public:
    // Puts the script in place before the server starts, then waits up to 10 s for the port to
    // open. Nothing is reported if it stays closed, so the caller checks reachable() before going
    // on.
    PhpServer(const fs::path &root, int port) : root_(root), port_(port)
    {
        fs::create_directories(root);
        fs::copy_file(fs::path(TAVO_TESTDATA_DIR) / "web" / "upload.php", root / "upload.php",
                      fs::copy_options::overwrite_existing);
        const std::string addr = "127.0.0.1:" + std::to_string(port);
        p_ = std::make_unique<Process>(
            root, std::vector<std::string>{"/usr/bin/php", "-n", "-S", addr, "-t", root.string()}, "php");
        for (int i = 0; i < 1000 && !reachable(); ++i) std::this_thread::sleep_for(10ms);
    }
    // Tries a plain TCP connection to the loopback address and closes it at once; no HTTP request
    // is sent, so the upload script does not run.
    bool reachable() const
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }

private:
    fs::path root_;
    int port_;
    std::unique_ptr<Process> p_;
};

TEST_F(Collect, NewRawFilesGoToTheInternetServerAndStayPendingWhileItIsUnreachable)
{
    if (::access("/usr/bin/php", X_OK) != 0) GTEST_SKIP() << "php-cli not installed; ./tavo deps installs it";
    // The port is chosen now, but the server on it starts only after the first round. Until then
    // the connection is refused, which is the outage this case needs.
    const int port = free_port();
    // The modem logger's server settings point at the test's server; the settings switch the
    // desk program's optional internet upload on.
    std::string world = slurp(fs::path(TAVO_SOURCE_DIR) / "tavosim" / "scenarios" / "demo.json");
    for (auto [from, to] : {std::pair<std::string, std::string>{"data.example.net", "127.0.0.1"},
                            {"/tavo/upload.php", "/upload.php"},
                            {"\"webport\": 80", "\"webport\": " + std::to_string(port)}})
        world.replace(world.find(from), from.size(), to);
    // The settings file has no keys: a value is known by its line, so lines must not be added or
    // reordered here. The third and fourth are the data and export folders.
    std::ofstream(home / "tavoshell.ini") << "100\n-1\n"
                                          << (home / "DATA").string() << "\n"
                                          << (home / "EXPORT").string() << "\n0\n1\n0\n0\n1\n0\nEnglish\n1\n1\n";
    const std::vector<std::string> args = {"collect", "--serials", "02C0DE", "--wait", "3", "--json"};

    sim = SimRunner::from_json(world);
    ASSERT_TRUE(sim->start()) << sim->error();
    Result r = run(args);
    // A server that cannot be reached does not fail the round: the exit code stays 0, the summary
    // says "pending" and the file waits in DATA/in_ok.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(json_lines(r.out).at(0)["sent"], "pending") << r.out;
    ASSERT_EQ(std::distance(fs::directory_iterator(home / "DATA" / "in_ok"), {}), 1);

    PhpServer server(home / "www", port);
    ASSERT_TRUE(server.reachable());
    r = run(args);  // nothing (or little) new: the file left over goes out at the end of the round
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(home / "DATA" / "in_ok"), {}), 0) << r.err;

    sim = SimRunner::from_json(world);  // a fresh world: its memory is new again
    ASSERT_TRUE(sim->start()) << sim->error();
    r = run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    const json sum = json_lines(r.out).at(0);
    EXPECT_EQ(sum["sent"], "sent") << r.out;
    EXPECT_EQ(std::distance(fs::directory_iterator(home / "DATA" / "in_ok"), {}), 0);
    // Compares the bytes the server received with the raw file named in the summary, so a cut or
    // altered transfer shows even though the round reported "sent".
    EXPECT_EQ(slurp(home / "www" / "received.bin"), slurp(sum["file"].get<std::string>()));
}

// A world that goes on measuring while the collector runs: a line every 2 s of PC time, and no
// time record after the first line, so that every incremental upload begins inside its series.
const char kMeasuringWorld[] = R"({
  "name": "measuring", "seed": 7,
  "dongles": [ { "address": "A0B1C2", "version": "1.30", "band": "868MHz" } ],
  "loggers": [
    { "serial": "03A001", "name": "Room A", "firmware": "4.6", "data_format": 2, "period": 10,
      "hello_interval_ms": 500, "clock": { "speed": 5 },
      "channels": [
        { "type": 1, "unit": "oC", "signal": { "kind": "sine", "base": 4, "amplitude": 2, "noise": 0.3 } },
        { "type": 1, "unit": "%", "signal": { "kind": "sine", "base": 50, "amplitude": 5 } } ],
      "memory": { "lines": 40, "timestamp_every": 1000000 } },
    { "serial": "03A002", "name": "Room B", "firmware": "4.5", "period": 10,
      "hello_interval_ms": 500, "clock": { "speed": 5 },
      "channels": [ { "type": 1, "unit": "oC", "signal": { "kind": "ramp", "base": 10, "slope": 1 } } ],
      "memory": { "lines": 40, "timestamp_every": 1000000 } }
  ]
})";

// What a store holds of a logger: "time channel value" lines in the order of the series.
std::vector<std::string> stored(const std::function<Result(std::vector<std::string>)> &run,
                                const std::string &serial, const std::string &db)
{
    // The time comes first in each line so that callers can take it from the first 19 characters.
    // An error text follows the value directly, and nothing follows when there is none. The exit
    // code is not checked: a failed read without output gives an empty list, which the callers'
    // comparisons must catch.
    const Result r = run({"db", serial, "--json", "--db", db});
    std::vector<std::string> out;
    for (const json &j : json_lines(r.out))
        out.push_back(j["time"].get<std::string>() + " " + std::to_string(j["channel"].get<int>()) + " " +
                      j["value"].dump() + j.value("error", ""));
    return out;
}

// The collector's store holds of serial exactly what a full upload made apart from it holds, up
// to the collector's last line (the logger measured on since).
void Collect::expect_as_a_full_upload(const std::string &serial, const std::string &db)
{
    const fs::path apart = home / "apart";
    fs::create_directories(apart);
    // The function runs once per serial within a case, and from the second call on the copy is
    // already there; copying again would throw.
    if (!fs::exists(apart / "tavocli")) fs::copy_file(TAVOCLI_BIN, apart / "tavocli");
    // Does what run() does, but in the folder "apart", with its own settings, data and output
    // files, so the reference shares nothing with the collector except the simulated logger.
    const auto run_apart = [&](std::vector<std::string> args) {
        args.insert(args.begin(), (apart / "tavocli").string());
        Process q(apart, args);
        const int code = q.wait();
        return Result{code, q.out(), q.err()};
    };
    const std::string b = (apart / (serial + ".sqlite")).string();
    // The collector's uploads have moved the logger's mark of what was uploaded, so a plain upload
    // would bring just the newest lines; --full fetches the memory from its start. The collector
    // must have ended before, or its store could grow past this reference.
    Result r = run_apart({"upload", serial, "--full"});
    // A failed ASSERT leaves this helper, not the calling case, which goes on with its next
    // statement.
    ASSERT_EQ(r.code, 0) << r.err;
    // substr(1) takes off the leading zero as the data folder does, 03A001 to 3A001, so this works
    // for serials with exactly one leading zero.
    for (const auto &f : fs::directory_iterator(apart / "DATA" / serial.substr(1) / "raw"))
        run_apart({"import", f.path().string(), "--db", b});
    const std::vector<std::string> got = stored([&](auto args) { return run(std::move(args)); }, serial, db);
    ASSERT_FALSE(got.empty());
    std::vector<std::string> want = stored(run_apart, serial, b);
    // Times of this form sort as text in the order of time. If the collector's last line is at
    // 12:00:10, reference lines from 12:00:12 on are dropped, while those of other channels at
    // 12:00:10 stay and must be in the store as well.
    const std::string last = got.back().substr(0, 19);
    while (!want.empty() && want.back().substr(0, 19) > last) want.pop_back();
    EXPECT_EQ(got, want) << serial;
}

// With a period of 10 s and a clock five times as fast, a line is due every 2 s, so rounds 4 s
// apart find new data in small pieces. The case checks that these pieces join without gap,
// duplicate or shifted time, and that a new store can be filled from the kept files.
TEST_F(Collect, EveryValueMeasuredDuringTheRoundsIsStoredOnceAtItsTime)
{
    const auto here = [this](std::vector<std::string> args) { return run(std::move(args)); };
    auto world = SimRunner::from_json(kMeasuringWorld);
    ASSERT_TRUE(world->start()) << world->error();
    const std::string a = (home / "a.sqlite").string();
    Process p(home, {(home / "tavocli").string(), "collect", "--every", "4", "--serials", "03A001,03A002",
                     "--wait", "3", "--json", "--db", a});
    // Two loggers give two lines a round, so eight lines are four rounds; the wait ends after 90 s
    // at the latest.
    for (int i = 0; i < 900 && json_lines(p.out()).size() < 8; ++i) std::this_thread::sleep_for(100ms);
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 0) << p.err();
    const std::vector<json> rounds = json_lines(p.out());
    ASSERT_GE(rounds.size(), 8u) << p.err();
    long incremental = 0;
    for (const json &l : rounds) {
        EXPECT_TRUE(l["result"] == "ok" || l["result"] == "no new data") << l;
        EXPECT_EQ(l["untimed"], 0) << l;
        EXPECT_EQ(l["dropped"], 0) << l;
        // Counts uploads that brought new data in under 400 bytes. At least four are required,
        // otherwise the case could pass without having tested uploads that begin inside a series.
        if (l["result"] == "ok" && l["bytes"].get<long>() < 400) ++incremental;
    }
    EXPECT_GE(incremental, 4) << p.out();

    for (const std::string serial : {"03A001", "03A002"}) expect_as_a_full_upload(serial, a);

    // A new store gets the history the data folder keeps, not only what is new on the loggers.
    const std::string c = (home / "c.sqlite").string();
    // The store is new but the folder is the same, so the raw files of the earlier rounds are
    // still under DATA; a backlog above 0 shows that they were taken in.
    Result r = run({"collect", "--once", "--serials", "03A001,03A002", "--wait", "3", "--json", "--db", c});
    EXPECT_EQ(r.code, 0) << r.err;
    for (const json &l : json_lines(r.out)) EXPECT_GT(l["backlog"].get<long>(), 0) << l;
    for (const std::string serial : {"03A001", "03A002"}) {
        const std::vector<std::string> before = stored(here, serial, a), now = stored(here, serial, c);
        // Guards the range below, which takes as many lines from the new store as the old one had.
        // The loggers measured on in between, so the new one may hold more, but its beginning must
        // be identical.
        ASSERT_GE(now.size(), before.size());
        EXPECT_EQ(std::vector<std::string>(now.begin(), now.begin() + static_cast<long>(before.size())), before);
    }
}

TEST_F(Collect, ARoundTheStoreRefusedIsStoredInTheNextOne)
{
    PgCluster pg;
    if (!pg.start()) GTEST_SKIP() << pg.error();
    auto world = SimRunner::from_json(kMeasuringWorld);
    ASSERT_TRUE(world->start()) << world->error();
    Process p(home, {(home / "tavocli").string(), "collect", "--every", "4", "--serials", "03A001", "--wait", "3",
                     "--json", "--db", pg.url()});
    // Waits up to 90 s for n summary lines and returns what there is by then. That may be fewer or
    // more than n, so the callers check the size or use an index that is surely filled.
    const auto lines = [&](size_t n) {
        for (int i = 0; i < 900 && json_lines(p.out()).size() < n; ++i) std::this_thread::sleep_for(100ms);
        return json_lines(p.out());
    };
    ASSERT_EQ(lines(1).size(), 1u) << p.err();
    ASSERT_TRUE(pg.pause());
    // This waits for the failed round to be reported before the server goes on. Resuming at once
    // could let the second round succeed, and there would be nothing to catch up on.
    std::vector<json> got = lines(2);
    ASSERT_TRUE(pg.resume());
    got = lines(3);
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(), 0) << p.err();
    ASSERT_GE(got.size(), 3u) << p.err();
    EXPECT_EQ(got[1]["result"], "error") << got[1];
    EXPECT_GT(got[1]["pending"].get<long>(), 0) << got[1];
    // Equal counts mean that nothing of the refused round was stored; the whole of it has to come
    // back in the next one.
    EXPECT_EQ(got[1]["dropped"], got[1]["pending"]) << got[1];
    EXPECT_EQ(got[2]["result"], "ok") << got[2];
    // The backlog of 1 is the one refused round, and "waiting" at 0 says that nothing is left over
    // after it.
    EXPECT_EQ(got[2]["backlog"], 1) << got[2];
    EXPECT_EQ(got[2]["waiting"], 0) << got[2];
    expect_as_a_full_upload("03A001", pg.url());
}

// A freezer that is too warm: its first channel watches the limits -25..-5 and reads about 0.
const char kWarmWorld[] = R"({
  "name": "warm", "seed": 9,
  "dongles": [ { "address": "A0B1C2", "version": "1.30", "band": "868MHz" } ],
  "loggers": [
    { "serial": "03B001", "name": "Freezer 2", "firmware": "4.6", "data_format": 2, "period": 60,
      "hello_interval_ms": 500,
      "channels": [ { "type": 152, "unit": "oC", "action": 5, "alarm_low": -25, "alarm_hi": -5,
                      "signal": { "kind": "sine", "base": 0, "amplitude": 0.5 } } ],
      "memory": { "lines": 20 } }
  ]
})";

// Each round is a new process with the same arguments, so what is known of the alarm and of its
// delivery has to survive in the store between them. The receiver refuses the first round, accepts
// the second and must hear nothing in the third.
TEST_F(Collect, AnAlarmReachesTheWebhookOnceThroughAnOutageAndRestarts)
{
    if (::access("/usr/bin/php", X_OK) != 0) GTEST_SKIP() << "php not installed";
    auto world = SimRunner::from_json(kWarmWorld);
    ASSERT_TRUE(world->start()) << world->error();
    const fs::path www = home / "hook";
    fs::create_directories(www);
    // The script reads its answer code from status.txt at each request, so the case can end the
    // outage without restarting the server. It appends the body to got.json only when it answers
    // 200; refused tries leave no trace there.
    std::ofstream(www / "hook.php") << "<?php $s = (int)trim(@file_get_contents(__DIR__ . '/status.txt'));\n"
                                       "http_response_code($s ?: 200);\n"
                                       "if ($s == 0 || $s == 200) file_put_contents(__DIR__ . '/got.json',"
                                       " file_get_contents('php://input') . \"\\n\", FILE_APPEND);\n";
    std::ofstream(www / "status.txt") << "503";
    const int port = free_port();
    Process php(home, {"/usr/bin/php", "-n", "-S", "127.0.0.1:" + std::to_string(port), "-t", www.string()},
                "php");
    for (int i = 0; i < 1000 && !loopback::accepts(port); ++i) std::this_thread::sleep_for(10ms);
    const std::vector<std::string> round = {"collect",
                                            "--once",
                                            "--serials",
                                            "03B001",
                                            "--wait",
                                            "3",
                                            "--json",
                                            "--name",
                                            "cold-a",
                                            "--webhook",
                                            "http://127.0.0.1:" + std::to_string(port) + "/hook.php"};
    // One accepted notice is one line. Before the first one got.json does not exist, and the list
    // is expected to be empty then.
    const auto got = [&] { return json_lines(slurp(www / "got.json")); };

    Result r = run(round);  // the receiver is down: the notice waits in the store
    // The logger was read and stored, so the round counts as a success although the notice could
    // not be delivered; stderr tells of that.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("notice to 'webhook' not delivered (try 1, tried again later)"), std::string::npos)
        << r.err;
    EXPECT_TRUE(got().empty());

    std::ofstream(www / "status.txt") << "200";
    r = run(round);  // back: delivered once, and the alarm is not raised again
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(got().size(), 1u) << r.err;
    const json notice = got()[0];
    EXPECT_EQ(notice["site"], "cold-a");
    ASSERT_GE(notice["alarms"].size(), 1u) << notice;
    EXPECT_EQ(notice["alarms"][0]["kind"], "limit") << notice;
    EXPECT_EQ(notice["alarms"][0]["serial"], "03B001");
    // The upper limit is the one crossed: readings around 0 lie above -5, not below -25.
    EXPECT_EQ(notice["alarms"][0]["limit"], -5);
    EXPECT_NE(notice["alarms"][0]["text"].get<std::string>().find("Freezer 2 (#03B001) at cold-a, channel 1: "),
              std::string::npos)
        << notice;

    r = run(round);
    // The channel is still too warm, but the alarm was already told, so the count stays at 1.
    EXPECT_EQ(got().size(), 1u) << r.err;
    r = run({"status", "--json"});
    // The alarm's key joins kind, serial and channel, and it stays listed while the condition
    // lasts.
    EXPECT_NE(r.out.find("\"alarm\":\"limit:03B001:1\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"told\":\"webhook "), std::string::npos) << r.out;

    // notify --test reaches the same receiver.
    r = run({"notify", "--test", "--webhook", "http://127.0.0.1:" + std::to_string(port) + "/hook.php"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "webhook: delivered\n");
    // The test notice is the second line: one for the alarm and one for the test.
    EXPECT_EQ(got().size(), 2u);
}

}  // namespace
