// import: a raw data file (.z2d) into the measurement store. The file goes through libmerix's
// own reading and text export (vp_read_raw, vp_raw_2_txt with event lines), so the store holds
// exactly what the CSV export shows: the same channel numbers (from 1; the housekeeping channels
// 240..254 as 241..255), the same values and error texts, the same events.
//
// An incremental file is read in its series (host/raw_context.h): its first lines get the time
// where the logger's previous upload in the same folder ended. Lines whose time is still not
// known (that upload is not there: the first lines count from 01.01.1998 until the logger's next
// time record) are skipped and counted: a wrong time would put them where they never were.
//
// Threads: uses the library's process-global decoder state (vp_dinfo, vp_daten, vp_werte); call
// it only while the engine runs no command and no other thread decodes. vp_dinfo is put back.
#ifndef HOST_IMPORT_H
#define HOST_IMPORT_H

#include <host/store.h>

#include <string>
#include <vector>

namespace host {

// The last value of one channel in the imported file (for live publishing).
struct LastValue {
    int channel = 0;
    std::string name, unit;
    int64_t ts = 0;
    std::string time;
    std::optional<double> value;
    std::string error;
};

struct ImportResult {
    unsigned serial = 0;
    std::string name;          // the logger's name in the file
    long lines = 0;            // measurement lines with a known time
    long added = 0;            // samples new to the store
    long events = 0;           // event lines
    long untimed = 0;          // lines skipped for their unknown time
    long untimed_values = 0;   // their values
    long values = 0;           // values of the lines with a known time
    bool data_errors = false;  // the export counted errors in the data (they are events)
    int64_t first_ts = 0, last_ts = 0;
    std::string last_time;  // the logger's time of the last line
    std::vector<LastValue> latest;
};

enum class ImportStatus {
    Ok,
    NoData,       // a valid file without memory bytes: nothing to store
    BadFile,      // the file cannot be read or decoded (error tells why)
    StoreFailed,  // the store refused; nothing of the file was kept
};

// Imports path (one transaction). error is set for every status but Ok.
ImportStatus import_raw(Store &store, const std::string &path, ImportResult &out, std::string &error);

// "DD.MM.YYYY hh:mm:ss" as the export writes it -> "YYYY-MM-DD hh:mm:ss" and Unix seconds under
// the PC's time zone. False for anything else.
bool parse_export_time(std::string_view text, std::string &iso, int64_t &ts);

}  // namespace host

#endif
