// tavocli's everyday jobs without a window, against the simulator: parameters changed by name or
// from a file and read back, firmware files checked before anything goes on the line, files sent
// to a real HTTP server (PHP's built-in one), and the bus-sensor scan the simulated loggers answer.
#include "firmware_builder.h"
#include "loopback_port.h"
#include "program_run.h"
#include "sim_runner.h"

#include <merix/vp.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

using progrun::Outcome;
using progrun::slurp;

// An empty part counts as found in any text, so an expected text in a table must not be empty or
// its check proves nothing.
bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// Replaces a file of the same name. The stream is a temporary that closes at the end of the
// statement, so the bytes are on disk before a following run() starts tavocli on them.
void write_file(const fs::path &p, const std::vector<uint8_t> &bytes)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// Paths come back sorted by name, so front() and back() don't depend on the order the file system
// lists them in. The extension is compared with its dot, as in ".z2p".
std::vector<fs::path> files_in(const fs::path &dir, const std::string &ext)
{
    std::vector<fs::path> found;
    // With an error code the iterator doesn't throw on a folder that is absent; it equals the end
    // iterator, and the result is an empty list. Cases use this to ask about folders tavocli may
    // not have created.
    std::error_code ec;
    for (auto &e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ext) found.push_back(e.path());
    std::sort(found.begin(), found.end());
    return found;
}

// A logger with four channels for digital temperature sensors and three sensors on its bus, and
// one with an empty bus.
const char kSensorWorld[] = R"({
  "name": "sensors", "seed": 3,
  "dongles": [ { "address": "A0B1C2", "version": "1.30", "band": "868MHz" } ],
  "loggers": [
    { "serial": "04D600", "name": "Chain", "size_lkan": 40, "pkan_typ": [100, 1], "period": 900,
      "channels": [ { "type": 100 }, { "type": 100 }, { "type": 100 }, { "type": 100 }, { "type": 1 } ],
      "sensors": [
        { "rom": [40, 170, 16, 3, 7, 0, 0, 91], "position": 5, "temp_centi": 1412 },
        { "rom": [40, 170, 33, 9, 7, 0, 0, 17], "position": -1, "temp_centi": 1498 },
        { "rom": [40, 170, 52, 1, 7, 0, 0, 203], "position": 2, "temp_centi": 1601 } ] },
    { "serial": "04D601", "name": "Empty Bus", "size_lkan": 40, "pkan_typ": [100],
      "channels": [ { "type": 100 } ] }
  ]
})";

