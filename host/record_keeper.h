// record_keeper: the current logger's record (vp_dinfo) put back when a step that loads another
// file's record into it ends, so that the caller's logger stays the current one.
#ifndef HOST_RECORD_KEEPER_H
#define HOST_RECORD_KEEPER_H

#include <merix/vp.h>

#include <memory>

namespace host {

class RecordKeeper {
public:
    RecordKeeper() : kept_(std::make_unique<vp_dinfo_t>(vp_dinfo)) {}
    ~RecordKeeper() { vp_dinfo = *kept_; }
    RecordKeeper(const RecordKeeper &) = delete;
    RecordKeeper &operator=(const RecordKeeper &) = delete;

private:
    std::unique_ptr<vp_dinfo_t> kept_;  // the record is large: kept on the heap
};

}  // namespace host

#endif
