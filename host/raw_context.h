// raw_context: the start of an incremental raw file. Such a file begins inside a measurement
// series: on its own, its first lines count from 01.01.1998 until the logger's next time record.
// Their true time, the period and the clock's era are where the same logger's previous upload
// ended. The raw files of a logger's folder chain by their memory positions (a full upload holds
// 0..end, an incremental one its header's rtc_incpos..end); the end of each link is what
// libmerix's own decoder leaves (vp_raw_end) after the link's own start. The files stay as they
// are: the start goes in front of the loaded memory bytes as the logger would write it, a period
// and a time record, so that every decoder of the library reads the file in its series.
//
// The era counts the times the logger's clock went back (a clock set back) since its memory
// began: a clock reading that comes again after a set back is a value of its own.
//
// Threads: uses the decoder's process-global state (vp_dinfo, vp_daten, vp_werte); call it only
// while the engine runs no command and no other thread decodes. What is learnt of the files is
// kept per process (checked against their size and time), so a collector reads each once.
#ifndef HOST_RAW_CONTEXT_H
#define HOST_RAW_CONTEXT_H

#include <cstdint>
#include <mutex>
#include <string>

namespace host {

// The lock of the decoder's state in this process: a host program whose threads load files into
// the decoder (the web server's reports and its upload receiver) holds it while they do.
std::mutex &decoder_mutex();

// Where the lines of a stream begin (or, for a file read to its end, where they stop).
struct SeriesPoint {
    bool known = false;      // the time is the logger's: found in the chain, or a full upload
    uint32_t time = 0;       // time count of the (next) line
    uint32_t period = 0;     // period in force
    uint32_t last_time = 0;  // time count of the line before (0 = none)
    uint32_t era = 0;        // clock set backs before it
};

// The first time count that is a real clock reading, not a count from 0 (01.01.2000).
constexpr uint32_t kFirstClockReading = 730u * 86400u;

// Loads path into the decoder as vp_read_raw(path, 1) and vp_dinfo_extract(0) do and, for an
// incremental upload whose earlier uploads are in its folder, puts their end in front of its
// memory bytes. Returns vp_read_raw's result (the file's own memory bytes, or its error code);
// when that is not negative, extract holds vp_dinfo_extract's. start (when given) gets where
// the file's lines begin: known for a full upload and for a chained incremental one.
int load_raw_in_context(const std::string &path, int &extract, SeriesPoint *start = nullptr);

// True when a new incremental upload of serial from memory position would be read in its
// series from the raw files in folder (an earlier upload ends exactly there).
bool continues_series(const std::string &folder, unsigned serial, uint32_t position);

// Forgets what was learnt of the files (tests that rewrite a folder).
void forget_raw_context();

}  // namespace host

#endif
