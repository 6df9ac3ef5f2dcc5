// tavocli as a script sees it: commands against the simulator's demo world, their output, the
// files they leave in the data and export folders, and their exit codes.
#include "program_run.h"
#include "raw_builder.h"
#include "record_time.h"
#include "sim_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using progrun::Outcome;
using progrun::slurp;

bool contains(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// Collects the direct entries of dir whose extension equals ext, dot included (".z2d"). The error
// code makes a folder that does not exist give an empty list instead of an exception, so callers
// can assert on the size. Directory order is unspecified: a caller that cares about order has to
// sort.
std::vector<fs::path> files_in(const fs::path &dir, const std::string &ext)
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto &e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ext) found.push_back(e.path());
    return found;
}

// Fixture with one simulator and one program folder for the whole suite. What a test stores under
// DATA, EXPORT or temp stays there for the tests that run after it, so a check such as "exactly
// one raw file" depends on no earlier test having uploaded the same logger into home.
class Tavocli : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Returning here leaves ready false, which SetUp turns into a skip for each test rather
        // than a failure.
        if (!fs::exists(TAVOSIM_BIN) || !fs::exists(TAVOCLI_BIN)) return;
        // A program folder of its own: tavocli keeps settings, DATA and EXPORT next to itself.
        home = fs::temp_directory_path() / ("tavocli_" + std::to_string(::getpid()));
        fs::create_directories(home);
        // Without an overwrite option copy_file throws if the target exists. The process id in the
        // folder name keeps parallel runs of this binary out of each other's way.
        fs::copy_file(TAVOCLI_BIN, home / "tavocli");
        sim = new SimRunner("demo.json");
        ASSERT_TRUE(sim->start()) << sim->error();
        // Set last: a failed ASSERT above returns from this function, so ready is true only when
        // the program is copied and the simulator has started.
        ready = true;
    }
    static void TearDownTestSuite()
    {
        // Also runs after the early return in SetUpTestSuite; sim is then null and deleting it
        // does nothing.
        delete sim;
        sim = nullptr;
        fs::remove_all(home);
    }
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running. It has to come before the next line,
        // since sim is null as long as the suite setup has not got that far.
        if (!ready) GTEST_SKIP() << "tavosim or tavocli is not built";
        sim->use(0);
    }

    // Runs tavocli with args; stdout and stderr go to files (never a full pipe). interrupt_after
    // > 0 sends Ctrl-C after that time.
    static Outcome run(std::vector<std::string> args, std::chrono::milliseconds interrupt_after = 0ms)
    {
        return run_program((home / "tavocli").string(), std::move(args), interrupt_after);
    }

    // Takes the program's path, so that a test can start the simulator itself or a copy of tavocli
    // in another folder. home is handed to progrun::run in either case, also when the program
    // lives elsewhere.
    static Outcome run_program(const std::string &program, std::vector<std::string> args,
                               std::chrono::milliseconds interrupt_after = 0ms)
    {
        return progrun::run(program, std::move(args), home, interrupt_after);
    }

    // Static because the suite-wide setup and teardown have no fixture object; gtest makes a new
    // object for each test. Inline lets them be defined inside the class.
    static inline fs::path home;
    static inline SimRunner *sim = nullptr;
    static inline bool ready = false;
};

