// tavocli's command-line reader against its table: which lines it refuses with which message, and
// what it reads from the lines it takes.
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds lists of words to cli::parse_command_line and compares the parsed line with what is
// expected; no command is run. Every case goes through parse, which puts the program's name in
// front as argv[0], so the cases hold just the words a user types. Refusals sit in one table of
// words, message and command, while accepted lines are read back through the accessors of the
// result. An accessor's second argument is what comes back when the option was not given.
cli::ParsedLine parse(const std::vector<std::string> &words)
{
    // The pointers borrow the text of words, which for a braced list lives only until the caller's
    // statement ends, so a result that is read later must not point into it.
    std::vector<const char *> argv{"tavocli"};
    for (const std::string &w : words) argv.push_back(w.c_str());
    // With no words argc is still 1, the program's name alone.
    return cli::parse_command_line(static_cast<int>(argv.size()), argv.data());
}

// One row of the refusal table. The message is compared whole, so any change of wording has to be
// made here too.
struct Refused {
    std::vector<std::string> words;
    std::string error;
    std::string command;  // whose usage line the error shows; empty: the program's
};

// The command is empty when the fault is met before a command is known: '--bogus list' shows the
// program's usage, 'list --bogus' that of list. '--db x.sqlite list' still names list, because
// whether a known option belongs can be judged only once the command is read.
TEST(CliCommandLine, RefusesWithOneMessagePerFault)
{
    // With two faults in a line the first one is reported: 'identify 01A2B3 --wait 3 --full'
    // complains of --wait. Ranges are tried one step outside their bounds, such as 3601 for
    // 0..3600 and 0 for 1..2678400.
    const std::vector<Refused> cases = {
        // unknown options and commands
        {{"list", "--bogus"}, "unknown option '--bogus'", "list"},
        {{"--bogus", "list"}, "unknown option '--bogus'", ""},
        {{"identify", "-x=1"}, "unknown option '-x=1'", "identify"},
        {{"foo"}, "unknown command 'foo'", ""},
        {{"foo", "--help"}, "unknown command 'foo'", ""},
        // an option of another command, before or after the command
        {{"identify", "01A2B3", "--full"}, "--full is not an option of identify", "identify"},
        {{"--db", "x.sqlite", "list"}, "--db is not an option of list", "list"},
        {{"collect", "--yes"}, "--yes is not an option of collect", "collect"},
        {{"db", "01A2B3", "--once"}, "--once is not an option of db", "db"},
        {{"identify", "01A2B3", "--wait", "3", "--full"}, "--wait is not an option of identify", "identify"},
        // missing and empty values
        {{"list", "--wait"}, "--wait needs seconds", "list"},
        {{"upload", "01A2B3", "--retries"}, "--retries needs a number", "upload"},
        {{"db", "01A2B3", "--from"}, "--from needs a value", "db"},
        {{"--dongle"}, "--dongle needs a URL or a device path", ""},
        {{"--dongle=", "list"}, "--dongle needs a URL or a device path, not an empty text", ""},
        {{"import", "a.z2d", "--db="}, "--db needs a value, not an empty text", "import"},
        {{"collect", "--serials="}, "--serials needs a value, not an empty text", "collect"},
        // values out of range or of the wrong form, in both forms
        {{"list", "--wait", "3601"}, "--wait takes 0..3600 seconds, not '3601'", "list"},
        {{"list", "--wait=-1"}, "--wait takes 0..3600 seconds, not '-1'", "list"},
        {{"list", "--wait="}, "--wait takes 0..3600 seconds, not ''", "list"},
        {{"upload", "01A2B3", "--retries", "101"}, "--retries takes 0..100, not '101'", "upload"},
        {{"collect", "--retries=2.5"}, "--retries takes 0..100, not '2.5'", "collect"},
        {{"collect", "--every", "0"}, "--every takes 1..2678400 seconds, not '0'", "collect"},
        {{"collect", "--sync-limit", "31622401"},
         "--sync-limit takes 0..31622400 seconds, not '31622401'",
         "collect"},
        {{"collect", "--mqtt", "localhost"}, "--mqtt takes mqtt://HOST[:PORT], not 'localhost'", "collect"},
        {{"collect", "--serials", "01A2B3,XYZ"}, "not a logger serial in --serials: 'XYZ'", "collect"},
        {{"db", "01A2B3", "--to", "2024-13-01"},
         "--to takes Unix seconds or YYYY-MM-DD[ hh:mm[:ss]], not '2024-13-01'",
         "db"},
        {{"list", "--json=1"}, "--json takes no value", "list"},
        {{"--help=1"}, "--help takes no value", ""},
        // missing and extra arguments, arguments of the wrong form
        {{"identify"}, "missing SERIAL", "identify"},
        {{"send", "01A2B3"}, "missing TEXT", "send"},
        {{"import"}, "missing FILE.z2d", "import"},
        {{"identify", "01A2B3", "extra"}, "unexpected argument 'extra'", "identify"},
        {{"export", "a.z2d", "b.csv", "c"}, "unexpected argument 'c'", "export"},
        {{"collect", "-"}, "unexpected argument '-'", "collect"},
        {{"identify", "1000000"},
         "not a logger serial: '1000000' (1 to 6 hexadecimal digits as 'tavocli list' shows them, e.g. 01A2B3 or "
         "#01A2B3)",
         "identify"},
        {{"db", "01A2B3", "256"}, "CHANNEL is a number 1..255, not '256'", "db"},
        {{"send", "01A2B3", ""}, "TEXT is empty", "send"},
        // options that exclude each other
        {{"upload", "01A2B3", "--new", "--full"}, "--full and --new exclude each other", "upload"},
        {{"collect", "--every", "60", "--once"}, "--once and --every exclude each other", "collect"},
        {{"db", "01A2B3", "--csv", "--json"}, "--csv and --json exclude each other", "db"},
        // the jobs without a window
        {{"params", "01A2B3", "--save"}, "--save needs a file name", "params"},
        {{"params", "01A2B3", "--write="}, "--write needs a file name, not an empty text", "params"},
        {{"params", "01A2B3", "--set=a=1"}, "--set takes no value", "params"},
        {{"scan", "04D518", "--position"}, "--position needs INDEX=POS", "scan"},
        {{"scan", "04D518", "--set"}, "--set is not an option of scan", "scan"},
        {{"firmware", "01A2B3"}, "missing FILE.bin", "firmware"},
        {{"firmware", "01A2B3", "a.bin", "b.bin"}, "unexpected argument 'b.bin'", "firmware"},
        {{"dongle-firmware", "a.bin", "--apply"},
         "--apply is not an option of dongle-firmware",
         "dongle-firmware"},
        {{"web-upload", "--db", "x"}, "--db is not an option of web-upload", "web-upload"},
    };
    for (const Refused &c : cases) {
        const cli::ParsedLine l = parse(c.words);
        // The rows have no names, so the printed words tell which one failed; EXPECT lets the loop
        // go on to the remaining rows.
        const std::string line = ::testing::PrintToString(c.words);
        EXPECT_EQ(l.error, c.error) << line;
        EXPECT_EQ(l.error_command, c.command) << line;
    }
}

