// command_line: the one reader of tavocli's command line. A table (command_table.cpp) says which
// arguments and options each command takes; one parser checks a line against it and fills one
// ParsedLine; a usage error has one shape. Knows nothing of the library.
#ifndef TAVOCLI_COMMAND_LINE_H
#define TAVOCLI_COMMAND_LINE_H

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace cli {

// How an option's value is read; each kind has one message for a bad value.
enum class ValueKind {
    Flag,     // no value
    Text,     // any text but an empty one
    Number,   // a decimal number within [lo, hi]
    Count,    // a whole number within [lo, hi]
    Time,     // Unix seconds or a local 'YYYY-MM-DD[ hh:mm[:ss]]'
    Serials,  // logger serials separated by commas
};

struct OptionRow {
    const char *name;
    ValueKind kind;
    const char *needs;  // what a missing value is called: "--wait needs seconds"
    const char *takes;  // what a bad value should be: "--wait takes 0..3600 seconds, not 'x'"
    double lo = 0, hi = 0;
    const char *prefix = nullptr;  // a text value must begin with it
};

struct CommandRow {
    const char *name;
    std::vector<const char *> required;  // names of the required arguments, in order
    std::vector<const char *> optional;  // names of further optional arguments
    bool repeats = false;                // the last argument may be given many times
    int text_arg = -1;                   // the argument that may begin with '-' (a send text)
    std::vector<const char *> options;   // the options it takes besides --dongle and --help
    std::vector<std::pair<const char *, const char *>> exclusive;  // options that exclude each other
    const char *help;                                              // begins with the usage line
};

// The table: the program's usage text, every option (in the order they are checked), every
// command (in the order of the usage text) and the options and commands by name (null when
// unknown).
extern const char kUsage[];
std::span<const OptionRow> option_rows();
std::span<const CommandRow> command_rows();
const OptionRow *find_option(const std::string &name);
const CommandRow *find_command(const std::string &name);
// A flag of other commands that takes a file name after this command (report's --csv FILE).
bool takes_file(const std::string &command, const std::string &option);

struct OptionValue {
    std::string text;  // as given
    double number = 0;
    int64_t time = 0;
    std::vector<unsigned> serials;
};

struct ParsedLine {
    std::string command;  // empty when none was given
    std::vector<std::string> args;
    unsigned serial = 0;  // the SERIAL argument
    int channel = 0;      // the CHANNEL argument; 0 when not given
    bool help = false;
    std::map<std::string, OptionValue> options;  // the options given; a repeated one: the last
    std::string error;                           // a usage error; empty when the line fits
    std::string error_command;                   // the command known when it was found

    bool has(const std::string &option) const { return options.count(option) > 0; }
    const std::string &text(const std::string &option) const;  // empty when not given
    double number(const std::string &option, double fallback) const;
    int64_t time(const std::string &option, int64_t fallback) const;
    const std::vector<unsigned> &serials(const std::string &option) const;  // empty when not given
};

// Reads argv[1..argc-1]. Options may stand before or after the command; a value follows an '='
// or comes as the next word; after "--" every word is an argument. Without --help the arguments
// and options are checked against the command.
ParsedLine parse_command_line(int argc, const char *const *argv);

// "01A2B3", "#01A2B3", "0x1A2B3": up to six hex digits, not 0.
bool parse_serial(const std::string &text, unsigned &serial);

// A path of the command line, made absolute: paths are the caller's, while the library changes
// into the program folder.
std::string absolute_path(const std::string &path);

// Prints "tavocli: TEXT", the command's usage line (when the command is known) and where the
// full help is; returns the usage exit code.
int usage_error(const std::string &text, const std::string &command);

}  // namespace cli

#endif
