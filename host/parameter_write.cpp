// parameter_write: committing the record's parameters for a write.
#include <host/parameter_write.h>

#include <merix/gl.h>
#include <merix/vp.h>

#include <cstring>
#include <memory>

namespace host {

namespace {

constexpr uint8_t kChangedForServer = 123;
constexpr uint8_t kChangedForLogger = 255;
constexpr int kOnlyExtraFlag = 100000;  // change count of a commit that touched dyn.extra_flag alone

// The identification reads no modem blocks from a logger without modem (unless the optional
// internet upload is on), and the write leaves them out: the writer's rule.
bool modem_blocks_unread() { return vp_dinfo.osdata.gsm_typ == 0 && !global_miniupload_flag; }

// Their bytes in the record are a stand-in that differs from the encoding of the same fields, so
// every measurement would count them as a change and write a new stamp. Give the stand-in its
// encoded form first; every other byte, the dirty mask and the stamp stay as they are.
void align_unread_modem_blocks()
{
    if (!modem_blocks_unread()) return;
    auto before = std::make_unique<uint8_t[]>(VP_MAP_SIZE);
    std::memcpy(before.get(), vp_dinfo.map, VP_MAP_SIZE);
    const uint32_t dirty = vp_dinfo.dyn.dirty_bits;
    vp_dinfo_compose(2);
    uint8_t modem[VP_GSMDATA_SIZE];
    std::memcpy(modem, vp_dinfo.map + VP_MAP_GSMDATA, sizeof modem);
    std::memcpy(vp_dinfo.map, before.get(), VP_MAP_SIZE);
    std::memcpy(vp_dinfo.map + VP_MAP_GSMDATA, modem, sizeof modem);
    vp_dinfo.dyn.dirty_bits = dirty;
}

}  // namespace

Commit commit_parameters(Destination to)
{
    if (to == Destination::Logger) align_unread_modem_blocks();
    const int c = vp_dinfo_compose(0);
    if (c == 0) return Commit::Unmodified;
    if (c == kOnlyExtraFlag) {
        vp_dinfo_compose(2);
    } else {
        vp_dinfo.userdata.general_change_flag = to == Destination::Server ? kChangedForServer : kChangedForLogger;
        vp_dinfo_compose(1);
    }
    return Commit::Committed;
}

void forget_delivered_blocks()
{
    vp_dinfo.dyn.dirty_bits = 0;
    set_bigend_u32(vp_dinfo.map + VP_HB_DIRTY_BITS, 0);
}

}  // namespace host