TEST(CliCommandLine, ReadsValuesInEitherFormAndOrder)
{
    // '=' or the next word, before or after the command; a repeated option counts once, the last.
    for (const auto &words : std::vector<std::vector<std::string>>{
             {"list", "--wait=7"}, {"--wait", "7", "list"}, {"list", "--wait", "1", "--wait", "7"}}) {
        const cli::ParsedLine l = parse(words);
        EXPECT_EQ(l.error, "") << ::testing::PrintToString(words);
        EXPECT_EQ(l.command, "list");
        // The fallback -1 lies outside 0..3600, so it cannot be mistaken for a value that was
        // read.
        EXPECT_EQ(l.number("--wait", -1), 7);
    }

    // A serial is hexadecimal, with or without '#', in either case and without leading zeros:
    // '#1a2b3' gives 0x1A2B3. The second argument, 7, is the channel.
    cli::ParsedLine l = parse({"db", "#1a2b3", "7", "--from", "1700000000", "--csv", "--dongle", "rfc2217://h:1"});
    EXPECT_EQ(l.error, "");
    EXPECT_EQ(l.serial, 0x1A2B3u);
    EXPECT_EQ(l.channel, 7);
    EXPECT_EQ(l.time("--from", 0), 1700000000);
    // --to was not given, so the fallback comes back.
    EXPECT_EQ(l.time("--to", -5), -5);
    EXPECT_TRUE(l.has("--csv"));
    EXPECT_FALSE(l.has("--json"));
    EXPECT_EQ(l.text("--dongle"), "rfc2217://h:1");

    // --serials is split at the commas, and an entry may carry 0x: '1,0x2' gives 1 and 2.
    l = parse({"collect", "--every=60", "--serials", "1,0x2", "--retries", "0"});
    EXPECT_EQ(l.error, "");
    EXPECT_EQ(l.number("--every", 0), 60);
    EXPECT_EQ(l.serials("--serials"), (std::vector<unsigned>{1, 2}));
    // A given 0 must stay apart from an option that is absent, which would yield the fallback 2.
    EXPECT_EQ(l.number("--retries", 2), 0);
}