TEST_F(Tavocli, HelpAndUsageErrors)
{
    // One command line per row with its exit code and a fragment of what it prints. The serial
    // rows probe the upper limit: six hexadecimal digits reach FFFFFF, and 1000000 is the very
    // next value, the first with seven digits.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char *text;
    } cases[] = {
        {{"--help"}, 0, "exit codes: 0 ok, 1 no reply, 2 error, 3 no data, 4 cancelled"},
        {{"upload", "--help"}, 0, "usage: tavocli upload SERIAL [--full|--new]"},
        {{"send", "--help"}, 0, "usage: tavocli send SERIAL TEXT"},
        {{}, 2, "usage: tavocli"},
        {{"frob"}, 2, "unknown command 'frob'"},
        {{"identify"},
         2,
         "missing SERIAL\nusage: tavocli identify SERIAL [--json]\nTry 'tavocli identify --help'."},
        {{"send", "01A2B3"}, 2, "missing TEXT"},
        {{"send", "01A2B3", ""}, 2, "TEXT is empty"},
        {{"identify", "01A2B3", "extra"}, 2, "unexpected argument 'extra'"},
        {{"list", "identify"}, 2, "unexpected argument 'identify'"},
        {{"identify", "01A2B3", "--full"}, 2, "--full is not an option of identify"},
        {{"identify", "-x"}, 2, "unknown option '-x'"},
        {{"identify", "XYZ"}, 2, "not a logger serial: 'XYZ'"},
        {{"identify", "1234567"}, 2, "not a logger serial: '1234567' (1 to 6 hexadecimal digits"},
        {{"identify", "1000000"}, 2, "not a logger serial"},
        {{"upload", "01A2B3", "--full", "--new"}, 2, "exclude each other"},
        {{"list", "--wait", "-1"}, 2, "--wait takes 0..3600 seconds, not '-1'"},
        {{"list", "--wait="}, 2, "--wait takes 0..3600 seconds, not ''"},
        {{"list", "--wait"}, 2, "--wait needs seconds"},
        {{"upload", "01A2B3", "--retries="}, 2, "--retries takes 0..100"},
        {{"list", "--yes=1"}, 2, "--yes takes no value"},
        {{"--dongle=", "list"}, 2, "--dongle needs a URL or a device path"},
        {{"clear", "01A2B3"}, 2, "add --yes"},
    };
    for (const auto &c : cases) {
        const Outcome r = run(c.args);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(r.code, c.code) << r.err;
        // Both streams are joined before the search, so a row does not say whether its text
        // belongs on stdout or on stderr.
        EXPECT_TRUE(contains(r.out + r.err, c.text)) << r.out << r.err;
    }
    // Every command's help is complete: its usage line, what it does, an example.
    for (const char *command : {"list", "identify", "measure", "sync", "clear", "upload", "export", "send"}) {
        const Outcome r = run({command, "--help"});
        SCOPED_TRACE(command);
        EXPECT_EQ(r.code, 0);
        // rfind with start position 0 can match at the very beginning only, which makes this a
        // "starts with" test: the usage line has to be the first thing printed.
        EXPECT_EQ(r.out.rfind(std::string("usage: tavocli ") + command, 0), 0u) << r.out;
        const size_t example = r.out.find("\nexample: ");
        // An ASSERT, because substr below would throw if it were given npos.
        ASSERT_NE(example, std::string::npos) << r.out;
        // Searching from the example onwards keeps the usage line from satisfying the check. The
        // blank after the command name demands that something follows it, as in "tavocli identify
        // 01A2B3".
        EXPECT_TRUE(contains(r.out.substr(example), std::string("tavocli ") + command + " ")) << r.out;
    }
}

TEST_F(Tavocli, SimulatorCommandLine)
{
    // The rows are a help request and command lines that get refused, so the simulator ends by
    // itself in each of them instead of staying up to listen.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char *text;
    } cases[] = {
        {{"--help"}, 0, "listening on rfc2217://HOST:PORT"},
        {{"--scenario", "no_such_world"}, 2, "no scenario 'no_such_world': no such file, nor in"},
        {{"--scenario="}, 2, "--scenario needs a value, not an empty text"},
        {{"--port=abc"}, 2, "--port wants a number 0..65535, not 'abc'"},
        {{"--fast=1"}, 2, "--fast takes no value"},
        {{"demo.json"}, 2, "unexpected argument 'demo.json'; a scenario is given with --scenario"},
        {{"--bogus"}, 2, "unknown option '--bogus'"},
    };
    for (const auto &c : cases) {
        const Outcome r = run_program(TAVOSIM_BIN, c.args);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_TRUE(contains(r.out + r.err, c.text)) << r.out << r.err;
    }
    // Here stderr alone is searched: the names of the shipped scenarios belong to the error
    // message.
    EXPECT_TRUE(contains(run_program(TAVOSIM_BIN, {"--scenario", "no_such_world"}).err, "shipped: demo"));
}

