// command_table: what tavocli's command line may hold: its usage text, its options with their
// values, and for each command its arguments, options and help.
#include "command_line.h"

#include <array>
#include <utility>

namespace cli {

// The help for the program as a whole. The parser reads none of it: a new command or option needs
// its row in kCommands or kOptions and its line here, and ranges written here must be changed by
// hand with the rows. The name has external linkage because command_line.h declares it extern; a
// const at namespace scope would otherwise be private to this file.
const char kUsage[] =
    "usage: tavocli [--dongle URL] COMMAND [ARGUMENTS] [OPTIONS]\n"
    "Works with the wireless data loggers through the wireless USB dongle, without a window.\n"
    "\n"
    "commands:\n"
    "  list [--wait SECONDS]          loggers in range: serial, signal, marks, name\n"
    "  identify SERIAL                identify a logger and print its status report\n"
    "  measure SERIAL                 take one measurement and print the values\n"
    "  sync SERIAL                    set the logger's clock to the PC's clock\n"
    "  clear SERIAL --yes             erase the logger's data memory, start a new record\n"
    "  upload SERIAL [--full|--new]   read the data memory to disk and export it as CSV\n"
    "  export FILE.z2d [OUT.csv]      convert a raw data file into a CSV table (no dongle)\n"
    "  send SERIAL TEXT [--wait S]    send a text command, print the text answers\n"
    "  params SERIAL [--set NAME=VALUE...] [--write FILE] [--save FILE] [--yes]\n"
    "                                 show, save, change and write the logger's parameters\n"
    "  firmware SERIAL FILE.bin --yes  download new firmware into the logger\n"
    "  dongle-firmware FILE.bin --yes  download new firmware into the wireless USB dongle\n"
    "  web-upload [FILE...]           send data or parameter files to their internet server\n"
    "  scan SERIAL [--export] [--apply]   scan the digital temperature sensors on the bus\n"
    "  import FILE.z2d... [--db URL]  import raw data files into the measurement store\n"
    "  db SERIAL [CHANNEL] [--from T] [--to T] [--csv|--json]   print a stored series\n"
    "  collect [--once|--every S] [--serials S1,S2] [--db URL] [--mqtt URL] [--sync-limit S]\n"
    "                                 read every logger in range into the store, in rounds\n"
    "  status [--db URL] [--stale N] [--json]   what the collectors left: per logger and round\n"
    "  notify --test [--rules FILE]   send a test notice to every alarm route\n"
    "  report SERIAL [CHANNEL...] [--from T] [--to T] (--pdf FILE|--csv FILE|--json)\n"
    "                                 an audit report of the stored values; report --verify FILE.pdf\n"
    "  serve [--listen ADDR:PORT] [--db URL] [--token-file FILE] [--receive-key-file FILE]\n"
    "                                 the store as a web page and API, and an upload receiver\n"
    "  serve --add-user NAME [--users FILE]   add a user of the web page (password from the terminal)\n"
    "\n"
    "options of every command:\n"
    "  --dongle URL   the dongle: rfc2217://HOST:PORT or a device path such as /dev/ttyUSB0\n"
    "                 (default: $TAVO_DONGLE, else the first wireless USB dongle found,\n"
    "                 /dev/tavo-dongle first)\n"
    "  --help         this text; 'tavocli COMMAND --help' explains one command\n"
    "  --version      the version of this build\n"
    "option of upload:\n"
    "  --retries N    retries in a row of a lost connection without asking (0..100, default 10)\n"
    "An option's value may also follow an '=': --wait=10.\n"
    "\n"
    "SERIAL is a logger's serial number in hexadecimal as 'list' shows it: #0A1B2C or 0A1B2C.\n"
    "Files go to the program folder, the same one the desk program uses: next to tavocli when\n"
    "that folder is writable, else $XDG_DATA_HOME/tavoshell (~/.local/share/tavoshell); there\n"
    "tavoshell.ini names the data folder (DATA) and the export folder (EXPORT).\n"
    "Results go to stdout; progress and messages to stderr (a bar on a terminal, else lines).\n"
    "Ctrl-C cancels the running command cleanly; a second Ctrl-C ends tavocli at once.\n"
    "Nothing is written to a logger or the dongle without --yes.\n"
    "Environment: TAVO_DONGLE (as --dongle), TAVOCLI_DEBUG=1 (the library's debug messages).\n"
    "exit codes: 0 ok, 1 no reply, 2 error, 3 no data, 4 cancelled (Ctrl-C).\n"
    "\n"
    "examples:\n"
    "  tavosim --port 0 &                 # a simulated dongle; prints its rfc2217:// URL\n"
    "  tavocli --dongle rfc2217://127.0.0.1:PORT list\n"
    "  tavocli identify 01A2B3\n"
    "  tavocli upload 01A2B3 --new\n"
    "  tavocli export DATA/1A2B3/raw/1A2B3_20240101120000.z2d table.csv\n";

namespace {

// The range 0..3600 stands in the --wait row, which list, send and collect share, so a new limit
// there changes all three commands. The default of 5 s is not in the row: an OptionRow has no
// field for one, and ParsedLine::number() takes the fallback from its caller, which allows collect
// its own default of 10 s.
const char kHelpList[] = "usage: tavocli list [--wait SECONDS] [--json]\n"
                         "Listens to the loggers' hello beacons for 5 s (--wait: 0..3600 s) and prints one line\n"
                         "per logger heard: serial, signal value (0..255), marks, name. Marks: '*' connected to\n"
                         "this dongle, '(*)' to another one, '^' connected; '<ALARM>' active alarm, '(Alarm)'\n"
                         "alarm in the data. A name in parentheses comes from the parameters saved at the last\n"
                         "identification. --json: one object per logger: serial, rssi, connection ('ours',\n"
                         "'other', 'connected' or ''), alarm ('active', 'in data' or ''), name.\n"
                         "Exit code 1 when no logger was heard.\n"
                         "example: tavocli list --wait 10\n";

// As with each of these texts, the first line must be a usage line that can stand alone, because
// usage_error() prints the text up to its first line break below the message. 'tavocli identify'
// without a serial gives 'missing SERIAL' and then this line. The row lists --json alone, so
// --wait is refused as not an option of identify.
const char kHelpIdentify[] =
    "usage: tavocli identify SERIAL [--json]\n"
    "Connects the logger, reads its device information and prints the status report: clock\n"
    "and its deviation from the PC clock, memory use, period, alarms. Its parameters are\n"
    "saved in the data folder (DATA/<serial>/par) and in the name cache (temp), as the desk\n"
    "program does. --json: one object: serial, name, firmware, clock, deviation (s ahead\n"
    "of the PC), period (s), channels, memory_size, memory_used, memory_uploaded (bytes),\n"
    "alarm ('active', 'in data' or '').\n"
    "Exit code 1 when the logger does not answer.\n"
    "example: tavocli identify 01A2B3\n";

// SERIAL is checked by its name in the row, before the command runs: 'measure 0' is told as no
// logger serial, since parse_serial() refuses 0. The row names one argument, so 'measure 01A2B3 1'
// ends with an unexpected argument '1': a single channel cannot be picked here.
const char kHelpMeasure[] =
    "usage: tavocli measure SERIAL [--json]\n"
    "Identifies the logger, makes it take one measurement now and prints the values, one\n"
    "line per channel (the measurement is not logged). --json: one object per channel:\n"
    "serial, channel (numbered as the export names them), value (null for an error code),\n"
    "unit, error.\n"
    "Exit code 1 when the logger does not answer.\n"
    "example: tavocli measure 01A2B3\n";

// The row has an empty option list. Even so --dongle passes, which takes() lets through for each
// command, and --help, which is kept apart from the options. --yes is refused as not an option of
// sync, so a script must not add it out of habit.
const char kHelpSync[] = "usage: tavocli sync SERIAL\n"
                         "Identifies the logger and sets its clock to the PC's clock.\n"
                         "Exit code 1 when the logger does not answer.\n"
                         "example: tavocli sync 01A2B3\n";

// The parser does not demand --yes: 'clear 01A2B3' is a valid line for it, and has("--yes") is
// merely false. The code that runs the command has to make that test before anything is erased,
// and return the exit code 2 promised here.
const char kHelpClear[] = "usage: tavocli clear SERIAL --yes\n"
                          "Identifies the logger and erases its data memory; a new record starts. Without --yes\n"
                          "nothing is erased (exit code 2). Upload the data first.\n"
                          "Exit code 1 when the logger does not answer.\n"
                          "example: tavocli upload 01A2B3 && tavocli clear 01A2B3 --yes\n";

// --full and --new stand as an exclusive pair in the row, so both together are a usage error. With
// neither given the parser sets nothing, and the default named here is for the command to apply;
// testing for --full alone would miss the plain call. --retries is a whole number: 2.5 is refused
// with the range 0..100.
const char kHelpUpload[] =
    "usage: tavocli upload SERIAL [--full|--new] [--retries N]\n"
    "Identifies the logger and reads its data memory, the whole memory (--full, the default)\n"
    "or only what was not uploaded before (--new), into the raw file\n"
    "DATA/<serial>/raw/<serial>_<time>.z2d, then exports it as EXPORT/<serial>_<time>.csv.\n"
    "A lost connection is retried up to N times in a row (0..100, default 10) when stdin is\n"
    "not a terminal; each block that comes through starts the count again. On a terminal\n"
    "you are asked. A cancelled or failed upload stores nothing; a memory larger than a raw\n"
    "file can carry (2 MiB) is refused before the transfer.\n"
    "Exit codes: 1 the logger does not answer, 3 it has no (new) data.\n"
    "example: tavocli upload 01A2B3 --new\n";

// The parser checks the number of words, not their endings: FILE.z2d must be there, OUT.csv may
// be, and a third word is unexpected. Whether OUT.csv was given shows in the size of args, 1 or 2.
// That the input exists and holds data is not known until the command runs.
const char kHelpExport[] = "usage: tavocli export FILE.z2d [OUT.csv]\n"
                           "Converts a raw data file into a CSV table, by default in the export folder under the\n"
                           "file's name. Needs no dongle. An existing OUT.csv is replaced once the new table is\n"
                           "complete; the folder of OUT.csv must exist. FILE.z2d and OUT.csv are regular files.\n"
                           "Exit code 3 when the file holds no data.\n"
                           "example: tavocli export DATA/1A2B3/raw/1A2B3_20240101120000.z2d table.csv\n";

// A TEXT such as '-5' is taken even without '--' once SERIAL has been read, through the row's
// text_arg. One that begins with '--' does need it, as it would be looked up as an option. After
// '--' no option is read any more, so --wait goes before it: 'send 04D518 --wait 5 -- --x' gives
// the TEXT '--x'.
const char kHelpSend[] = "usage: tavocli send SERIAL TEXT [--wait SECONDS]\n"
                         "Sends TEXT to the logger as a text command (a TEXT beginning with '$' goes to the\n"
                         "dongle without the '$') and prints the text answers that arrive within 3 s (--wait:\n"
                         "0..3600 s). Quote a TEXT with blanks; put '--' before a TEXT that begins with '-'.\n"
                         "Exit code 1 when the logger does not answer.\n"
                         "example: tavocli send 04D518 cs --wait 5\n";

// The row has one required name and repeats, so at least one file is needed and more may follow;
// 'import' alone gives 'missing FILE.z2d'. The words arrive in args in the order typed. Of --db
// the parser refuses just an empty text, so telling a SQLite file from a server is left to the
// command.
const char kHelpImport[] =
    "usage: tavocli import FILE.z2d... [--db URL] [--json]\n"
    "Imports raw data files (the desk program's DATA/<serial>/raw/*.z2d) into the measurement store:\n"
    "one series per logger and channel, numbered as the CSV export names the channels (from 1; the\n"
    "housekeeping channels HK-Bat.. as 241..). A value that is already stored is not added again, so\n"
    "a file may be imported twice and a full upload may follow incremental ones. One line per file;\n"
    "--json: one JSON object per file (file, serial, name, lines, added, events, untimed, result).\n"
    "--db: a SQLite file (FILE or sqlite:FILE) or a PostgreSQL server (postgresql://...);\n"
    "default DATA/tavo.sqlite. Exit code 2 when a file could not be imported (the others are),\n"
    "3 when no file held measurements.\n"
    "example: tavocli import DATA/1A2B3/raw/*.z2d\n";

// The forms of T are those of parse_time(); a blank in one needs quotes in a shell, or a 'T' in
// its place: 2024-01-01T12:30. --csv is a plain flag here and takes no file: in 'db 01A2B3 --csv
// out.csv' the last word becomes CHANNEL and is refused as no number 1..255. Hence the '>' in the
// example.
const char kHelpDb[] =
    "usage: tavocli db SERIAL [CHANNEL] [--from T] [--to T] [--csv|--json] [--db URL]\n"
    "Prints the stored values of a logger (all channels, or CHANNEL) by time: time, channel, value\n"
    "and unit, separated by tabs; --csv a table with a header line; --json one object per value\n"
    "(serial, channel, ts, time, value, unit, error; value null where the logger stored an error).\n"
    "T: Unix seconds, or local time 'YYYY-MM-DD', 'YYYY-MM-DD hh:mm' or 'YYYY-MM-DD hh:mm:ss'.\n"
    "Exit code 3 when nothing is stored in that range.\n"
    "example: tavocli db 01A2B3 1 --from 2024-01-01 --csv > tank.csv\n";

// The limits in the rows fit the marks in CollectOptions for an option not given. keep_days 0
// keeps all, so --keep begins at 1; sync_limit below 0 means no sync, so --sync-limit may be 0.
// --every ends at 31 * 86400 = 2678400 s, --sync-limit at 366 * 86400 = 31622400 s. After a usage
// error just the first of the three usage lines is shown.
const char kHelpCollect[] =
    "usage: tavocli collect [--once | --every SECONDS] [--serials S1,S2,...] [--db URL]\n"
    "                       [--mqtt mqtt://HOST:PORT] [--mqtt-prefix P] [--name NAME] [--export]\n"
    "                       [--sync-limit SECONDS] [--wait SECONDS] [--keep DAYS] [--json]\n"
    "One round: listens for the loggers' beacons (--wait, default 10 s), then for each logger heard\n"
    "(or each of --serials): identifies it; when it has new data, uploads them (all of the memory\n"
    "the first time), stores the raw file as the desk program does (--export: also its CSV table)\n"
    "and imports the new values into the store (--db as for import); with --sync-limit sets its\n"
    "clock when it deviates more than that. A logger that fails is tried again in the next round;\n"
    "a raw file the store could not take is imported at the start of a later round, as are the\n"
    "kept raw files of a new store. Each round ends with one line per logger: serial, name, new\n"
    "lines, bytes, result (--json: JSON objects with the fields serial, name, lines, added, bytes,\n"
    "result, synced, untimed, dropped, pending, backlog, backlog_added, waiting, sent, file, error).\n"
    "--name names the collector in the store and on the broker (default: the host name).\n"
    "--keep drops the stored values older than that many days after each round (the raw files stay).\n"
    "Alarms (a value beyond its channel's limits, the beacons' alarm mark, a logger not read, a low\n"
    "battery, a clock off, values that could not be stored) go to people: --rules FILE (TOML: routes\n"
    "by mail, webhook or command, with filters and repeat intervals), or --smtp\n"
    "smtp://[USER:PASSWORD@]HOST:PORT --mail-to A[,B] and --webhook URL; each tells when it clears.\n"
    "--every repeats the rounds (the time from start to start) until SIGINT or SIGTERM, which end\n"
    "the running step cleanly. --mqtt publishes live values, alarms and the newly stored values\n"
    "(tavo/<serial>/<channel>, tavo/<serial>/alarm, Home Assistant discovery; --mqtt-prefix\n"
    "replaces 'tavo' for the site).\n"
    "Exit codes: 0 every logger read, 1 a logger did not answer or none was heard, 2 an error.\n"
    "example: tavocli collect --every 3600 --mqtt mqtt://localhost:1883\n";

// The parser takes 'notify' without --test, since a row can name required arguments but no
// required options; the command has to look for the flag itself. The route options share their
// rows with collect. '--mail-to A,B' arrives as one text with its comma, because of the value
// kinds only Serials splits a list.
const char kHelpNotify[] =
    "usage: tavocli notify --test [--rules FILE] [--smtp URL --mail-to A[,B]] [--webhook URL] [--name NAME]\n"
    "Sends one test notice to every route of the rules file and of the command line, and says for\n"
    "each whether it was delivered. Exit code 0 when all were, 2 otherwise.\n"
    "example: tavocli notify --test --rules /etc/tavo/alarms.toml\n";

const char kHelpServe[] =
    "usage: tavocli serve [--listen ADDRESS:PORT] [--db URL] [--users FILE] [--token-file FILE]\n"
    "                     [--receive-key-file FILE]\n"
    "       tavocli serve --add-user NAME [--users FILE]\n"
    "Serves the measurement store (--db as for import) over HTTP until Ctrl-C: an overview of every\n"
    "logger at /, a page per logger with charts, table, events and CSV/JSON downloads, a JSON API\n"
    "under /api/v1 (loggers, loggers/SERIAL/channels, .../series?channel=N&from=T&to=T&max_points=N,\n"
    ".../events, alarms, status) and Prometheus metrics at /metrics. Never talks to the dongle.\n"
    "Listens on 127.0.0.1:8080 unless --listen says otherwise ([::1]:8080 for IPv6, port 0 any free\n"
    "one). Any other address than a loopback one needs users or a token, and then every reader logs\n"
    "in: users log into the page with name and password; the token (the first line of --token-file,\n"
    "16 characters or more) is for programs, sent as 'Authorization: Bearer TOKEN', or typed into\n"
    "the page's login form.\n"
    "--add-user NAME adds a user to the users file (or gives it a new password) and ends: the\n"
    "password is read from the terminal without echo, or from standard input's first line when it\n"
    "is no terminal; it is stored as a slow salted hash (PBKDF2-SHA256). --users FILE: the users\n"
    "file (default web_users in the program folder).\n"
    "--receive-key-file FILE makes the server an internet server for the loggers' uploads: the\n"
    "file's first line is the key, 16 to 24 letters, digits, '-' or '_'. A logger (or the desk\n"
    "program, or tavocli web-upload) whose internet parameters name this host and port and the\n"
    "script /in/KEY/upload.php (any name after the key) has its raw data files stored in the data\n"
    "folder and imported into the store, and its parameter files stored with its parameters.\n"
    "example: tavocli serve --listen 0.0.0.0:8080 --receive-key-file /etc/tavo/upload.key\n";

// SERIAL is optional in the row because '--verify FILE.pdf' comes without one, so the parser does
// not report a missing serial; ParsedLine::serial is then 0, which parse_serial() does not accept
// as a serial. '--csv out.csv' reads a file name after 'report' through kFileFlags; before it the
// command is not yet known and --csv takes no value. --paper accepts any text that is not empty,
// so its two words are for the command to check.
const char kHelpReport[] =
    "usage: tavocli report SERIAL [CHANNEL...] [--from T] [--to T] (--pdf FILE | --csv FILE | --json)\n"
    "                      [--paper a4|letter] [--energy KJ_PER_MOL] [--site NAME] [--db URL]\n"
    "       tavocli report --verify FILE.pdf [--db URL]\n"
    "An audit report of the values the store (--db as for import) holds for the logger from --from\n"
    "to --to (T as for db; default: everything stored up to now), all channels or those named:\n"
    "the logger, its channels with units and alarm limits, the range asked and the range covered,\n"
    "the time zone; per channel the number of values, minimum and maximum with their times, mean,\n"
    "standard deviation, the mean kinetic temperature of temperature channels (--energy, default\n"
    "83.144 kJ/mol), time above and below the limits with the excursions and the longest one, gaps\n"
    "(more than 1.5 periods without a value) and error values by kind, a table per day for ranges\n"
    "longer than two days; the events; who made it, when, from which store, and a SHA-256 over the\n"
    "values used. The limits come from the logger's parameters in its raw files in the data folder.\n"
    "--pdf FILE: pages of A4 (--paper letter: Letter) with a chart per channel; --csv FILE: the same\n"
    "figures, one record type per line in the first column; --json: one object on stdout. FILE '-'\n"
    "is stdout. Put --csv after the command: elsewhere it is the flag of 'db'.\n"
    "--verify FILE.pdf computes the hash of the report's request again from the store it names (or\n"
    "--db) and says whether the store still holds the same values.\n"
    "Exit codes: 3 nothing stored in the range (the report says so); with --verify 0 the same\n"
    "values, 1 they differ, 2 the file or the store cannot be read.\n"
    "example: tavocli report 01A2B3 1 --from 2024-01-01 --to 2024-02-01 --pdf tank-january.pdf\n";

// --stale is a Count from 1 to 10000, so '--stale 0' is a usage error and not a way to ask for the
// strictest test. The default 3 is not in the row and must come as the fallback of number(). In
// the example the shell's '||' acts on any exit code but 0, so an error of the command sets off
// the message as well.
const char kHelpStatus[] =
    "usage: tavocli status [--db URL] [--stale ROUNDS] [--json]\n"
    "What the collectors left in the store (--db as for import): each collector's last round, and\n"
    "per logger when it was last heard, last read, the time of its newest stored value, its raw\n"
    "files in this data folder that wait for the store, and its last error; --json one object per\n"
    "collector and per logger.\n"
    "Exit code 1 when a logger has not been read for more than ROUNDS rounds of its collector\n"
    "(default 3), for monitoring; 0 otherwise.\n"
    "example: tavocli status --stale 2 || echo 'a logger is not being read'\n";

// --set is a flag, and the NAME=VALUE words are ordinary arguments that may repeat. The example
// gives the args '01A2B3', 'userdata.periode=5 min' and 'userdata.loggername=Tank 2'; the quotes
// are the shell's. args[0] is the serial, so the changes begin at args[1]. '--set=NAME=VALUE'
// fails with '--set takes no value'. A NAME=VALUE word without --set passes the parser too.
const char kHelpParams[] =
    "usage: tavocli params SERIAL [--set NAME=VALUE...] [--write FILE] [--save FILE] [--yes] [--json]\n"
    "Identifies the logger and prints its parameters, one NAME=VALUE line each, named as the\n"
    "parameter text file names them (userdata.periode, gsmdata.webhost, sensordata[0].offset, ...);\n"
    "--json: one object with the same names. A parameter that breaks a rule of the desk program's\n"
    "parameter window is told on stderr. --save FILE keeps the parameters as a parameter file:\n"
    "FILE.z2p (binary, as the desk's parameter history) or FILE.txt (the parameter text file).\n"
    "Changing them: --write FILE takes the user parameters of a parameter file (.z2p or .txt, also\n"
    "one of another logger: identity, state, factory data and channel ids stay this logger's);\n"
    "--set NAME=VALUE... then sets single ones. Only what the parameter window and its GSM/GPRS\n"
    "dialog let a user change may be set, within their limits; a period takes seconds or the\n"
    "windows' units: userdata.periode='10 min', '2 hr'. The changes are printed, then checked by\n"
    "the rules of the GSM/GPRS dialog (when modem settings changed) and of the parameter window:\n"
    "a refusal writes nothing, a warning is told, a question is answered by --yes.\n"
    "Only with --yes are the changed blocks written to the logger (new parameter stamp, history\n"
    "in DATA/<serial>/par and the name cache, as the desk program keeps them); without it nothing\n"
    "is written (exit code 2), or with --save only the file is written.\n"
    "Exit code 1 when the logger does not answer, 2 when a value or a rule refuses the change.\n"
    "example: tavocli params 01A2B3 --set userdata.periode='5 min' userdata.loggername='Tank 2' --yes\n";

// The order of the words matters: 'firmware x.bin 01A2B3' fails because 'x.bin' is no serial,
// before the command runs. The parser neither opens the file nor looks at its ending, and a line
// without --yes passes it, so both tests described here belong to the command.
const char kHelpFirmware[] =
    "usage: tavocli firmware SERIAL FILE.bin --yes\n"
    "Downloads a firmware file into the logger, which takes it in its boot loader (the logger\n"
    "needs no working firmware for it; it is not identified first). The file is checked before\n"
    "the dongle is opened: a file of the wrong size, address, kind or check sum is refused and\n"
    "nothing is sent. A file for address 2048 is a whole parameter area instead; its serial\n"
    "FF FF FF becomes SERIAL. Without --yes nothing is sent (exit code 2). Downloading incompatible\n"
    "firmware may cause malfunction: save the logger's data first. Works on HF channel 1 only.\n"
    "Exit code 1 when the logger does not answer, 2 when the file is refused or the download fails.\n"
    "example: tavocli firmware 01A2B3 LOGGER_V47.BIN --yes\n";

// There is no SERIAL in this row, which tells it apart from firmware: 'dongle-firmware 01A2B3
// x.bin' has one word too many and is refused with x.bin as the unexpected argument. So a full
// firmware call under the wrong command name stops at the parser and does not reach the dongle.
const char kHelpDongleFirmware[] =
    "usage: tavocli dongle-firmware FILE.bin --yes\n"
    "Downloads a firmware file into the wireless USB dongle, which is then restarted. The file is\n"
    "checked before the dongle is opened; a bad one is refused and nothing is sent. Without --yes\n"
    "nothing is sent (exit code 2). A failed download leaves the dongle with incomplete firmware:\n"
    "download it again.\n"
    "Exit code 2 when the file is refused or the download fails.\n"
    "example: tavocli dongle-firmware DONGLE_V31.BIN --yes\n";

// FILE is optional and repeats, so no word, one or many pass the parser; empty args stands for the
// files that wait. The parser keeps --yes once for the whole line and ties it to no file. It does
// not look at endings either, so a .z2p file without --yes gets through it and has to be refused
// by the command.
const char kHelpWebUpload[] =
    "usage: tavocli web-upload [FILE...] [--yes]\n"
    "Sends files to an internet server script over HTTP, as the desk program does: a raw data file\n"
    "(.z2d) to the server, port and script its own parameters name; a parameter file (.z2p) with\n"
    "changes for the logger (one saved by 'params --set ... --save') to the parameter script beside\n"
    "that script (cmd2.php), as remote parameters that the server hands to the logger: that needs\n"
    "--yes and passes the parameter window's rules for remote parameters. The server confirms a\n"
    "file with a reply code of 1000 or more. Without FILE: the files waiting in DATA/in_ok (the\n"
    "desk's optional internet upload keeps them there), each deleted once its server confirmed it.\n"
    "The first file that fails ends the transfer; the rest are named and wait.\n"
    "Exit codes: 1 a server cannot be reached, 2 a server refused a file or a file is unusable,\n"
    "3 no file waits.\n"
    "example: tavocli web-upload DATA/2C0DE/raw/2C0DE_20240101120000.z2d\n";

// --position is a text with an '=' inside. Both ways of writing it work: '--position 2=5' takes
// the next word whole, and '--position=2=5' is cut at the first '=' only. The parser does not
// split INDEX from POS or hold them to a range; the text arrives as '2=5'. --export is the same
// flag row that collect uses, with another meaning here, so a new kind for it would change both
// commands.
const char kHelpScan[] =
    "usage: tavocli scan SERIAL [--position INDEX=POS --yes] [--export] [--apply [--yes]] [--json]\n"
    "Identifies the logger, has it scan the digital temperature sensors on its bus and prints\n"
    "them sorted by position: list index, position, temperature, 1-wire address (--json: one\n"
    "object per sensor: serial, index, sensor (the logger's number), position (null for none),\n"
    "temperature, rom). --position INDEX=POS writes a new position (-32768..32767, -1 for none)\n"
    "into the sensor at INDEX of the list (needs --yes), scans again and checks it. --export\n"
    "writes the list to DATA/therm_strings. --apply assigns the sensors in list order to the\n"
    "logger's block of digital temperature sensor channels (type 100) and writes the parameters\n"
    "as 'params' does: only with --yes.\n"
    "Exit codes: 1 the logger does not answer, 2 the scan failed, 3 no sensors found.\n"
    "example: tavocli scan 04D518 --export\n";

// The first six in the order their "is not an option of" is told.
const std::array kOptions = {
    OptionRow{"--wait", ValueKind::Number, "seconds", "0..3600 seconds", 0, 3600},
    OptionRow{"--full", ValueKind::Flag, nullptr, nullptr},
    OptionRow{"--new", ValueKind::Flag, nullptr, nullptr},
    OptionRow{"--yes", ValueKind::Flag, nullptr, nullptr},
    OptionRow{"--retries", ValueKind::Count, "a number", "0..100", 0, 100},
    OptionRow{"--json", ValueKind::Flag, nullptr, nullptr},
    OptionRow{"--csv", ValueKind::Flag, nullptr, nullptr},
    OptionRow{"--db", ValueKind::Text, "a value", nullptr},
    OptionRow{"--from", ValueKind::Time, "a value", "Unix seconds or YYYY-MM-DD[ hh:mm[:ss]]"},
    OptionRow{"--to", ValueKind::Time, "a value", "Unix seconds or YYYY-MM-DD[ hh:mm[:ss]]"},
    OptionRow{"--once", ValueKind::Flag, nullptr, nullptr},
    OptionRow{"--every", ValueKind::Number, "a value", "1..2678400 seconds", 1, 31 * 86400},
    OptionRow{"--serials", ValueKind::Serials, "a value", nullptr},
    OptionRow{"--mqtt", ValueKind::Text, "a value", "mqtt://HOST[:PORT]", 0, 0, "mqtt://"},
    OptionRow{"--sync-limit", ValueKind::Number, "a value", "0..31622400 seconds", 0, 366 * 86400},
    OptionRow{"--mqtt-prefix", ValueKind::Text, "a value", nullptr},
    OptionRow{"--name", ValueKind::Text, "a value", nullptr},
    OptionRow{"--export", ValueKind::Flag, nullptr, nullptr},
    OptionRow{"--stale", ValueKind::Count, "a number", "1..10000", 1, 10000},
    OptionRow{"--keep", ValueKind::Count, "a number of days", "1..36500 days", 1, 36500},
    OptionRow{"--rules", ValueKind::Text, "a file name", nullptr},
    OptionRow{"--smtp", ValueKind::Text, "a value", "smtp://[USER:PASSWORD@]HOST:PORT"},
    OptionRow{"--mail-to", ValueKind::Text, "an address", nullptr},
    OptionRow{"--webhook", ValueKind::Text, "a URL", nullptr},
    OptionRow{"--test", ValueKind::Flag, nullptr, nullptr},
    OptionRow{"--set", ValueKind::Flag, nullptr, nullptr},
    OptionRow{"--save", ValueKind::Text, "a file name", nullptr},
    OptionRow{"--write", ValueKind::Text, "a file name", nullptr},
    OptionRow{"--position", ValueKind::Text, "INDEX=POS", nullptr},
    OptionRow{"--apply", ValueKind::Flag, nullptr, nullptr},
    OptionRow{"--listen", ValueKind::Text, "ADDRESS:PORT", nullptr},
    OptionRow{"--pdf", ValueKind::Text, "a file name", nullptr},
    OptionRow{"--verify", ValueKind::Text, "a file name", nullptr},
    OptionRow{"--paper", ValueKind::Text, "a4 or letter", nullptr},
    OptionRow{"--energy", ValueKind::Number, "kJ/mol", "10..1000 kJ/mol", 10, 1000},
    OptionRow{"--site", ValueKind::Text, "a name", nullptr},
    OptionRow{"--token-file", ValueKind::Text, "a file name", nullptr},
    OptionRow{"--users", ValueKind::Text, "a file name", nullptr},
    OptionRow{"--add-user", ValueKind::Text, "a user name", nullptr},
    OptionRow{"--receive-key-file", ValueKind::Text, "a file name", nullptr},
    // Every command takes these.
    OptionRow{"--dongle", ValueKind::Text, "a URL or a device path", nullptr},
    OptionRow{"--help", ValueKind::Flag, nullptr, nullptr},
    OptionRow{"-h", ValueKind::Flag, nullptr, nullptr},
};

// The values go by position: name, required, optional, repeats, text_arg, options, exclusive,
// help. SERIAL, TEXT and CHANNEL are more than labels, since check_arguments() compares them to
// choose its tests; another spelling would turn the test off. text_arg counts from 0, so send's 1
// is TEXT. The rows hold vectors and are built at start-up, so a static object of another file
// must not look up a command in its constructor. An option named here also needs a row in
// kOptions, or the parser calls it unknown.
const std::array kCommands = {
    CommandRow{"list", {}, {}, false, -1, {"--wait", "--json"}, {}, kHelpList},
    CommandRow{"identify", {"SERIAL"}, {}, false, -1, {"--json"}, {}, kHelpIdentify},
    CommandRow{"measure", {"SERIAL"}, {}, false, -1, {"--json"}, {}, kHelpMeasure},
    CommandRow{"sync", {"SERIAL"}, {}, false, -1, {}, {}, kHelpSync},
    CommandRow{"clear", {"SERIAL"}, {}, false, -1, {"--yes"}, {}, kHelpClear},
    CommandRow{
        "upload", {"SERIAL"}, {}, false, -1, {"--full", "--new", "--retries"}, {{"--full", "--new"}}, kHelpUpload},
    CommandRow{"export", {"FILE.z2d"}, {"OUT.csv"}, false, -1, {}, {}, kHelpExport},
    CommandRow{"send", {"SERIAL", "TEXT"}, {}, false, 1, {"--wait"}, {}, kHelpSend},
    CommandRow{"params",
               {"SERIAL"},
               {"NAME=VALUE"},
               true,
               -1,
               {"--set", "--save", "--write", "--yes", "--json"},
               {},
               kHelpParams},
    CommandRow{"firmware", {"SERIAL", "FILE.bin"}, {}, false, -1, {"--yes"}, {}, kHelpFirmware},
    CommandRow{"dongle-firmware", {"FILE.bin"}, {}, false, -1, {"--yes"}, {}, kHelpDongleFirmware},
    CommandRow{"web-upload", {}, {"FILE"}, true, -1, {"--yes"}, {}, kHelpWebUpload},
    CommandRow{"scan",
               {"SERIAL"},
               {},
               false,
               -1,
               {"--position", "--export", "--apply", "--yes", "--json"},
               {},
               kHelpScan},
    CommandRow{"import", {"FILE.z2d"}, {}, true, -1, {"--db", "--json"}, {}, kHelpImport},
    CommandRow{"db",
               {"SERIAL"},
               {"CHANNEL"},
               false,
               -1,
               {"--db", "--json", "--csv", "--from", "--to"},
               {{"--csv", "--json"}},
               kHelpDb},
    CommandRow{"collect",
               {},
               {},
               false,
               -1,
               {"--db", "--json", "--once", "--every", "--serials", "--mqtt", "--mqtt-prefix", "--name",
                "--export", "--sync-limit", "--wait", "--retries", "--keep", "--rules", "--smtp", "--mail-to",
                "--webhook"},
               {{"--once", "--every"}},
               kHelpCollect},
    CommandRow{"status", {}, {}, false, -1, {"--db", "--json", "--stale"}, {}, kHelpStatus},
    CommandRow{"notify",
               {},
               {},
               false,
               -1,
               {"--test", "--rules", "--smtp", "--mail-to", "--webhook", "--name"},
               {},
               kHelpNotify},
    CommandRow{"serve",
               {},
               {},
               false,
               -1,
               {"--db", "--listen", "--token-file", "--users", "--add-user", "--receive-key-file"},
               {},
               kHelpServe},
    CommandRow{"report",
               {},
               {"SERIAL", "CHANNEL"},
               true,
               -1,
               {"--db", "--json", "--csv", "--pdf", "--from", "--to", "--paper", "--energy", "--site", "--verify"},
               {},
               kHelpReport},
};

// Flags of other commands that take a file name after these commands.
constexpr std::pair<const char *, const char *> kFileFlags[] = {{"report", "--csv"}};

}  // namespace

// Asked by the parser as it meets a flag, with the command read up to then; an empty one matches
// no pair. A pair works only if the option is a Flag in kOptions and also stands in the command's
// own option list, because check() still looks for the name there.
bool takes_file(const std::string &command, const std::string &option)
{
    for (const auto &[c, o] : kFileFlags)
        if (command == c && option == o) return true;
    return false;
}

// A view of the table itself, with no copy; it stays valid as long as the program runs. Its order
// decides which of several misplaced options check() tells first.
std::span<const OptionRow> option_rows() { return kOptions; }

std::span<const CommandRow> command_rows() { return kCommands; }

// Names must match in full: '--wai' is unknown, and -h needs a row of its own beside --help. The
// caller cuts off '=value' first, or '--wait=10' would not be found. The pointer stays good, as
// the table is static.
const OptionRow *find_option(const std::string &name)
{
    for (const OptionRow &o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

// An empty name gives null as no row has one; usage_error() and text_word() rely on that while no
// command has been read. With two rows of one name the first would win.
const CommandRow *find_command(const std::string &name)
{
    // By reference, because the address of a copy would dangle once the function returns.
    for (const CommandRow &c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

}  // namespace cli