TEST(CliCommandLine, ReadsTheJobsAssignmentsAndFiles)
{
    // The NAME=VALUE words after --set are arguments; a value may hold blanks and '='.
    cli::ParsedLine l = parse({"params", "01A2B3", "--set", "userdata.periode=5 min", "a=b=c", "--yes"});
    EXPECT_EQ(l.error, "");
    EXPECT_EQ(l.serial, 0x1A2B3u);
    // The serial stays in args as its first word although it is also read into l.serial. 'a=b=c'
    // arrives uncut, so splitting NAME from VALUE is left to whoever uses args.
    EXPECT_EQ(l.args, (std::vector<std::string>{"01A2B3", "userdata.periode=5 min", "a=b=c"}));
    EXPECT_TRUE(l.has("--set"));
    EXPECT_TRUE(l.has("--yes"));

    // Both ways of giving a value in one line: --write takes the next word, --save the text after
    // '='.
    l = parse({"params", "01A2B3", "--write", "a.z2p", "--save=b.txt", "--json"});
    EXPECT_EQ(l.error, "");
    EXPECT_EQ(l.text("--write"), "a.z2p");
    EXPECT_EQ(l.text("--save"), "b.txt");

    l = parse({"web-upload"});
    EXPECT_EQ(l.error, "") << "without files: the pending ones";
    l = parse({"web-upload", "a.z2d", "b.z2p", "--yes"});
    EXPECT_EQ(l.args, (std::vector<std::string>{"a.z2d", "b.z2p"}));

    // '2=-1' is kept as text; the reader does not split it into index and position.
    l = parse({"scan", "04D518", "--position", "2=-1", "--export", "--apply", "--yes"});
    EXPECT_EQ(l.error, "");
    EXPECT_EQ(l.text("--position"), "2=-1");
    EXPECT_TRUE(l.has("--export") && l.has("--apply"));
}

TEST(CliCommandLine, ArgumentsThatLookLikeOptions)
{
    // A send text may begin with one '-'; after "--" every word is an argument.
    cli::ParsedLine l = parse({"send", "01A2B3", "-x", "--wait", "2"});
    EXPECT_EQ(l.error, "");
    // ASSERT, because the next line indexes args[1].
    ASSERT_EQ(l.args.size(), 2u);
    EXPECT_EQ(l.args[1], "-x");
    EXPECT_EQ(l.number("--wait", -1), 2);

    // The '--' itself is not kept as an argument.
    l = parse({"import", "--", "-a.z2d", "--b.z2d"});
    EXPECT_EQ(l.error, "");
    EXPECT_EQ(l.args, (std::vector<std::string>{"-a.z2d", "--b.z2d"}));

    // Here '-x' stands where the serial belongs, so it counts as an option; only the text after
    // the serial may begin with a dash.
    EXPECT_EQ(parse({"send", "-x"}).error, "unknown option '-x'");
    // Two dashes make an option even in the place of the text.
    EXPECT_EQ(parse({"send", "01A2B3", "--x"}).error, "unknown option '--x'");
}

TEST(CliCommandLine, HelpSkipsTheArgumentChecks)
{
    // Without --help this line would be refused with 'missing SERIAL'.
    cli::ParsedLine l = parse({"identify", "--help"});
    EXPECT_EQ(l.error, "");
    EXPECT_TRUE(l.help);
    l = parse({"-h"});
    EXPECT_EQ(l.error, "");
    EXPECT_TRUE(l.help);
    EXPECT_EQ(l.command, "");
    // The values are still read.
    EXPECT_EQ(parse({"list", "--help", "--wait", "x"}).error, "--wait takes 0..3600 seconds, not 'x'");
    // An empty command line is no fault to the reader; what happens then is up to its caller.
    EXPECT_EQ(parse({}).error, "");
}

}  // namespace
