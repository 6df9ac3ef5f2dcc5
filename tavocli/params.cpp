// params: show, save, change and write a logger's parameters.
#include "params.h"

#include "session.h"
#include "storage.h"

#include <host/collect_json.h>
#include <host/data_folder.h>
#include <host/gsm_rules.h>
#include <host/parameter_fields.h>
#include <host/parameter_rules.h>
#include <host/parameter_write.h>
#include <host/terminal_text.h>

#include <merix/bk.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/vp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace cli {

namespace {

// Runs one params request around the global record vp_dinfo, which the functions here read and
// edit in place. A file to write is test-read first, while that record is still free to use; then
// the engine starts and identify fills it from the logger. With nothing to change, the values are
// shown and perhaps saved. Otherwise change copies the record, edits the global one from the file
// and the assignments, and write_parameter_changes compares the two, commits, applies the rules
// and sends only with yes.
bool ends_with(const std::string &s, const char *tail)
{
    const std::string t = tail;
    // The size test comes first because the subtraction would wrap for a shorter name. For "a.z2p"
    // and ".txt" it is 5 >= 4, and the compare from position 1 sees ".z2p" and fails. The match is
    // case-sensitive.
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

std::string format(const char *fmt, const std::string &text)
{
    char s[700];
    // The text must hold exactly one %s; snprintf cuts the result at 699 characters.
    std::snprintf(s, sizeof s, fmt, text.c_str());
    return s;
}

std::string format(const char *fmt, int n, const std::string &text)
{
    char s[700];
    // Argument order matters: the text from the language table must take the number first, then
    // the string.
    std::snprintf(s, sizeof s, fmt, n, text.c_str());
    return s;
}

// A parameter file, read before the dongle is touched: a binary one into a record of its own, a
// text one only to see that it reads.
struct FileRecord {
    std::unique_ptr<vp_dinfo_t> record;
    std::string problem;
};

FileRecord read_parameter_file(const std::string &path)
{
    FileRecord f;
    // The library reads into vp_dinfo, so the record is cleared before and after each read. That
    // would wipe an identified logger, so this has to run before identify.
    vp_dinfo_init();
    if (ends_with(path, ".txt")) {
        // The values read here are thrown away; apply_parameter_file reads the text again, then on
        // top of the logger's record.
        if (vp_text2par(path.c_str()) != 0) f.problem = "the parameter text file '" + path + "' cannot be read";
        vp_dinfo_init();
        return f;
    }
    // -1 means the file did not open, other negative codes go into the message, and a read that
    // succeeds still counts only if it marked the record valid.
    const int r = vp_read_par(path.c_str());
    if (r == -1) f.problem = format(Tavo[LANG_TAVO_CANT_OPEN_FILE], path);
    else if (r < 0) f.problem = format(Tavo[LANG_TAVO_FILE_ERROR], r, path);
    else if (!vp_dinfo.nodeinfo.valid) f.problem = format(Tavo[LANG_TAVO_PARAM_FILE_INVALID], path);
    else f.record = std::make_unique<vp_dinfo_t>(vp_dinfo);
    vp_dinfo_init();
    return f;
}

// What a parameter file brings: a binary one its user parameters, a text one its lines.
std::string apply_parameter_file(const std::string &path, const vp_dinfo_t *binary)
{
    // A null record means a text file, since read_parameter_file fills one for binary files alone.
    if (binary) {
        // Another logger's serial number is no refusal, only a notice, because just the user
        // parameters are copied.
        if (binary->osdata.sno != vp_dinfo.osdata.sno)
            complain(format("the parameters in '%s' are those of logger #", path) +
                     host::serial_hex(binary->osdata.sno) + ": only its user parameters are taken");
        host::copy_user_parameters(*binary, vp_dinfo);
        return "";
    }
    // Lines are read straight into the identified record. On failure change returns before
    // anything is committed or sent.
    if (vp_text2par(path.c_str()) != 0) return "the parameter text file '" + path + "' cannot be read";
    return "";
}

std::string json_of_lines(const std::vector<host::ParameterLine> &lines)
{
    host::JsonLine j;
    j.add("serial", host::serial_hex(vp_dinfo.osdata.sno));
    // Numbers arrive as text and are parsed again, so that JSON carries 12 and not "12".
    for (const host::ParameterLine &l : lines) {
        if (l.type == host::ParameterLine::Text) j.add(l.key, l.value);
        else if (l.type == host::ParameterLine::Integer) j.add(l.key, std::strtoll(l.value.c_str(), nullptr, 10));
        else j.add(l.key, std::optional<double>(std::strtod(l.value.c_str(), nullptr)));
    }
    return j.str();
}

void show(bool json)
{
    std::vector<host::ParameterLine> lines = host::parameter_lines(vp_dinfo);
    // A logger without modem: its modem blocks were not read (unless the optional internet upload
    // is on), so the record holds no values of the logger's there.
    if (vp_dinfo.osdata.gsm_typ == 0 && !global_miniupload_flag)
        std::erase_if(lines, [](const host::ParameterLine &l) { return l.key.rfind("gsmdata.", 0) == 0; });
    if (json) {
        say(json_of_lines(lines));
    } else {
        // A value is logger data: a line break in it must not make a line of its own.
        for (const host::ParameterLine &l : lines) say(l.key + "=" + host::visible(l.value));
    }
    // Broken rules are reported after the values and do not change the exit code; findings of
    // other kinds are left out here.
    for (const host::Finding &f : host::parameter_findings(vp_dinfo, false))
        if (f.kind == host::Finding::Refuse)
            complain("these parameters break a rule of the parameter window: " + f.text);
}

// quiet: stdout carries JSON only.
Exit save(const std::string &path, bool quiet)
{
    // The ending picks the format: .txt is written as text, any other name as binary.
    // params_usage_problem defines which endings are accepted.
    const bool text = ends_with(path, ".txt");
    const int r = text ? vp_par2text(path.c_str()) : vp_write_par(path.c_str());
    if (r == 0) {
        if (!quiet) say("-> Parameters saved ('" + path + "')");
        return kOk;
    }
    char s[700];
    // This message takes the path before the number, the reverse of the format overload above, so
    // it is built by hand.
    std::snprintf(s, sizeof s, Tavo[LANG_TAVO_WRITE_FILE_ERROR], path.c_str(), r);
    complain(std::string(s) + ": the parameters were not saved");
    return kError;
}

void tell_changes(const std::vector<host::ParameterChange> &changes, bool json)
{
    for (const host::ParameterChange &c : changes) {
        if (json) {
            // Each change becomes a JSON object on its own line, ahead of the result object from
            // tell_result.
            host::JsonLine j;
            j.add("key", c.key).add("before", c.before).add("after", c.after);
            say(j.str());
        } else {
            say(c.key + ": " + host::visible(c.before) + " -> " + host::visible(c.after));
        }
    }
}

// Changed modem settings pass the GSM/GPRS dialog's checks first, as they would on its OK.
bool gsm_dialog_allows(const std::vector<host::ParameterChange> &changes)
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    const bool touched = std::any_of(changes.begin(), changes.end(), [](const host::ParameterChange &c) {
        return c.key.rfind("gsmdata.", 0) == 0;
    });
    if (!touched) return true;
    for (const host::GsmNote &n : host::gsm_notes(vp_dinfo.gsmdata)) {
        if (n.kind == host::GsmNote::Refuse) {
            complain(n.text + "; nothing was written");
            return false;
        }
        // Notes that do not refuse are shown and the loop goes on, so several may appear before a
        // refusal ends it.
        complain(n.text);
    }
    return true;
}

// The window's refusals stop the write; its questions are shown, and --yes answers them.
bool no_refusal(bool yes)
{
    for (const host::Finding &f : host::parameter_findings(vp_dinfo, false)) {
        if (f.kind == host::Finding::Refuse) {
            complain(f.text + "; nothing was written");
            return false;
        }
        // Without yes the question is shown too and the result stays true; it is the caller that
        // then stops before the write.
        complain(host::visible(f.text, host::LineBreaks::Keep) + (yes ? " -> OK (--yes)" : ""));
    }
    return true;
}

void tell_result(bool json, const char *result, const std::string &stamp = "")
{
    if (!json) return;
    host::JsonLine j;
    j.add("serial", host::serial_hex(vp_dinfo.osdata.sno)).add("result", result);
    if (!stamp.empty()) j.add("stamp", stamp);
    say(j.str());
}

// Sends the committed parameters; the record, the history and the name cache follow a success.
Exit write_to_logger(const ParamsRequest &r)
{
    // run repeats only commands that repeatable lists, and a parameter write is not among them, so
    // a missing reply ends here after one attempt.
    const Exit e = run(BK_PARAM_WRITE, Tavo[LANG_TAVO_WRITE_CAPTION]);
    if (e != kOk) {
        // A cancelled write gets no advice, but its JSON result is "failed" like the others.
        if (e != kCancelled)
            complain("the parameters were not written completely: identify the logger with 'tavocli params " +
                     host::serial_text(r.serial) + "' and write them again");
        tell_result(r.json, "failed");
        return e;
    }
    host::forget_delivered_blocks();
    const std::string stamp = host::stamp_of(vp_dinfo.userdata.cookie);
    if (!r.json) say(format(Tavo[LANG_TAVO_H_PARAMS_WRITTEN], stamp));
    save_parameters();
    tell_result(r.json, "written", stamp);
    // The logger already holds the new values here, so an error from save concerns the file alone.
    return r.save.empty() ? kOk : save(r.save, r.json);
}

Exit change(const ParamsRequest &r, const FileRecord &file)
{
    // Must be taken before the first edit: it is the reference for the change list, the limits and
    // the restored modem block.
    const auto before = std::make_unique<vp_dinfo_t>(vp_dinfo);
    if (!r.write.empty()) {
        if (std::string why = apply_parameter_file(r.write, file.record.get()); !why.empty()) {
            complain(why);
            return kError;
        }
        // A logger without modem keeps its own internet settings: the write would leave them out.
        if (vp_dinfo.osdata.gsm_typ == 0 && !global_miniupload_flag &&
            std::memcmp(&vp_dinfo.gsmdata, &before->gsmdata, sizeof before->gsmdata) != 0) {
            // The whole block is put back, so the comparison below finds no modem changes from the
            // file.
            vp_dinfo.gsmdata = before->gsmdata;
            complain("the internet settings in '" + r.write + "' are not taken: this logger has no modem");
        }
        // What a file brings is outside input: each change passes the windows' limits.
        for (const host::ParameterChange &c : host::parameter_changes(*before, vp_dinfo))
            if (std::string why = host::check_parameter(*before, c.key, c.after); !why.empty()) {
                complain("'" + r.write + "': " + why + "; nothing was written");
                return kError;
            }
    }
    // Assignments follow the file and so override it. Each works on the record the previous one
    // left, and the first bad one ends the request.
    for (const std::string &a : r.assignments)
        if (std::string why = host::set_parameter(vp_dinfo, a); !why.empty()) {
            complain(why + "; nothing was written ('tavocli params SERIAL' lists the parameters)");
            return kError;
        }
    return write_parameter_changes(*before, r);
}

}  // namespace