TEST_F(Tavocli, ListShowsTheLoggersInRange)
{
    const Outcome r = run({"list", "--wait", "4"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char *serial : {"#01A2B3", "#02C0DE", "#07B16F"}) EXPECT_TRUE(contains(r.out, serial)) << r.out;
    EXPECT_FALSE(contains(r.out, " \n")) << "no trailing blanks: " << r.out;
    EXPECT_TRUE(contains(r.err, "Listening... 100%\n")) << "the plain progress lines run to the end: " << r.err;
    // The alarm mark must stand in this logger's own row. The search is therefore cut from the
    // serial to the next line break; if there were no line break, the length would be huge and
    // substr would stop at the end of the text.
    const size_t alarm = r.out.find("#03A1A2");
    ASSERT_NE(alarm, std::string::npos);
    EXPECT_TRUE(contains(r.out.substr(alarm, r.out.find('\n', alarm) - alarm), "<ALARM>"));
}

TEST_F(Tavocli, IdentifyPrintsTheReportAndSavesTheParameters)
{
    // The serial is given with a leading '#' here and without it in other tests; both forms are
    // accepted.
    const Outcome r = run({"identify", "#01A2B3"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Current Logger: #01A2B3\nFound Logger: 'Tank 1' V4.5 (4 Channels)\n")) << r.out;
    EXPECT_TRUE(contains(r.out, " - Logging Period 10 min\n"));
    // Folder and file names drop the serial's leading zero: 01A2B3 is stored under 1A2B3.
    EXPECT_EQ(files_in(home / "DATA" / "1A2B3" / "par", ".z2p").size(), 1u);
    EXPECT_TRUE(fs::exists(home / "temp" / "1A2B3.tmp")) << "the name cache";

    // Has to follow the identify above, which writes the name cache that this listing reads "Tank
    // 1" from.
    const Outcome list = run({"list", "--wait", "3"});
    EXPECT_TRUE(contains(list.out, "(Tank 1)")) << "the cached name: " << list.out;

    // A well-formed serial that does not answer in the demo world. The result is exit code 1, the
    // short "No Reply" in the report on stdout and the explanation on stderr.
    const Outcome absent = run({"identify", "123456"});
    EXPECT_EQ(absent.code, 1);
    EXPECT_TRUE(contains(absent.out, "-> No Reply"));
    EXPECT_TRUE(contains(absent.err, "logger #123456 did not answer")) << absent.err;
}

TEST_F(Tavocli, UploadStoresTheRawFileAndExportsIt)
{
    const Outcome r = run({"upload", "1B004"});
    ASSERT_EQ(r.code, 0) << r.err;
    // find_first_of looks for either character, a carriage return or an escape. A progress bar
    // that redraws itself would need one of them, and run sends stderr to a file.
    EXPECT_EQ(r.err.find_first_of("\r\033"), std::string::npos) << "no bar into a file: " << r.err;
    const auto raws = files_in(home / "DATA" / "1B004" / "raw", ".z2d");
    // Holds because no earlier test uploads 1B004 into home. A new test that does so has to come
    // later or use another logger.
    ASSERT_EQ(raws.size(), 1u);
    const std::string stem = raws[0].stem().string();
    EXPECT_EQ(stem.rfind("1B004_", 0), 0u);
    // "1B004_" is 6 characters and the stamp 14, so the stem has 20. The serial counts with five
    // digits, as its leading zero is dropped.
    EXPECT_EQ(stem.size(), 6u + 14u) << "serial, '_' and the time stamp";
    EXPECT_TRUE(contains(r.out, "-> Uploading File: '" + raws[0].string() + "'"));
    const fs::path csv = home / "EXPORT" / (stem + ".csv");
    EXPECT_TRUE(contains(r.out, "-> Exported Data to '" + csv.string() + "'"));
    const std::string table = slurp(csv);
    EXPECT_TRUE(contains(table, "Logger: #01B004 'Cold Room'")) << table.substr(0, 200);
    EXPECT_GT(std::count(table.begin(), table.end(), '\n'), 3000);

    // The same file again through export gives the same table.
    const fs::path again = home / "again.csv";
    // With a second argument the table goes to that path instead of the EXPORT folder, so the
    // automatic export stays in place for the comparison.
    const Outcome e = run({"export", raws[0].string(), again.string()});
    ASSERT_EQ(e.code, 0) << e.err;
    EXPECT_EQ(slurp(again), table);

    // The logger records on a 300 s wall-clock grid; a tick may fall between the two uploads, and
    // then the first --new takes that line. Two ticks can't fall within seconds.
    Outcome none = run({"upload", "1B004", "--new"});
    if (none.code == 0) none = run({"upload", "1B004", "--new"});
    // Exit code 3 stands for "no data", as the help text lists it, and is kept apart from the
    // errors with code 2.
    EXPECT_EQ(none.code, 3) << none.err;
    EXPECT_TRUE(contains(none.err, "No new Data on the Logger")) << none.err;
}

TEST_F(Tavocli, UploadRefusesADataFolderItCannotWrite)
{
    // A program folder whose DATA is a file: the upload must not start, the logger is not kept busy.
    const fs::path other = home / "blocked";
    fs::create_directories(other);
    fs::copy_file(TAVOCLI_BIN, other / "tavocli", fs::copy_options::overwrite_existing);
    // The temporary stream is closed at the end of this statement, so the file exists before
    // tavocli starts. A file in the folder's place blocks creation for root too, which removed
    // write permission would not.
    std::ofstream(other / "DATA") << "not a folder";
    const Outcome r = run_program((other / "tavocli").string(), {"upload", "01A2B3"});
    EXPECT_EQ(r.code, 2) << r.err;
    // The message must name the deepest folder the upload needs, not just DATA, again with the
    // serial's leading zero dropped.
    EXPECT_TRUE(contains(r.err, "the data folder '" + (other / "DATA" / "1A2B3" / "raw").string() +
                                    "' cannot be created or written"))
        << r.err;
    EXPECT_FALSE(contains(r.out, "-> Uploading File")) << r.out;
}

TEST_F(Tavocli, ExportFailures)
{
    // Three kinds of bad input: a raw file without measurements, a path that is never created, and
    // a file shorter than its header announces.
    const fs::path empty = home / "empty.z2d", missing = home / "missing.z2d", cut = home / "cut.z2d";
    ASSERT_TRUE(rawtest::write_file(empty.string(), rawtest::Image{}.bytes()));
    {
        // The header announces 4000 memory bytes of a full upload; the file ends after its first lines.
        rawtest::Image im;
        im.channels = {rawtest::Channel{}};
        im.flash_sapos = 4000;
        rawtest::Records r;
        // One time and two values on channel 0: enough for some table lines, far less than the
        // 4000 bytes set above.
        r.time(sek(12, 5, 2013, 14, 30, 0)).f32(0, 1.5f).f32(0, 2.5f);
        ASSERT_TRUE(rawtest::write_file(cut.string(), rawtest::raw_file(im, r)));
    }
    // The system's box as it is, and after it what happened.
    struct Case {
        // The cut file has no box: its readable lines are exported, and the message about the cut
        // comes with exit code 2. The other two rows have a box and no table.
        std::string file;
        int code;
        std::string box, reason;
    } cases[] = {
        {empty.string(), 3, "View File Error: '" + empty.string() + "' (Code 0)",
         "tavocli: The file holds no measurements (the logger's memory was empty)."},
        {missing.string(), 2, "View File Error: '" + missing.string() + "' (Code -1)",
         "tavocli: The file cannot be opened: No such file or directory."},
        {cut.string(), 2, "", "tavocli: '" + cut.string() + "' is cut: it holds "},
    };
    for (const auto &c : cases) {
        const Outcome r = run({"export", c.file});
        SCOPED_TRACE(c.file);
        EXPECT_EQ(r.code, c.code) << r.err;
        // When there is a box, the reason must follow it directly on the next line, for example
        // "... (Code 0)\ntavocli: The file holds no measurements"; searching for the joined text
        // checks the order as well.
        EXPECT_TRUE(contains(r.err, c.box + (c.box.empty() ? "" : "\n") + c.reason)) << r.err;
        EXPECT_TRUE(contains(r.out, c.box.empty() ? "-> Exported Data to" : "-> View File Error")) << r.out;
    }
    EXPECT_TRUE(fs::exists(home / "EXPORT" / "cut.csv")) << "the lines up to the cut are there";

    // A table written over its own raw file would lose the data, also through a second name.
    const fs::path raw = home / "kept.z2d";
    ASSERT_TRUE(rawtest::write_file(raw.string(), rawtest::Image{}.bytes()));
    // Both names lead to the same file, so a comparison of the path strings alone would not notice
    // that the target is the source.
    fs::create_hard_link(raw, home / "kept_link.z2d");
    const std::string before = slurp(raw);
    for (const fs::path &out : {raw, home / "kept_link.z2d"}) {
        const Outcome r = run({"export", raw.string(), out.string()});
        // The raw file holds no measurements, which gives code 3 in the table above. Code 2 here
        // shows that the refusal of the target takes precedence over that result.
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_TRUE(contains(r.err, "would replace the raw file")) << r.err;
    }
    // The exit code alone would not show whether the file had been touched, hence the comparison
    // with the bytes read before the loop.
    EXPECT_EQ(slurp(raw), before);
}

TEST_F(Tavocli, MeasureSyncAndSend)
{
    const Outcome m = run({"measure", "01A2B3"});
    ASSERT_EQ(m.code, 0) << m.err;
    EXPECT_TRUE(contains(m.out, "-> 4 Measures (Display Measure):\n#1:")) << m.out;

    const Outcome s = run({"sync", "01A2B3"});
    EXPECT_EQ(s.code, 0) << s.err;
    EXPECT_TRUE(contains(s.out, "-> Synchronise OK"));

    // 04D518 gets the text "cs" and two seconds of waiting for its answer, which the last check of
    // this test looks for.
    const Outcome t = run({"send", "04D518", "cs", "--wait", "2"});
    ASSERT_EQ(t.code, 0) << t.err;
    EXPECT_TRUE(contains(t.out, "<Command for #04D518: 'cs'>\n<Wake OK...>\n")) << t.out;
    EXPECT_TRUE(contains(t.out, "$S 4")) << "the sensor scan's answer: " << t.out;
}

TEST_F(Tavocli, ClearErasesOnlyWithYes)
{
    // The erased logger is one whose stored data no other test here needs. 1B004 would be a bad
    // choice, since several tests upload its memory.
    const Outcome c = run({"clear", "04D518", "--yes"});
    ASSERT_EQ(c.code, 0) << c.err;
    EXPECT_TRUE(contains(c.out, "-> Data Memory Cleared!"));
    const Outcome u = run({"upload", "04D518"});
    EXPECT_EQ(u.code, 3) << "nothing left to upload: " << u.err;
    // This text differs from "No new Data on the Logger", so the check tells an empty memory from
    // one that merely has nothing new.
    EXPECT_TRUE(contains(u.err, "No Data on the Logger"));
}

TEST_F(Tavocli, CtrlCCancelsAndNoDongleIsAnError)
{
    // The serial must be one that does not answer: the command is then still waiting when Ctrl-C
    // comes after 1.5 s. Left alone, it would end with code 1, as the identify test shows.
    const Outcome r = run({"identify", "123456"}, 1500ms);
    EXPECT_EQ(r.code, 4) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "tavocli: cancelled\n")) << r.err;
    EXPECT_FALSE(contains(r.out, "failed")) << "a cancel is no failure: " << r.out;

    // One dongle given as a URL and one as a device path; the wording differs, "could not be used"
    // against "could not be opened".
    struct Case {
        const char *dongle;
        const char *advice;
    } cases[] = {
        {"rfc2217://127.0.0.1:1", "the dongle 'rfc2217://127.0.0.1:1' could not be used"},
        {"/dev/tavo_no_such_port", "the dongle '/dev/tavo_no_such_port' could not be opened"},
    };
    for (const auto &c : cases) {
        ::setenv("TAVO_DONGLE", c.dongle, 1);
        // 01A2B3 does answer in the demo world, and silence would give code 1, so code 2 can be
        // put down to the dongle.
        const Outcome none = run({"identify", "01A2B3"});
        EXPECT_EQ(none.code, 2) << none.err;
        EXPECT_TRUE(contains(none.err, c.advice)) << none.err;
    }
}

TEST_F(Tavocli, ExportRefusesWhatWouldBlockAndLeavesNoTableBehind)
{
    const fs::path raw = home / "fine.z2d";
    const fs::path empty = home / "nodata.z2d";
    const fs::path fifo = home / "pipe";
    ASSERT_TRUE(rawtest::write_file(empty.string(), rawtest::Image{}.bytes()));
    // mkfifo fails if the path already exists, so anything of that name is removed first; removing
    // a missing file is no error.
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The refusals of a target need a raw file with measurements in it, otherwise "no data" could
    // be the cause of the failure. The upload is done here so that the test also works when it is
    // run alone.
    const Outcome up = run({"upload", "1B004"});
    ASSERT_EQ(up.code, 0) << up.err;
    // Earlier tests may have left more raw files of this logger; whichever comes first will do.
    // at() throws if there is none, instead of reading past the end.
    fs::copy_file(files_in(home / "DATA" / "1B004" / "raw", ".z2d").at(0), raw,
                  fs::copy_options::overwrite_existing);
    // Opening a FIFO normally waits until the other end is opened too, and no one opens it here.
    // An export that did not check the file type first could hang instead of failing.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int code;
        std::string text;
        fs::path absent;  // a file or folder the failed export must not leave
    } cases[] = {
        {"raw file is a FIFO",
         {"export", fifo.string(), (home / "f.csv").string()},
         2,
         "is not a regular file",
         home / "f.csv"},
        {"table into a FIFO", {"export", raw.string(), fifo.string()}, 2, "is not a regular file", {}},
        {"table into a device", {"export", raw.string(), "/dev/null"}, 2, "is not a regular file", {}},
        {"missing folder",
         {"export", raw.string(), (home / "nofolder" / "t.csv").string()},
         2,
         "the folder '" + (home / "nofolder").string() + "' does not exist",
         home / "nofolder"},
        {"no data",
         {"export", empty.string(), (home / "nodata.csv").string()},
         3,
         "(Code 0)",
         home / "nodata.csv"},
    };
    for (const Case &c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.text)) << c.name << ": " << r.err;
        // An empty path means that the row has nothing to check. In the "missing folder" row it is
        // the folder itself that must not have been created.
        EXPECT_TRUE(c.absent.empty() || !fs::exists(c.absent)) << c.name << " left " << c.absent;
    }
    // A table written to a temporary file and renamed over the target would have put a regular
    // file here.
    EXPECT_TRUE(fs::exists(fifo)) << "the FIFO was not replaced";

    // A failed export keeps an older table as it was; nothing but the table is left in its folder.
    const fs::path table = home / "tables" / "t.csv";
    fs::create_directories(table.parent_path());
    ASSERT_EQ(run({"export", raw.string(), table.string()}).code, 0);
    const std::string good = slurp(table);
    // The same target as the good table, now with a raw file that has no measurements: the export
    // has to fail before it touches what is there.
    EXPECT_EQ(run({"export", empty.string(), table.string()}).code, 3);
    EXPECT_EQ(slurp(table), good);
    EXPECT_EQ(files_in(table.parent_path(), ".csv").size(), 1u);
    // Counts entries of any name, so a leftover temporary with another extension is found too; the
    // check above sees .csv files only. The empty braces are a default iterator, which marks the
    // end.
    EXPECT_EQ(std::distance(fs::directory_iterator(table.parent_path()), {}), 1);
}

