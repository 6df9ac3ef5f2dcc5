// Committing edited parameters for a write: what counts as a change, which stamp and change flag
// the set gets, and the modem blocks of a logger without modem that the identification never read.
#include <host/parameter_write.h>

#include <merix/gl.h>
#include <merix/vp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

constexpr uint32_t kStamp = 700000000;

// A record whose image holds exactly its fields, no block pending; modem fitted or not.
void clean_record(int gsm_typ)
{
    vp_dinfo_init();
    vp_dinfo.nodeinfo.valid = 1;
    vp_dinfo.osdata.sno = 0x1A2B3;
    vp_dinfo.osdata.gsm_typ = static_cast<uint8_t>(gsm_typ);
    vp_dinfo.osdata.anz_lkan = 2;
    vp_dinfo.osdata.size_lkan = 32;
    vp_dinfo.userdata.cookie = kStamp;
    vp_dinfo.userdata.periode = 600;
    std::strcpy(vp_dinfo.userdata.loggername, "Tank 1");
    vp_dinfo_compose(2);
    host::forget_delivered_blocks();
    ASSERT_EQ(vp_dinfo_compose(0), 0);
}

TEST(ParameterWrite, CommitsWhatChangedWithTheDestinationsFlag)
{
    struct Case {
        const char *name;
        int gsm_typ;
        int miniupload;
        std::function<void()> change;
        host::Destination to;
        host::Commit commit;
        int flag;        // general_change_flag afterwards
        bool new_stamp;  // a new cookie, and a block marked
    } cases[] = {
        {"nothing", 2, 0, [] {}, host::Destination::Logger, host::Commit::Unmodified, 0, false},
        {"name for a logger", 2, 0, [] { vp_dinfo.userdata.loggername[0] = 'X'; }, host::Destination::Logger,
         host::Commit::Committed, 255, true},
        {"name for the server", 2, 0, [] { vp_dinfo.userdata.loggername[0] = 'X'; }, host::Destination::Server,
         host::Commit::Committed, 123, true},
        {"the clear request alone", 2, 0, [] { vp_dinfo.dyn.extra_flag = 1; }, host::Destination::Server,
         host::Commit::Committed, 0, false},
        // The identification left the modem blocks of a logger without modem unread: a stand-in.
        {"unread modem blocks", 0, 0, [] { std::memset(vp_dinfo.map + VP_MAP_GSMDATA, 0xAA, VP_GSMDATA_SIZE); },
         host::Destination::Logger, host::Commit::Unmodified, 0, false},
        {"read modem blocks (internet upload on)", 0, 1,
         [] { std::memset(vp_dinfo.map + VP_MAP_GSMDATA, 0xAA, VP_GSMDATA_SIZE); }, host::Destination::Logger,
         host::Commit::Committed, 255, true},
    };
    const int kept = global_miniupload_flag;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        global_miniupload_flag = c.miniupload;
        clean_record(c.gsm_typ);
        c.change();
        EXPECT_EQ(host::commit_parameters(c.to), c.commit);
        EXPECT_EQ(vp_dinfo.userdata.general_change_flag, c.flag);
        EXPECT_EQ(vp_dinfo.userdata.cookie != kStamp, c.new_stamp);
        EXPECT_EQ(vp_dinfo.dyn.dirty_bits != 0, c.new_stamp) << "a changed parameter block waits for the write";
    }
    global_miniupload_flag = kept;
}

TEST(ParameterWrite, NothingIsPendingAfterTheWrite)
{
    clean_record(2);
    vp_dinfo.userdata.periode = 300;
    ASSERT_EQ(host::commit_parameters(host::Destination::Logger), host::Commit::Committed);
    EXPECT_EQ(vp_dinfo.dyn.dirty_bits, 1u << 1);
    host::forget_delivered_blocks();
    EXPECT_EQ(vp_dinfo.dyn.dirty_bits, 0u);
    EXPECT_EQ(get_bigend_u32(vp_dinfo.map + VP_HB_DIRTY_BITS), 0u);
    EXPECT_EQ(vp_dinfo_compose(0), 0) << "a later look finds nothing to send";
}

}  // namespace
