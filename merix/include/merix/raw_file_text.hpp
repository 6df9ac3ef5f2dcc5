// raw_file_text: what is wrong with a raw data file that cannot be read or converted, in plain
// words, said after the library's own box ("View File Error: '%s' (Code %d)", "Can't write to
// File '%s' (Code %d)"), whose texts stay as the system fixes them.
//
// A rule the library (its host API, its export) and the host layer share, so it lives here, inline:
// libmerix compiles it hidden, host/raw_file_text.h hands it on.
// Threads: pure functions.
#ifndef MERIX_RAW_FILE_TEXT_HPP
#define MERIX_RAW_FILE_TEXT_HPP

#include <merix/vp_raw.h>

#include <cstring>
#include <string>

namespace mx {

// Why vp_read_raw gave code (0 or a VP_RAW_E_* value); error is the errno of a failed open or read.
inline std::string raw_read_problem(int code, int error)
{
    const std::string system = error ? std::string(": ") + std::strerror(error) : std::string();
    switch (code) {
    case 0: return "The file holds no measurements (the logger's memory was empty).";
    case VP_RAW_E_OPEN: return "The file cannot be opened" + system + ".";
    case VP_RAW_E_SHORT:
        return "The file is shorter than the 66 bytes of a raw file's headers: it is cut or no raw file.";
    case VP_RAW_E_PARAM_BIG:
    case VP_RAW_E_PARAM_ZERO: return "Its header gives no parameter area a logger writes: it is no raw file.";
    case VP_RAW_E_PARAM_CUT: return "The file ends inside its parameter area: it is cut.";
    case VP_RAW_E_MEMORY_BIG: return "The file holds more memory bytes than a raw file may (2097152).";
    case VP_RAW_E_READ: return "Its memory bytes cannot be read" + system + ".";
    default: return "";
    }
}

// Why a table could not be written (vp_raw_2_txt's VP_TXT_E_OPEN or VP_TXT_E_WRITE).
inline std::string table_write_problem(int error)
{
    return error ? std::string("The table cannot be written: ") + std::strerror(error) + "." : std::string();
}

}  // namespace mx

#endif