// The data folder on another file system (a tmpfs mounted for the test): an upload is stored by
// copy; a tmpfs too small for it keeps the work file, and the next upload does not overwrite it.
TEST_F(Tavocli, UploadIntoADataFolderOnAnotherFileSystem)
{
    const fs::path other = home / "stick";
    // The mount point has to exist before a file system can be mounted on it.
    fs::create_directories(other / "DATA");
    fs::copy_file(TAVOCLI_BIN, other / "tavocli", fs::copy_options::overwrite_existing);
    // Mounts a fresh, empty tmpfs over DATA with the given size limit and tells whether it worked.
    // While it is mounted, DATA is another file system than the program folder, so a file can't be
    // moved between them by a plain rename.
    auto mount_data = [&](const char *size) {
        return ::mount("tmpfs", (other / "DATA").c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    };
    if (!mount_data("4m")) GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN); skipped";
    const Outcome r = run_program((other / "tavocli").string(), {"upload", "1B004"});
    const auto raws = files_in(other / "DATA" / "1B004" / "raw", ".z2d");
    // Read now, because the content is gone after the unmount; raws keeps nothing but paths. The
    // assertions wait until after the unmount as well: a failed ASSERT leaves the test at once and
    // would leave the mount behind in home.
    const std::string first = raws.size() == 1 ? slurp(raws[0]) : "";
    ::umount2((other / "DATA").c_str(), MNT_DETACH);
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(raws.size(), 1u);
    EXPECT_TRUE(contains(r.out, "-> Uploading File: '" + raws[0].string() + "'")) << r.out;
    EXPECT_FALSE(fs::exists(other / "tavoworkd.tmp")) << "the work file goes once the copy is complete";

    // The first mount has shown that the rights are there, so a failure now is an error and no
    // reason to skip.
    ASSERT_TRUE(mount_data("16k"));
    const Outcome full = run_program((other / "tavocli").string(), {"upload", "1B004"});
    const auto left = files_in(other / "DATA" / "1B004" / "raw", ".z2d");
    // Counts entries of any name, where left sees .z2d files only, so a temporary would show up.
    // The order matters: a directory_iterator on a missing folder throws, so the existence check
    // comes before the raw folder is opened.
    const bool has_parts = std::distance(fs::directory_iterator(other / "DATA"), {}) > 0 &&
                           fs::exists(other / "DATA" / "1B004" / "raw") &&
                           std::distance(fs::directory_iterator(other / "DATA" / "1B004" / "raw"), {}) > 0;
    ::umount2((other / "DATA").c_str(), MNT_DETACH);
    EXPECT_EQ(full.code, 2) << full.err;
    EXPECT_TRUE(left.empty());
    EXPECT_FALSE(has_parts) << "neither a cut raw file nor a temporary is left";
    EXPECT_TRUE(contains(full.err, "No space left on device")) << full.err;
    EXPECT_TRUE(contains(full.err, "Can't rename file 'zq_workd.tmp' to '")) << "the system's box: " << full.err;
    EXPECT_TRUE(contains(full.err, "tavocli: the upload's work file ('zq_workd.tmp' above) is '" +
                                       (other / "tavoworkd.tmp").string() + "': could not "))
        << full.err;
    // temp lies in the program folder, outside the small tmpfs, so there is room for the data that
    // did not fit into DATA.
    const auto kept = files_in(other / "temp", ".z2d");
    ASSERT_EQ(kept.size(), 1u) << "the data are moved aside, where the next upload does not remove them";
    EXPECT_TRUE(contains(full.err, "the uploaded data are kept in '" + kept[0].string() + "'")) << full.err;
    EXPECT_FALSE(contains(full.out, "-> Uploading File")) << "said only once the file is stored: " << full.out;
    // The first upload, which did fit, gives the expected size. Its content was read before the
    // unmount, and the check for exactly one raw file makes sure that first is not the empty
    // fallback.
    EXPECT_EQ(progrun::memory_part(slurp(kept[0])).size(), progrun::memory_part(first).size())
        << "the whole upload is kept";
    EXPECT_FALSE(fs::exists(other / "tavoworkd.tmp"));
}

