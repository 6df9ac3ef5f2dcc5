// jobs: firmware, dongle firmware, internet transfer of files, sensor scan.
#include "jobs.h"

#include "params.h"
#include "session.h"

#include <host/collect_internet.h>
#include <host/collect_json.h>
#include <host/data_folder.h>
#include <host/parameter_rules.h>
#include <host/sensor_scan.h>
#include <host/terminal_text.h>
#include <host/web_transfer.h>

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace cli {

namespace {

// Both ends are accepted by read_position. They are the limits of a signed 16-bit number, so
// "0=32767" passes and "0=32768" is refused as a usage error.
constexpr int kPositionMin = -32768, kPositionMax = 32767;
// The dialog looks at the scan every 500 ms, ten times, and lets a new position settle for 1 s.
constexpr auto kScanLook = std::chrono::milliseconds(500);
// Caps the wait in scan_once at 10 x 500 ms = 5 s. A scan that finishes earlier ends the wait at
// the next look.
constexpr int kScanLooks = 10;
constexpr auto kPositionSettles = std::chrono::milliseconds(1000);

// fmt must hold exactly one conversion, for an unsigned. snprintf cuts a longer result at 599
// characters instead of overrunning the buffer.
std::string filled(const char *fmt, unsigned n)
{
    char s[600];
    std::snprintf(s, sizeof s, fmt, n);
    return s;
}

// The same for a format with one %s; the result is cut at 699 characters.
std::string filled(const char *fmt, const std::string &text)
{
    char s[700];
    std::snprintf(s, sizeof s, fmt, text.c_str());
    return s;
}

bool ends_with(const std::string &s, const char *tail)
{
    const std::string t = tail;
    // The length is tested first because the subtraction is unsigned: for an s shorter than the
    // tail it would wrap to a huge start position and compare would throw.
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// A file from the command line: a FIFO or a folder would block or mislead the reader. A missing
// one is left to the reader, which names it.
bool regular_file(const std::string &path)
{
    std::error_code ec;
    // With an error_code neither call throws. A path that cannot be examined counts as not
    // existing here and so also goes on to the reader. Links are followed, so a link to a regular
    // file passes.
    if (!fs::exists(path, ec) || fs::is_regular_file(path, ec)) return true;
    complain("'" + path + "' is no regular file; nothing was sent");
    return false;
}

// The image is checked before the dongle is opened: a bad file never reaches a logger.
bool load_image(const std::string &path, int type)
{
    if (!regular_file(path)) return false;
    // Only a result above 0 counts as loaded. The type is 1 for a logger image (cmd_firmware) and
    // 2 for a dongle image (cmd_dongle_firmware).
    if (bk_load_binaryfile(path.c_str(), type) > 0) return true;
    complain("the firmware file was refused; nothing was sent");
    return false;
}

}  // namespace

Exit cmd_firmware(unsigned serial, const std::string &path, bool yes)
{
    if (Exit e = load_settings(); e != kOk) return e;
    // A parameter-area image is personalised with the serial it goes to.
    vp_dinfo.nodeinfo.sel_sno = serial;
    vp_dinfo.nodeinfo.valid = 0;
    if (!load_image(path, 1)) return kError;
    // Asked only after the image was loaded, so a run without --yes still tests the file and shows
    // the library's question, and ends before the engine starts.
    if (!yes) {
        complain(host::visible(filled(Setu[LANG_SETU_FIRMWARE_QUESTION], serial), host::LineBreaks::Keep));
        complain("nothing was sent: add --yes to download this firmware into the logger");
        return kError;
    }
    Engine engine;
    if (Exit e = engine.start(); e != kOk) return e;
    // bk_kanal counts from 0, so 0 is the HF channel 1 of the message. The download is refused on
    // any other channel.
    if (mx::load(bk_kanal) != 0) {
        complain("Command only possible for HF-Channel 1: switch the dongle to HF channel 1 in the setup");
        return kError;
    }
    // The boot loader answers under the serial: no identification, the logger may have no firmware.
    vp_dinfo.nodeinfo.sel_sno = serial;
    vp_dinfo.nodeinfo.valid = 0;
    const Exit e = run(BK_FIRMWARE, Setu[LANG_SETU_FIRMWARE_PROGRESS]);
    if (e == kOk) {
        say(Setu[LANG_SETU_UPDATE_DONE]);
        say(filled(Tavo[LANG_TAVO_H_FIRMWARE_UPDATED], serial));
    } else if (e != kCancelled) {
        complain(std::string(Setu[LANG_SETU_FIRMWARE_FAILED]) +
                 ": the logger may now run its boot loader only; download the firmware again");
    }
    return e;
}

Exit cmd_dongle_firmware(const std::string &path, bool yes)
{
    if (Exit e = load_settings(); e != kOk) return e;
    if (!load_image(path, 2)) return kError;
    if (!yes) {
        complain(host::visible(Setu[LANG_SETU_DONGLE_QUESTION], host::LineBreaks::Keep));
        complain("nothing was sent: add --yes to download this firmware into the dongle");
        return kError;
    }
    Engine engine;
    if (Exit e = engine.start(); e != kOk) return e;
    // Neither a serial nor the HF channel is set or tested here, unlike in cmd_firmware: the
    // dongle itself is the target.
    const Exit e = run(BK_DONGLE_FIRMWARE, Setu[LANG_SETU_DONGLE_PROGRESS]);
    if (e == kOk) say(Setu[LANG_SETU_UPDATE_DONE]);
    else if (e != kCancelled)
        complain(std::string(Setu[LANG_SETU_DONGLE_FAILED]) +
                 ": the dongle may now run an incomplete firmware; download it again");
    return e;
}

namespace {

// A parameter file goes to the parameter script of its own server, committed as remote parameters;
// the server hands them to the logger, so the user confirms them with --yes. A file without
// pending changes leaves job.host empty: nothing to send.
std::string parameter_file_job(const std::string &path, bool yes, host::WebJob &job, std::string &stamp)
{
    // Reads into the global vp_dinfo, on which the checks, the commit and the server's address
    // below all work. A result of -1 gets the "can't open" text and other negative ones show their
    // number; a file that was read but leaves nodeinfo.valid at 0 is refused as well.
    const int r = vp_read_par(path.c_str());
    char text[700] = "";
    if (r == -1) std::snprintf(text, sizeof text, Tavo[LANG_TAVO_CANT_OPEN_FILE], path.c_str());
    else if (r < 0) std::snprintf(text, sizeof text, Tavo[LANG_TAVO_FILE_ERROR], r, path.c_str());
    else if (!vp_dinfo.nodeinfo.valid)
        std::snprintf(text, sizeof text, Tavo[LANG_TAVO_PARAM_FILE_INVALID], path.c_str());
    if (r < 0 || !vp_dinfo.nodeinfo.valid) return text;
    if (vp_dinfo.dyn.dirty_bits == 0 && vp_dinfo.dyn.extra_flag == 0) return "";  // nothing pending
    // A Refuse finding ends the job even with --yes. The others are only printed, and the test for
    // --yes comes after the loop, so a user without it sees them before deciding.
    for (const host::Finding &f : host::parameter_findings(vp_dinfo, true)) {
        if (f.kind == host::Finding::Refuse) return f.text + "; nothing was sent";
        complain(host::visible(f.text, host::LineBreaks::Keep) + (yes ? " -> OK (--yes)" : ""));
    }
    if (!yes)
        return "the parameters in '" + path +
               "' reach the logger through its internet server: add --yes to send "
               "them; nothing was sent";
    // Server and script as the file names them, before the commit could change anything.
    job = {vp_dinfo.gsmdata.webhost, host::parameter_script(vp_dinfo.gsmdata.webscript), "",
           vp_dinfo.gsmdata.webport};
    vp_dinfo.userdata.general_change_flag = 123;
    vp_dinfo_compose(1);
    // The committed parameters go into a work file and that one is sent; the file the user named
    // is not written here.
    job.file = host::parameter_work_path();
    // Reading the file back proves that it can be read before it is sent, and refills vp_dinfo
    // from it, so the stamp below belongs to what the file holds.
    if (vp_write_par(job.file.c_str()) != 0 || vp_read_par(job.file.c_str()) != 0) {
        std::snprintf(text, sizeof text, Tavo[LANG_TAVO_FILE_READ], job.file.c_str());
        return text;
    }
    stamp = host::stamp_of(vp_dinfo.userdata.cookie);
    return "";
}

bool in_pending_folder(const std::string &path)
{
    std::error_code ec;
    // parent_path() of a path with a trailing slash only drops the slash: "/data/in_ok/" gives
    // "/data/in_ok". weakly_canonical resolves links and "..", so another spelling of the same
    // folder still matches.
    const fs::path folder = fs::weakly_canonical(fs::path(host::pending_folder()).parent_path(), ec);
    // Only files directly in the folder match, not those in a subfolder. On an error the answer is
    // false, which keeps the file from being deleted.
    return !ec && fs::weakly_canonical(fs::path(path), ec).parent_path() == folder;
}

// Sends one file; anything but kOk ends the transfer.
Exit send_one(const std::string &path, bool yes)
{
    if (!regular_file(path)) return kError;
    host::WebJob job;
    std::string why, stamp;
    // Both builders return the problem, or "" when there is none. The endings are compared with
    // case, so ".Z2D" is refused. Only the parameter branch fills stamp, and the code below tells
    // the two kinds apart by it.
    if (ends_with(path, ".z2d")) why = host::raw_file_job(path, job);
    else if (ends_with(path, ".z2p")) why = parameter_file_job(path, yes, job, stamp);
    else why = "'" + path + "' is neither a raw data file (.z2d) nor a parameter file (.z2p)";
    if (!why.empty()) {
        complain(why);
        return kError;
    }
    // No problem but no host either: the parameter file has no pending changes. That counts as
    // success, so cmd_web_upload goes on with the next file.
    if (job.host.empty()) {
        say(Tavo[LANG_TAVO_H_PARAMS_UNMODIFIED]);
        return kOk;
    }
    Message(MSG_MESSAGE, "Send File '%s' to:\n\nWebhost: '%s' Script:'%s'", path.c_str(), job.host.c_str(),
            job.script.c_str());
    host::WebOutcome out;
    {
        // The block ends the bar's life before the outcome is told: the destructor clears the
        // line, and the messages below start on an empty one.
        Progress progress("Server Transfer");
        out = host::send_web_job(job, interrupted, [&](int percent) { progress.update(percent); });
    }
    if (out.ok) {
        say(stamp.empty() ? "-> Internet-Upload OK ('" + path + "')" : filled(Tavo[LANG_TAVO_H_SERVER_OK], stamp));
        std::error_code ec;
        // Without a stamp it was a raw file. It is deleted only from the pending folder; a file
        // from elsewhere stays with the user. A failed removal is ignored, because the transfer
        // itself succeeded.
        if (stamp.empty() && in_pending_folder(path)) fs::remove(path, ec);
        return kOk;
    }
    MainMessageDisplay();  // the upload thread's own words on the failure
    if (out.error != "cancelled") complain(out.error);
    say("-> Internet-Upload FAILED ('" + path + "')");
    // Ctrl-C decides first. Otherwise out.sent separates an error (2) from no reply (1).
    return interrupted() ? kCancelled : out.sent ? kError : kNoReply;
}

}  // namespace

Exit cmd_web_upload(const std::vector<std::string> &files, bool yes)
{
    if (Exit e = load_settings(); e != kOk) return e;
    const std::vector<std::string> list = files.empty() ? host::pending_files() : files;
    if (list.empty()) {
        say("no files wait for the internet transfer in '" + std::string(global_datapath) + "/in_ok'");
        return kNoData;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        // With three files and a failure at the second, the third is named as not sent and the
        // exit code is that of the second.
        if (Exit e = send_one(list[i], yes); e != kOk) {
            // As the desk's transfer: the first failure ends the round, the rest wait.
            for (size_t k = i + 1; k < list.size(); ++k) complain("not sent: '" + list[k] + "'");
            return e;
        }
    }
    return kOk;
}

namespace {

bool read_int(const std::string &text, int &v)
{
    const char *end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    // The whole text must be the number: "12x" leaves r.ptr before the end, and a number too large
    // for int sets r.ec. from_chars accepts neither leading blanks nor a "+".
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

// "INDEX=POS" of --position, checked.
bool read_position(const std::string &text, int &index, int &pos)
{
    const size_t eq = text.find('=');
    // "3=-1" gives index 3 and position -1, while "=5", "-1=5" and "3=40000" fail. The upper end
    // of the index is unknown here; change_position tests it against the list.
    return eq != std::string::npos && read_int(text.substr(0, eq), index) && index >= 0 &&
           read_int(text.substr(eq + 1), pos) && pos >= kPositionMin && pos <= kPositionMax;
}

// One "cs" and the replies that fill the table.
Exit scan_once(host::SensorScan &scan)
{
    // Static because bk_pascii keeps pointing into it after this function has returned. The
    // pointer is taken after the assignment, which may move the characters.
    static std::string text;
    host::begin_sensor_scan();
    text = "cs";
    bk_pascii = text.data();
    const Exit e = run(BK_ASCII, Dssc[LANG_DSSC_SCANNING]);
    if (e != kOk) {
        // The scan was begun before the command went out, so a failed command has to stop it here.
        ds_scan_stop();
        if (e != kCancelled) say(Dssc[LANG_DSSC_NO_REPLY]);
        return e;
    }
    for (int i = 0; i < kScanLooks && host::sensor_scan_running() && !interrupted(); ++i)
        std::this_thread::sleep_for(kScanLook);
    // Also called after a timeout or Ctrl-C, so a begun scan is always ended; scan.complete tells
    // the callers whether the table was filled.
    scan = host::end_sensor_scan();
    return interrupted() ? kCancelled : kOk;
}

// "cw" with the logger's index of the sensor, then a scan that must show the new position.
Exit change_position(host::SensorScan &scan, const std::string &request)
{
    int index = 0, pos = 0;
    // The result is not tested because scan_usage_problem has already refused a malformed request
    // before cmd_scan runs.
    read_position(request, index, pos);
    if (index >= static_cast<int>(scan.sensors.size())) {
        complain("--position: the list has " + std::to_string(scan.sensors.size()) + " sensors (#0 .. #" +
                 std::to_string(static_cast<int>(scan.sensors.size()) - 1) + ")");
        return kError;
    }
    // A copy, since scan_once below replaces the list it comes from.
    const ds_sensor sensor = scan.sensors[index];
    static std::string text;
    // The request counts by the list, the logger by its own index: "2=5" sends "cw7,5" if the
    // third sensor of the list has index 7.
    text = "cw" + std::to_string(sensor.index) + "," + std::to_string(pos);
    bk_pascii = text.data();
    if (Exit e = run(BK_ASCII, "Change Pos..."); e != kOk) return e;
    std::this_thread::sleep_for(kPositionSettles);
    const size_t count = scan.sensors.size();
    if (Exit e = scan_once(scan); e != kOk) return e;
    // A sensor missing from or added to the new list makes the comparison unreliable, so a
    // different count is a failure too.
    if (!scan.complete || scan.sensors.size() != count) {
        complain(Dssc[LANG_DSSC_RESCAN_FAILED]);
        return kError;
    }
    // The sensor is found again by its 8 ROM bytes, not by its place in the list, which may differ
    // after the new scan.
    for (const ds_sensor &s : scan.sensors)
        if (std::equal(s.rom, s.rom + 8, sensor.rom) && s.pos == pos) return kOk;
    complain(Dssc[LANG_DSSC_VERIFY_FAILED]);
    return kError;
}

// JSON output has one object per sensor and no summary line, so an empty list prints nothing.
// "index" is the place in the list, as --position takes it, and "sensor" is the logger's own
// index.
void tell_scan(const host::SensorScan &scan, bool json)
{
    if (!json) {
        say(host::scan_result_line(scan));
        for (size_t i = 0; i < scan.sensors.size(); ++i)
            say(host::sensor_line(static_cast<int>(i), scan.sensors[i]));
        return;
    }
    for (size_t i = 0; i < scan.sensors.size(); ++i) {
        const ds_sensor &s = scan.sensors[i];
        char rom[40];
        std::snprintf(rom, sizeof rom, "%02X%02X%02X%02X%02X%02X%02X%02X", s.rom[0], s.rom[1], s.rom[2], s.rom[3],
                      s.rom[4], s.rom[5], s.rom[6], s.rom[7]);
        host::JsonLine j;
        j.add("serial", host::serial_hex(vp_dinfo.osdata.sno)).add("index", static_cast<int>(i));
        j.add("sensor", s.index);
        if (s.pos == DS_POS_NONE) j.add("position", std::optional<double>());
        else j.add("position", s.pos);
        // temp is in hundredths: 2150 becomes 21.5.
        j.add("temperature", std::optional<double>(s.temp / 100.0)).add("rom", rom);
        say(j.str());
    }
}

Exit apply_sensors(const ScanRequest &r, const host::SensorScan &scan)
{
    // Serves twice: to restore vp_dinfo when the assignment fails, perhaps halfway, and as the
    // state before the change that write_parameter_changes gets.
    const auto before = std::make_unique<vp_dinfo_t>(vp_dinfo);
    if (std::string why = host::assign_sensors(vp_dinfo, scan); !why.empty()) {
        vp_dinfo = *before;
        complain(host::visible(why, host::LineBreaks::Keep));
        complain("nothing was written");
        return kError;
    }
    ParamsRequest p;
    p.serial = r.serial;
    p.yes = r.yes;
    p.json = r.json;
    return write_parameter_changes(*before, p);
}

}  // namespace

std::string scan_usage_problem(const ScanRequest &r)
{
    int index = 0, pos = 0;
    if (!r.position.empty() && !read_position(r.position, index, pos))
        return "--position takes INDEX=POS, a list index and a position " + std::to_string(kPositionMin) + ".." +
               std::to_string(kPositionMax) + " (-1 for none), not '" + r.position + "'";
    // Tested after the format, so a malformed request is reported as such even when --yes is
    // missing too.
    if (!r.position.empty() && !r.yes) return "--position writes into a sensor on the logger's bus: add --yes";
    return "";
}

Exit cmd_scan(const ScanRequest &r)
{
    Engine engine;
    if (Exit e = engine.start(); e != kOk) return e;
    // Has to come before the scan's results are used: the serial in the JSON lines, the export and
    // the assignment of the sensors all rely on the logger's record in vp_dinfo.
    if (Exit e = identify(r.serial, false); e != kOk) return e;
    host::SensorScan scan;
    if (Exit e = scan_once(scan); e != kOk) return e;
    // An incomplete list could give INDEX to the wrong sensor, so no position is written then; the
    // list is still shown below and the command ends with kError.
    if (scan.complete && !r.position.empty()) {
        if (Exit e = change_position(scan, r.position); e != kOk) return e;
    }
    tell_scan(scan, r.json);
    if (!scan.complete) return kError;
    if (scan.sensors.empty()) return kNoData;
    // Runs before apply_sensors changes vp_dinfo, so the export gets the logger's record as it was
    // identified.
    if (r.exporting) {
        std::string path;
        if (std::string why =
                host::export_sensor_scan(scan, vp_dinfo, std::string("tavocli V") + bk_version, path);
            !why.empty()) {
            complain(why);
            return kError;
        }
        // With --json, stdout carries JSON lines only.
        if (!r.json) say("-> Sensor list exported ('" + path + "')");
    }
    return r.apply ? apply_sensors(r, scan) : kOk;
}

}  // namespace cli
