// data_folder: where every front end keeps what it reads from a logger, and the names of those
// files. The roots come from the settings (global_datapath, global_exportpath, gl_path):
//   <data>/<SNO>/raw/<SNO>_<stamp>.z2d     uploads             <data>/<SNO>/par/   parameters
//   <data>/in_ok/<SNO>_<stamp>.z2d         the internet copy   <export>/<name>.csv  exports
//   <data>/<SNO>/partial/<SNO>_<stamp>.partial.z2d              what a stopped upload read
//   <program folder>temp/<SNO>.tmp         the name cache      <program folder>zqworkp.tmp  parameters
//                                                               handed to the internet transfer
// SNO is the serial in upper-case hexadecimal without leading zeros; stamp is YYYYMMDDhhmmss.
// Threads: read the settings; call them where the settings are not being changed, and
// save_parameters while the engine does not write the record.
#ifndef HOST_DATA_FOLDER_H
#define HOST_DATA_FOLDER_H

#include <cstdint>
#include <string>

namespace host {

std::string serial_text(unsigned serial);
// PC time now, and a logger time (seconds of the record's epoch), as a stamp.
std::string pc_stamp();
std::string stamp_of(uint32_t seconds);

std::string raw_folder(unsigned serial);
std::string raw_path(unsigned serial, const std::string &stamp);
std::string parameter_base(unsigned serial, const std::string &stamp);  // without ".txt" / ".z2p"
std::string internet_copy_path(unsigned serial, const std::string &stamp);
// The folder of the internet copies waiting for their transfer: "<data>/in_ok/".
std::string pending_folder();
std::string name_cache_path(unsigned serial);
// Beside raw/, whose ".z2d" files alone the backlog and the raw files' chains read; the name
// says it is no whole upload.
std::string partial_path(unsigned serial, const std::string &stamp);
std::string parameter_work_path();

// The export file name of a raw file: its last '[' and ']' become '_', the extension ".csv".
std::string export_name(const std::string &raw_path);
// That name in the export folder.
std::string export_path(const std::string &raw_path);
// The vp_raw_2_txt flags the settings ask for (decimal comma, events and alarms).
unsigned export_flags();

// Where the current record's parameters are kept: the parameter history (<base>.txt as text and
// <base>.z2p), the work file handed to the internet transfer, the name cache.
enum class ParameterPlace { History = 0, WorkFile = 1, NameCache = 2 };
// Writes the record vp_dinfo there, making the folders; what cannot be written is told in a box
// ("Disk Write Failure: '%s'", "Write File '%s' (Code %d)") and the rest is written all the same.
// True when everything was written.
bool save_parameters(ParameterPlace place);

// Creates path and its parents; true when it is a folder afterwards.
bool make_folder(const std::string &path);
// The folder part of a file path ("" for a bare name).
std::string folder_of(const std::string &file_path);

}  // namespace host

#endif