// The program folder itself on a full disk (a tmpfs a little larger than the program): an upload
// whose work file cannot be written leaves no part of it behind to keep the disk full, and an
// export that cannot be written says why after the system's box.
TEST_F(Tavocli, AFullProgramFolderIsSaidAndNotKeptFull)
{
    const fs::path folder = home / "full";
    fs::create_directories(folder);
    const auto program = fs::file_size(TAVOCLI_BIN);
    struct Case {
        const char *name;
        // 40 << 10 is 40960 bytes, too little for the work file; 300 << 10 is 307200 bytes, enough
        // for the upload but not for the table as well. The limits depend on how much 1B004 holds
        // in the demo world.
        uintmax_t room;  // bytes beside the program
        std::vector<std::string> expected;
    } cases[] = {
        {"work file",
         40 << 10,
         {"tavocli: nothing was stored; the part transferred was removed from '" +
          (folder / "tavoworkd.tmp").string() + "'; the program folder '" + folder.string() +
          "/' is full: make room there and upload again"}},
        {"table",
         300 << 10,
         {"tavocli - Error: Can't write to File '" + (folder / "EXPORT").string() + "/",
          "(Code -3)\ntavocli: The table cannot be written: No space left on device.\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Whole KiB, rounded down: a program of 1000000 bytes with 40960 bytes of room gives
        // 1040960 / 1024, so "size=1016k".
        const std::string size = "size=" + std::to_string((program + c.room) / 1024) + "k";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) != 0)
            GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN); skipped";
        // Copied after the mount, since the new file system is empty and hides what the folder
        // held before. This copy takes up the program's share of the size.
        fs::copy_file(TAVOCLI_BIN, folder / "tavocli");
        const Outcome r = run_program((folder / "tavocli").string(), {"upload", "1B004"});
        // Must be asked before the unmount: afterwards the path leads to the empty folder below,
        // and the file would seem to be gone in any case.
        const bool work_left = fs::exists(folder / "tavoworkd.tmp");
        ::umount2(folder.c_str(), MNT_DETACH);
        EXPECT_EQ(r.code, 2) << r.err;
        for (const std::string &text : c.expected) EXPECT_TRUE(contains(r.err, text)) << r.err;
        EXPECT_FALSE(work_left);
    }
}

