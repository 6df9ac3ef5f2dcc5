// raw_file_text: what is wrong with a raw data file that cannot be read or converted, in plain
// words, said after the library's own box ("View File Error: '%s' (Code %d)", "Can't write to
// File '%s' (Code %d)"), whose texts stay as the system fixes them.
//
// A rule the library (its host API, its export) and the host layer share, so it lives here, inline:
// libmerix compiles it hidden, host/raw_file_text.h hands it on.
// Threads: pure functions of the language tables, which set_lang fills at the start.
#ifndef MERIX_RAW_FILE_TEXT_HPP
#define MERIX_RAW_FILE_TEXT_HPP

#include <merix/lang.h>
#include <merix/vp_raw.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace mx {

// A text of the Desk table whose %s gets ": " and the system's reason for error, or "".
inline std::string with_system_reason(const char *text, int error)
{
    const std::string system = error ? std::string(": ") + std::strerror(error) : std::string();
    char out[600];
    std::snprintf(out, sizeof out, text, system.c_str());
    return out;
}

// Why vp_read_raw gave code (0 or a VP_RAW_E_* value); error is the errno of a failed open or read.
// In the language loaded.
inline std::string raw_read_problem(int code, int error)
{
    switch (code) {
    case 0: return Desk[DESK_RAW_EMPTY];
    case VP_RAW_E_OPEN: return with_system_reason(Desk[DESK_RAW_OPEN], error);
    case VP_RAW_E_SHORT: return Desk[DESK_RAW_SHORT];
    case VP_RAW_E_PARAM_BIG:
    case VP_RAW_E_PARAM_ZERO: return Desk[DESK_RAW_NO_PARAM];
    case VP_RAW_E_PARAM_CUT: return Desk[DESK_RAW_PARAM_CUT];
    case VP_RAW_E_MEMORY_BIG: return Desk[DESK_RAW_MEMORY_BIG];
    case VP_RAW_E_READ: return with_system_reason(Desk[DESK_RAW_READ], error);
    default: return "";
    }
}

// Why a table could not be written (vp_raw_2_txt's VP_TXT_E_OPEN or VP_TXT_E_WRITE).
inline std::string table_write_problem(int error)
{
    return error ? with_system_reason(Desk[DESK_TABLE_WRITE], error) : std::string();
}

}  // namespace mx

#endif