Exit write_parameter_changes(const vp_dinfo_t &before, const ParamsRequest &r)
{
    const std::vector<host::ParameterChange> changes = host::parameter_changes(before, vp_dinfo);
    tell_changes(changes, r.json);
    // An empty list skips the commit altogether. If the commit itself finds nothing modified, the
    // outcome is the same: no write, though a requested save still happens.
    if (changes.empty() || host::commit_parameters(host::Destination::Logger) == host::Commit::Unmodified) {
        if (!r.json) say(Tavo[LANG_TAVO_H_PARAMS_UNMODIFIED]);
        tell_result(r.json, "unmodified");
        return r.save.empty() ? kOk : save(r.save, r.json);
    }
    // The modem checks run first, and if they refuse, the general rules are not consulted.
    if (!gsm_dialog_allows(changes) || !no_refusal(r.yes)) return kError;
    if (r.yes) return write_to_logger(r);
    // Without yes a save is still served: the file gets the changed values while the logger keeps
    // its old ones.
    if (!r.save.empty()) {
        complain("the logger was not changed: add --yes to write these parameters to it");
        tell_result(r.json, "saved");
        return save(r.save, r.json);
    }
    complain("nothing was written to logger #" + host::serial_hex(r.serial) +
             ": add --yes to write these parameters to it (after the questions above, if any)");
    // An error code, so that a script does not take the unconfirmed request for a completed write.
    return kError;
}

std::string params_usage_problem(const ParamsRequest &r)
{
    for (const std::string &path : {r.save, r.write})
        if (!path.empty() && !ends_with(path, ".z2p") && !ends_with(path, ".txt"))
            return "'" + path + "' is no parameter file: its name ends in .z2p (binary) or .txt (text)";
    for (const std::string &a : r.assignments)
        if (a.find('=') == std::string::npos || a[0] == '=') return "'" + a + "' is not NAME=VALUE";
    return "";
}

Exit cmd_params(const ParamsRequest &r)
{
    if (Exit e = load_settings(); e != kOk) return e;
    FileRecord file;
    if (!r.write.empty()) {
        file = read_parameter_file(r.write);
        if (!file.problem.empty()) {
            complain(file.problem + "; nothing was sent");
            return kError;
        }
    }
    // Lives until the function returns, so its destructor shuts the engine down on each path
    // below, after waiting for a command still running.
    Engine engine;
    if (Exit e = engine.start(); e != kOk) return e;
    if (Exit e = identify(r.serial, false); e != kOk) return e;
    if (r.assignments.empty() && r.write.empty()) {
        show(r.json);
        return r.save.empty() ? kOk : save(r.save, r.json);
    }
    return change(r, file);
}

}  // namespace cli