TEST_F(Tavocli, LoggerTextNeverDrivesTheTerminal)
{
    auto world = SimRunner::from_json(R"({"seed": 5, "loggers": [
        {"serial": "0A0A0A", "name": "\u001b]0;PWN\u0007\u001b[31m", "stop_mode": 123, "hello_interval_ms": 300,
         "channels": [{"type": 1, "unit": "oC", "signal": {"kind": "constant", "base": 20}}],
         "memory": {"lines": 10, "end": "2013-05-12 14:30:00"}},
        {"serial": "0A0A0B", "name": "A\r\nCurrent Logger:", "stop_mode": 123, "hello_interval_ms": 300,
         "channels": [{"type": 1, "unit": "oC", "signal": {"kind": "constant", "base": 20}}],
         "memory": {"lines": 10, "end": "2013-05-12 14:30:00"}}]})");
    ASSERT_TRUE(world->start()) << world->error();
    // The doubled backslashes are literal: an escape byte has to appear as the four visible
    // characters \x1B, with upper-case digits.
    const std::string shown = "\\x1B]0;PWN\\x07\\x1B[31m";
    const Outcome id = run({"identify", "0A0A0A"});
    const Outcome list = run({"list", "--wait", "2"});  // the name from the cache the identify filled
    // Here the compiler makes a real escape byte. The text comes from the command line, not from a
    // logger, and its echo must be made visible in the same way.
    const Outcome sent = run({"send", "0A0A0A", "ab\x1b[2Jcd", "--wait", "0"});
    for (const Outcome *o : {&list, &id, &sent})
        EXPECT_EQ((o->out + o->err).find_first_of("\x1b\x07"), std::string::npos) << o->out << o->err;
    EXPECT_TRUE(contains(list.out, shown)) << list.out;
    EXPECT_TRUE(contains(id.out, "Found Logger: '" + shown + "'")) << id.out;
    EXPECT_TRUE(contains(sent.out, "ab\\x1B[2Jcd")) << sent.out;

    // A line break in a name forges no report line and no table row.
    const std::string broken = "A\\x0D\\x0ACurrent Logger:";
    const Outcome id2 = run({"identify", "0A0A0B"});
    ASSERT_EQ(id2.code, 0) << id2.err;
    EXPECT_TRUE(contains(id2.out, "\nFound Logger: '" + broken + "' V")) << id2.out;
    // The genuine line goes on with " #" and the serial. A forged one would end with the quote
    // that closes the name, so the quote in the pattern tells the two apart.
    EXPECT_EQ(id2.out.find("\nCurrent Logger:'"), std::string::npos) << id2.out;
    const Outcome up = run({"upload", "0A0A0B"});
    ASSERT_EQ(up.code, 0) << up.err;
    const auto raws = files_in(home / "DATA" / "A0A0B" / "raw", ".z2d");
    ASSERT_EQ(raws.size(), 1u);
    const std::string table = slurp(home / "EXPORT" / (raws[0].stem().string() + ".csv"));
    // The whole first line is compared, including its CR LF end, so the break inside the name must
    // not have ended the line early.
    EXPECT_EQ(table.substr(0, table.find('\n') + 1),
              "Logger: #0A0A0B '" + broken + "' - MRX_EXP2 - (CGI) Expander for TAVO - (V2.60, Mai 12 2013)\r\n");
    // The table has no "Current Logger" line of its own, so the shorter pattern without the quote
    // is enough.
    EXPECT_EQ(table.find("\nCurrent Logger"), std::string::npos);
}