// Gives each case a folder with its own copy of tavocli and at most one running simulator. A case
// that talks to a dongle calls start_demo() or start_world() first and then issues commands
// through run(). State carries over between the commands of one case, in the simulated loggers and
// in the files under home, so the order of steps within a case matters.
class TavocliJobs : public ::testing::Test {
protected:
    // The skip returns before home is set, which is how TearDown can tell that there is no folder
    // to remove.
    void SetUp() override
    {
        if (!fs::exists(TAVOSIM_BIN) || !fs::exists(TAVOCLI_BIN))
            GTEST_SKIP() << "tavosim or tavocli is not built";
        // A program folder of its own per case: settings, DATA and EXPORT next to tavocli.
        home = fs::temp_directory_path() / ("tavocli_jobs_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process numbers recur, so a run that was killed may have left a folder of this name. It
        // has to go first: copy_file below throws when its target exists, and old DATA files would
        // upset the counts of files in the cases.
        fs::remove_all(home);
        fs::create_directories(home);
        fs::copy_file(TAVOCLI_BIN, home / "tavocli");
    }
    void TearDown() override
    {
        // The simulator goes before the folder, since a case may have it logging into that folder.
        // TearDown also runs after a skipped SetUp, when sim is null and home is empty.
        sim.reset();
        if (!home.empty()) fs::remove_all(home);
    }

    // Takes ownership of the simulator and starts it. The return type has to stay void, because
    // ASSERT_TRUE leaves the function with a plain return.
    void start_world(std::unique_ptr<SimRunner> world)
    {
        sim = std::move(world);
        ASSERT_TRUE(sim->start()) << sim->error();
    }
    // Arguments given here replace the default list instead of adding to it, so a caller that
    // wants a log as well has to repeat --fast.
    void start_demo(std::vector<std::string> args = {"--fast"})
    {
        start_world(std::make_unique<SimRunner>("demo.json", std::move(args)));
    }

    // Runs in the test's working folder: the files a case names are given with their full path.
    Outcome run(std::vector<std::string> args) const
    {
        // The working folder is home too, so relative paths in a command resolve there and not in
        // the folder the tests were started from.
        return progrun::run((home / "tavocli").string(), args, home);
    }
    std::string at_home(const char *name) const { return (home / name).string(); }

    // Asks the logger again through a new tavocli run, so a value seen here comes from the device
    // and not from the command that wrote it. Keys are flat names such as "sensordata[0].action",
    // not nested objects. The checks are EXPECT because a function returning a value cannot use
    // ASSERT; output that is no JSON makes parse throw, which ends the case as failed.
    json params_of(const std::string &serial) const
    {
        const Outcome r = run({"params", serial, "--json"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_FALSE(contains(r.err, "break a rule")) << r.err;
        return json::parse(r.out);
    }

    // Empty until SetUp has passed its skip check.
    fs::path home;
    // Null in cases that start no world.
    std::unique_ptr<SimRunner> sim;
};

// No simulator is started here, so the refusals and the help texts have to come without a dongle
// to talk to.
TEST_F(TavocliJobs, UsageErrorsAndHelpOfTheJobCommands)
{
    struct Case {
        std::vector<std::string> args;
        // A part of the expected error output, which also names the row when it fails.
        const char *text;
    } cases[] = {
        {{"params"}, "missing SERIAL\nusage: tavocli params SERIAL"},
        {{"params", "01A2B3", "userdata.periode=5"},
         "unexpected argument 'userdata.periode=5' (--set NAME=VALUE...)"},
        {{"params", "01A2B3", "--set"}, "--set needs NAME=VALUE"},
        {{"params", "01A2B3", "--set", "periode"}, "'periode' is not NAME=VALUE"},
        {{"params", "01A2B3", "--save", "x.csv"}, "is no parameter file: its name ends in .z2p (binary) or .txt"},
        {{"params", "01A2B3", "--write="}, "--write needs a file name, not an empty text"},
        {{"firmware", "01A2B3"}, "missing FILE.bin"},
        {{"firmware", "01A2B3", "a.bin", "--json"}, "--json is not an option of firmware"},
        {{"dongle-firmware"}, "missing FILE.bin"},
        {{"web-upload", "--json"}, "--json is not an option of web-upload"},
        {{"scan", "04D518", "--position", "1=40000", "--yes"}, "--position takes INDEX=POS"},
        {{"scan", "04D518", "--position", "x=1", "--yes"}, "not 'x=1'"},
        {{"scan", "04D518", "--position", "1=4"}, "writes into a sensor on the logger's bus: add --yes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(contains(r.err, c.text)) << r.err;
    }
    for (const char *command : {"params", "firmware", "dongle-firmware", "web-upload", "scan"}) {
        SCOPED_TRACE(command);
        const Outcome r = run({command, "--help"});
        EXPECT_EQ(r.code, 0);
        // rfind with position 0 can match at the very start only, so a result of 0 means "begins
        // with".
        EXPECT_EQ(r.out.rfind(std::string("usage: tavocli ") + command, 0), 0u) << r.out;
        EXPECT_TRUE(contains(r.out, std::string("\nexample: tavocli ") + command + " ")) << r.out;
        // The two leading spaces matter: without them the entry for dongle-firmware would also
        // satisfy the search for firmware.
        EXPECT_TRUE(contains(run({"--help"}).out, std::string("  ") + command + " ")) << "in the usage";
    }
}

// Runs one set of changes first without and then with --yes, then tries refused values against the
// result. The later steps rely on the period of 300 that the confirmed write leaves behind.
TEST_F(TavocliJobs, ParametersWrittenByTavocliReadBackByTheDesksRules)
{
    start_demo();
    const std::vector<std::string> set = {"params",
                                          "01A2B3",
                                          "--set",
                                          "userdata.periode=5 min",
                                          "userdata.loggername=Tank 9",
                                          "sensordata[1].einheit=%",
                                          "sensordata[0].alarm_hi=30.5",
                                          "sensordata[0].action=5"};
    Outcome r = run(set);
    EXPECT_EQ(r.code, 2) << "nothing without --yes";
    // The change list shows the old and the new value in stored units: "5 min" becomes 300
    // seconds.
    EXPECT_TRUE(contains(r.out, "userdata.periode: 600 -> 300\nuserdata.loggername: Tank 1 -> Tank 9\n")) << r.out;
    EXPECT_TRUE(contains(r.err, "add --yes")) << r.err;
    // The logger still answers 600, so the list above was a preview.
    EXPECT_EQ(params_of("01A2B3")["userdata.periode"], 600);

    std::vector<std::string> confirmed = set;
    confirmed.push_back("--yes");
    r = run(confirmed);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "-> Parameters written ('")) << r.out;

    // Identified again: the logger holds them, and the parameter window's rules accept them.
    const json p = params_of("01A2B3");
    EXPECT_EQ(p["userdata.periode"], 300);
    EXPECT_EQ(p["userdata.loggername"], "Tank 9");
    EXPECT_EQ(p["sensordata[1].einheit"], "%");
    // 30.5 has an exact binary form, so comparing for equality holds even if the value passes
    // through a float.
    EXPECT_EQ(p["sensordata[0].alarm_hi"], 30.5);
    EXPECT_EQ(p["sensordata[0].action"], 5);
    EXPECT_EQ(p["sensordata[2].einheit"], "mV") << "an untouched channel";
    // The parameter history holds the written set under its stamp, as the desk program keeps it.
    const auto history = files_in(home / "DATA" / "1A2B3" / "par", ".z2p");
    // The folder name drops the leading zero of the serial: 01A2B3 is kept under 1A2B3. The list
    // must not be empty before back() is used below.
    ASSERT_FALSE(history.empty());
    // vp_read_par fills the global vp_dinfo, which the next two checks read and a later call
    // overwrites. Those checks mean something only after it has returned 0.
    ASSERT_EQ(vp_read_par(history.back().c_str()), 0);
    EXPECT_STREQ(vp_dinfo.userdata.loggername, "Tank 9");
    // The equal cookie ties this file to the write the logger now holds, where the name alone
    // could come from another one.
    EXPECT_EQ(vp_dinfo.userdata.cookie, p["userdata.cookie"].get<uint32_t>());
    EXPECT_TRUE(contains(run({"list", "--wait", "3"}).out, "Tank 9"));

    // The window's refusals and the windows' limits write nothing.
    struct Refused {
        // Several rows sit right at a limit: an offset of 300 is no longer below the period of 300
        // written above, live_mode 3 is one past the highest value, and index 4 is the first
        // beyond four channels. The row with four actions switches every channel off in one
        // command, since the rule looks at them together.
        std::vector<std::string> sets;
        const char *text;
    } refused[] = {
        {{"userdata.periode=1"}, "Period must be >= 2 sec"},
        {{"userdata.periode_offset=300"}, "Period Offset must be < Period"},
        {{"sensordata[0].action=0", "sensordata[1].action=0", "sensordata[2].action=0", "sensordata[3].action=0"},
         "No channels activated"},
        {{"userdata.live_mode=3"}, "userdata.live_mode takes 0..2, not '3'"},
        {{"sensordata[4].einheit=x"}, "this logger has 4 channels"},
        {{"osdata.sno=5"}, "osdata.sno cannot be set"},
        {{"userdata.loggername=a\tb"}, "takes no control characters"},
    };
    for (const Refused &c : refused) {
        SCOPED_TRACE(c.text);
        // One --set takes all the NAME=VALUE pairs that follow it. With --yes at the end, a
        // refusal can't be put down to a missing confirmation.
        std::vector<std::string> args = {"params", "01A2B3", "--set"};
        args.insert(args.end(), c.sets.begin(), c.sets.end());
        args.push_back("--yes");
        r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(contains(r.err, c.text)) << r.err;
        EXPECT_TRUE(contains(r.err, "nothing was written")) << r.err;
    }
    const json after = params_of("01A2B3");
    EXPECT_EQ(after["userdata.periode"], 300);
    // The period alone would not show that other fields had been written, so the cookie is
    // compared with the one read after the confirmed write.
    EXPECT_EQ(after["userdata.cookie"], p["userdata.cookie"]) << "no write happened since";

    // A question of the window is answered by --yes.
    r = run({"params", "01A2B3", "--set", "userdata.stop_mode=123", "--yes"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "Data Recording disabled! OK? -> OK (--yes)")) << r.err;
}

// Saves a logger's parameters as text, edits one line and writes the file back, then tries a file
// from another logger and one that holds no parameters.
TEST_F(TavocliJobs, ParameterFilesBringTheirUserParametersWithinTheWindowsLimits)
{
    start_demo();
    Outcome r = run({"params", "01A2B3", "--save", at_home("tank.txt")});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string text = slurp(home / "tank.txt");
    ASSERT_EQ(text.rfind("+D V1.00\r\n", 0), 0u);
    const std::string line = "600\t userdata.periode";
    // Has to hold before the replacement below: with a text that isn't found, find returns npos
    // and replace throws.
    ASSERT_TRUE(contains(text, line));
    text.replace(text.find(line), line.size(), "1200\t userdata.periode");
    // Binary mode keeps the file's \r\n line ends as they were read.
    std::ofstream(home / "tank.txt", std::ios::binary) << text;

    // File and --set go into one write: the period of 1200 comes from the file, the name from the
    // command line.
    r = run(
        {"params", "01A2B3", "--write", at_home("tank.txt"), "--set", "userdata.loggername=From File", "--yes"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "userdata.periode: 600 -> 1200\n")) << r.out;
    json p = params_of("01A2B3");
    EXPECT_EQ(p["userdata.periode"], 1200);
    EXPECT_EQ(p["userdata.loggername"], "From File");

    // Another logger's binary parameter file: its pressure channel is no type this logger offers.
    ASSERT_EQ(run({"params", "02C0DE", "--save", at_home("well.z2p")}).code, 0);
    r = run({"params", "01A2B3", "--write", at_home("well.z2p"), "--yes"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(contains(r.err, "are those of logger #02C0DE")) << r.err;
    EXPECT_TRUE(contains(r.err, "sensordata[0].physkan takes a channel type this logger offers")) << r.err;
    // The name from the previous write is still there, so the refused file did not replace it.
    EXPECT_EQ(params_of("01A2B3")["userdata.loggername"], "From File");

    // A file that is not a parameter file is refused before the dongle is opened.
    std::ofstream(home / "junk.z2p") << "not a parameter file";
    r = run({"params", "01A2B3", "--write", at_home("junk.z2p"), "--yes"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(contains(r.err, at_home("junk.z2p"))) << r.err;
    // "Identify" in the error output would mean that tavocli had already turned to the logger.
    EXPECT_FALSE(contains(r.err, "Identify")) << r.err;
}

// The refused files, the missing file and the unconfirmed download all come before the first real
// one, because the simulator's log is searched for a connection in between.
TEST_F(TavocliJobs, FirmwareWithABadFileIsRefusedBeforeAnythingIsSent)
{
    const fs::path log = home / "sim.log";
    start_demo({"--fast", "--log", log.string()});
    // 5120 is the address a logger image is built for here, 2048 the one for the dongle. The table
    // swaps the two to show that each command turns down the other's file.
    const auto logger_image = fwtest::file(fwtest::image(600), 5120);
    auto bad_crc = logger_image;
    // Flips a single bit and leaves the length alone, so the size check still passes and the check
    // sum is what fails.
    bad_crc[100] ^= 1;
    struct Case {
        const char *name;
        std::vector<std::string> command;
        std::vector<uint8_t> bytes;
        const char *text;
    } cases[] = {
        {"four bytes", {"firmware", "01A2B3"}, {2, 0, 0, 0}, "Illegal file size ("},
        {"check sum", {"firmware", "01A2B3"}, bad_crc, "') C$"},
        {"address 64 above 5120",
         {"firmware", "01A2B3"},
         fwtest::file(fwtest::image(600), 5184),
         "Illegal file size/adr ("},
        {"dongle firmware for a logger", {"firmware", "01A2B3"}, fwtest::file(fwtest::image(600), 2048), "') EP/"},
        {"logger firmware for the dongle", {"dongle-firmware"}, logger_image, "') D/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = home / "fw.bin";
        write_file(file, c.bytes);
        std::vector<std::string> args = c.command;
        args.push_back(file.string());
        // Confirmed on purpose, so that the file itself has to be the reason for the refusal.
        args.push_back("--yes");
        const Outcome r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(contains(r.err, c.text)) << r.err;
        EXPECT_TRUE(contains(r.err, "nothing was sent")) << r.err;
    }
    const Outcome missing = run({"firmware", "01A2B3", at_home("nowhere.bin"), "--yes"});
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(contains(missing.err, "nowhere.bin' not found!")) << missing.err;
    write_file(home / "good.bin", logger_image);
    // The same good file is accepted further down; here the confirmation is all that is missing.
    const Outcome unconfirmed = run({"firmware", "01A2B3", at_home("good.bin")});
    EXPECT_EQ(unconfirmed.code, 2);
    EXPECT_TRUE(contains(unconfirmed.err, "Download new Firmware to Logger #01A2B3")) << unconfirmed.err;
    // Must stay ahead of the next run, which does connect and would put this text into the log.
    EXPECT_FALSE(contains(slurp(log), "client connected")) << "the dongle was never opened";

    const Outcome r = run({"firmware", "01A2B3", at_home("good.bin"), "--yes"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Update successfully downloaded.\n-> Firmware Updated on Logger #01A2B3!\n"))
        << r.out;
    write_file(home / "dongle.bin", fwtest::file(fwtest::image(300), 2048));
    const Outcome d = run({"dongle-firmware", at_home("dongle.bin"), "--yes"});
    EXPECT_EQ(d.code, 0) << d.err;
    EXPECT_TRUE(contains(d.out, "Update successfully downloaded.")) << d.out;
}

// PHP's built-in web server with the tests' upload script, also as the parameter script.
class PhpServer {
public:
    // Both script names get the same upload.php, so data and parameter files alike end up in
    // received.bin under root. The option -n makes PHP ignore any php.ini of the machine.
    PhpServer(const fs::path &root, int port)
    {
        fs::create_directories(root);
        for (const char *name : {"upload.php", "cmd2.php"})
            fs::copy_file(fs::path(TAVO_TESTDATA_DIR) / "web" / "upload.php", root / name,
                          fs::copy_options::overwrite_existing);
        const std::string addr = "127.0.0.1:" + std::to_string(port);
        p_ = std::make_unique<progrun::Process>(
            std::vector<std::string>{"/usr/bin/php", "-n", "-S", addr, "-t", root.string()}, root / "php.out",
            root / "php.err");
        // Tries up to 1000 times with 10 ms between, about 10 seconds, and stops as soon as the
        // port accepts. It returns in either case, so a server that did not come up shows in the
        // first upload after it.
        for (int i = 0; i < 1000 && !loopback::accepts(port); ++i) std::this_thread::sleep_for(10ms);
    }

private:
    std::unique_ptr<progrun::Process> p_;
};

// Follows one raw file from the logger to the server: stored, left waiting while nothing listens,
// sent by name, then sent as the pending copy. After that come parameter files and the checks on
// modem settings.
TEST_F(TavocliJobs, WebUploadSendsFilesToTheServerTheirParametersName)
{
    if (::access("/usr/bin/php", X_OK) != 0) GTEST_SKIP() << "php-cli not installed; ./tavo deps installs it";
    // Picked before the world is built, because the number is written into the logger's settings.
    // Nothing listens on it until PhpServer starts further down, which the first web-upload relies
    // on.
    const int port = loopback::free_port();
    std::string world = slurp(fs::path(TAVO_SOURCE_DIR) / "tavosim" / "scenarios" / "demo.json");
    // The first pair spells out its type so that the braced list can be deduced. Each pair changes
    // the first place found, and a text absent from the scenario makes replace throw. The path
    // loses its /tavo folder because the scripts lie directly in the server's root.
    for (auto [from, to] : {std::pair<std::string, std::string>{"data.example.net", "127.0.0.1"},
                            {"/tavo/upload.php", "/upload.php"},
                            {"\"webport\": 80", "\"webport\": " + std::to_string(port)}})
        world.replace(world.find(from), from.size(), to);
    // The desk program's optional internet upload on: an upload leaves a copy in DATA/in_ok.
    std::ofstream(home / "tavoshell.ini") << "100\n-1\n"
                                          << (home / "DATA").string() << "\n"
                                          << (home / "EXPORT").string() << "\n0\n1\n0\n0\n1\n0\nEnglish\n1\n1\n";
    start_world(SimRunner::from_json(world));
    ASSERT_EQ(run({"upload", "02C0DE"}).code, 0);
    const auto raws = files_in(home / "DATA" / "2C0DE" / "raw", ".z2d");
    // Exactly one file, so that raws[0] below is the upload just made.
    ASSERT_EQ(raws.size(), 1u);
    ASSERT_EQ(files_in(home / "DATA" / "in_ok", ".z2d").size(), 1u);

    Outcome r = run({"web-upload"});
    EXPECT_EQ(r.code, 1) << "no server yet: " << r.err;
    EXPECT_TRUE(contains(r.err, "could not be reached")) << r.err;
    EXPECT_TRUE(contains(r.out, "-> Internet-Upload FAILED ('")) << r.out;
    EXPECT_EQ(files_in(home / "DATA" / "in_ok", ".z2d").size(), 1u) << "the pending file waits";

    // A local object, so it is gone before TearDown removes the folder that holds its root.
    PhpServer server(home / "www", port);
    // Names the file in the logger's own folder, not the copy in in_ok, so the copy is still there
    // for the next step.
    r = run({"web-upload", raws[0].string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(home / "www" / "received.bin"), slurp(raws[0]));
    EXPECT_EQ(files_in(home / "DATA" / "in_ok", ".z2d").size(), 1u) << "a file named outside in_ok stays pending";

    // Both uploads carry the same bytes, so a file left from the first would make the comparison
    // below pass even if nothing arrived.
    fs::remove(home / "www" / "received.bin");
    r = run({"web-upload"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "-> Internet-Upload OK ('")) << r.out;
    EXPECT_TRUE(files_in(home / "DATA" / "in_ok", ".z2d").empty()) << "confirmed, so no longer pending";
    EXPECT_EQ(slurp(home / "www" / "received.bin"), slurp(raws[0]));
    // Exit code 3 stands for "nothing to do" here, apart from 1 for a failed transfer and 2 for a
    // refusal.
    EXPECT_EQ(run({"web-upload"}).code, 3) << "nothing waits";

    // Remote parameters: saved with a change, sent to the parameter script beside the upload script.
    r = run({"params", "02C0DE", "--set", "gsmdata.mail_periode=2 hr", "--save", at_home("remote.z2p")});
    // With --save the change goes into the file and not to the logger, which the check for 3600
    // further down confirms.
    ASSERT_EQ(r.code, 0) << r.err;
    r = run({"web-upload", at_home("remote.z2p")});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(contains(r.err, "add --yes")) << r.err;
    // Removed again so that the parameters read below can only come from the confirmed transfer.
    fs::remove(home / "www" / "received.bin");
    r = run({"web-upload", at_home("remote.z2p"), "--yes"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "-> Transfer to Internet Server OK ('")) << r.out;
    // Reads what the server received as a parameter file, replacing the contents of vp_dinfo.
    ASSERT_EQ(vp_read_par((home / "www" / "received.bin").c_str()), 0);
    // "2 hr" is 2 x 3600 seconds.
    EXPECT_EQ(vp_dinfo.gsmdata.mail_periode, 7200u);
    EXPECT_EQ(vp_dinfo.userdata.general_change_flag, 123) << "changed for the server";
    EXPECT_EQ(params_of("02C0DE")["gsmdata.mail_periode"], 3600) << "the logger itself was not written";
    // Modem settings pass the GSM/GPRS dialog's checks.
    r = run({"params", "02C0DE", "--set", "gsmdata.mail_periode=4 min", "--yes"});
    // 4 minutes are 240 seconds, below the floor of 300, so --yes does not help.
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(contains(r.err, "GSM/GPRS Period < 5 min; nothing was written")) << r.err;
    r = run({"params", "02C0DE", "--set", "gsmdata.mail_periode=30 min"});
    // 30 minutes lie between the two limits: above the refusal at 5 minutes, below the recommended
    // hour, so a hint appears instead of a refusal.
    EXPECT_TRUE(contains(r.err, "GSM/GPRS Period >= 1h recommended\n")) << r.err;

    std::ofstream(home / "notes.csv") << "x";
    // The unusable file comes first, so the good one after it shows that the command stops there
    // and names what it left unsent.
    r = run({"web-upload", at_home("notes.csv"), raws[0].string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(contains(r.err, "is neither a raw data file (.z2d) nor a parameter file (.z2p)")) << r.err;
    EXPECT_TRUE(contains(r.err, "not sent: '" + raws[0].string() + "'")) << "the rest waits: " << r.err;
}

// Scans a bus, gives one sensor a position, then assigns the sensors found to the logger's
// channels. Each step builds on the order the scan lists them in.
TEST_F(TavocliJobs, ScanIsAnsweredByTheSimulatedBusSensors)
{
    start_world(SimRunner::from_json(kSensorWorld));
    Outcome r = run({"scan", "04D600"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Sensors are listed by position, not in the order of the scenario (5, none, 2). The one with
    // position -1 comes last and prints as (nn). Temperatures are hundredths of a degree: 1601
    // gives 16.01.
    EXPECT_TRUE(contains(r.out, "Found 3 Sensors:\n"
                                "#0:   Pos.:2     Temp.:16.01 oC   Digital ID: 40 170 52 1 7 0 0 203\n"
                                "#1:   Pos.:5     Temp.:14.12 oC   Digital ID: 40 170 16 3 7 0 0 91\n"
                                "#2:   Pos.:(nn)  Temp.:14.98 oC   Digital ID: 40 170 33 9 7 0 0 17\n"))
        << r.out;

    // Index 2 refers to the listing above, so it means the sensor without a position. Position 7
    // is higher than 2 and 5, which keeps that sensor at index 2 in the new scan.
    r = run({"scan", "04D600", "--json", "--position", "2=7", "--yes", "--export"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<json> sensors;
    // With --json each sensor is an object on a line of its own, so the output is cut at every
    // newline and parsed piece by piece. Text after the last newline is not looked at.
    for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
        sensors.push_back(json::parse(r.out.substr(at, nl - at)));
    ASSERT_EQ(sensors.size(), 3u) << r.out;
    EXPECT_EQ(sensors[2]["position"], 7) << "written, scanned again and checked";
    // The ROM bytes in hexadecimal, two digits each: 40 is 28, 170 is AA, 33 is 21 and 17 is 11.
    EXPECT_EQ(sensors[2]["rom"], "28AA210907000011");
    EXPECT_EQ(sensors[0]["temperature"], 16.01);
    const auto exports = files_in(home / "DATA" / "therm_strings", ".txt");
    ASSERT_EQ(exports.size(), 1u);
    // The line ends on both sides make this match a whole line of the export, which uses \r\n.
    EXPECT_TRUE(
        contains(slurp(exports[0]), "\r\n#2:   Pos.:7     Temp.:14.98 oC   Digital ID: 40 170 33 9 7 0 0 17\r\n"));

    r = run({"scan", "04D600", "--apply"});
    EXPECT_EQ(r.code, 2) << "nothing written without --yes";
    r = run({"scan", "04D600", "--apply", "--yes"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "-> Parameters written ('")) << r.out;
    const json p = params_of("04D600");
    // The sensor at position 2 is first in the listing and so goes to channel 0, although the
    // scenario names it last.
    const int first_rom[] = {40, 170, 52, 1, 7, 0, 0, 203};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(p["sensordata[0].extra.ds1820_adr[" + std::to_string(k) + "]"], first_rom[k]);
    // The third ROM byte of the sensor moved to position 7, which is third in the listing and so
    // belongs to channel 2.
    EXPECT_EQ(p["sensordata[2].extra.ds1820_adr[2]"], 33);
    EXPECT_EQ(p["sensordata[2].action"], 1);
    EXPECT_EQ(p["sensordata[3].action"], 0) << "a DS channel without a sensor is no longer logged";

    r = run({"scan", "04D601"});
    // An empty bus is told apart from a failure by code 3, and its message is on the normal
    // output, not the error output.
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_TRUE(contains(r.out, "<Error: No Sensors found>")) << r.out;
}

}  // namespace
