// raw_file_text: the rule lives in the library (<merix/raw_file_text.hpp>), shared with the host layer.
#ifndef HOST_RAW_FILE_TEXT_H
#define HOST_RAW_FILE_TEXT_H

#include <merix/raw_file_text.hpp>

namespace host {

using mx::raw_read_problem;
using mx::table_write_problem;

}  // namespace host

#endif