// A logger whose every answer breaks on the way is not reported as silent.
TEST_F(Tavocli, DamagedRepliesAreNotCalledSilence)
{
    auto world = SimRunner::from_json(R"({"seed": 7, "loggers": [
        {"serial": "0C0C0C", "name": "Noisy", "stop_mode": 123, "hello_interval_ms": 300,
         "faults": {"bad_crc_rate": 1},
         "channels": [{"type": 1, "unit": "oC", "signal": {"kind": "constant", "base": 20}}],
         "memory": {"lines": 10, "end": "2013-05-12 14:30:00"}}]})");
    ASSERT_TRUE(world->start()) << world->error();
    const Outcome r = run({"identify", "0C0C0C"});
    // The exit code is the same as for a silent logger; the difference is in the message alone,
    // which is why the texts below are checked both ways.
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "logger #0C0C0C gave no usable reply: ")) << r.err;
    EXPECT_TRUE(contains(r.err, "damaged frames came in meanwhile (wrong check sums)")) << r.err;
    EXPECT_FALSE(contains(r.err, "did not answer")) << r.err;
}

// A memory over what one raw file carries (2 MiB) is read in one upload and stored in parts that
// chain (host/upload_file.h): each is announced and exported to a table of its own.
TEST_F(Tavocli, AMemoryOverOneRawFileIsStoredAndExportedInParts)
{
    // 2200000 bytes are 102848 more than 2 MiB (2097152), so two parts are expected, and the flash
    // size of 4194304 leaves room for them.
    auto world = SimRunner::from_json(R"({"seed": 6, "loggers": [
        {"serial": "0B0B0B", "name": "Big", "stop_mode": 123, "hello_interval_ms": 300, "flash_size": 4194304,
         "channels": [{"type": 1, "unit": "oC", "signal": {"kind": "constant", "base": 20}}],
         "memory": {"bytes": 2200000, "end": "2013-05-12 14:30:00"}}]})");
    ASSERT_TRUE(world->start()) << world->error();
    const Outcome r = run({"upload", "0B0B0B"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto raws = files_in(home / "DATA" / "B0B0B" / "raw", ".z2d");
    // Directory order is unspecified. Sorting puts the first part in front, because the '.' of
    // ".z2d" comes before the '[' of "[2]".
    std::sort(raws.begin(), raws.end());
    ASSERT_EQ(raws.size(), 2u);
    const std::string stem = raws[0].stem().string();
    EXPECT_EQ(raws[1].stem().string(), stem + "[2]");
    // In the table's name the brackets become underscores: the part "[2]" is exported as "_2_".
    const std::string tables[] = {stem + ".csv", stem + "_2_.csv"};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(raws[k].string());
        EXPECT_TRUE(contains(r.out, "-> Uploading File: '" + raws[k].string() + "'\n")) << r.out;
        const fs::path csv = home / "EXPORT" / tables[k];
        EXPECT_TRUE(contains(r.out, "-> Exported Data to '" + csv.string() + "'")) << r.out;
        EXPECT_TRUE(fs::exists(csv));
    }
    EXPECT_LT(r.out.find("Uploading File: '" + raws[0].string()),
              r.out.find("Uploading File: '" + raws[1].string()))
        << "in memory order: " << r.out;
    // The second part begins where the first ends and runs to the end of the logger's memory.
    auto be32 = [](const std::string &f, size_t at) {
        return uint32_t(uint8_t(f[at])) << 24 | uint32_t(uint8_t(f[at + 1])) << 16 |
               uint32_t(uint8_t(f[at + 2])) << 8 | uint8_t(f[at + 3]);
    };
    const std::string first = slurp(raws[0]), second = slurp(raws[1]);
    const size_t part1 = progrun::memory_part(first).size();
    // The offsets 19 and 23 are places in the raw file's header. The start of the second part must
    // equal the length of the first, so that no byte is missing or stored twice.
    EXPECT_EQ(be32(second, 19), part1) << "rtc_incpos of the second part";
    // The end is a position in the logger's memory, counted from its beginning, not the length of
    // this part. That is why it can exceed the limit for a single raw file, as the next check
    // demands.
    EXPECT_EQ(be32(second, 23), part1 + progrun::memory_part(second).size()) << "flash_sapos of the second part";
    EXPECT_GT(be32(second, 23), uint32_t(VP_RAW_MEMORY_MAX));
}

}  // namespace
