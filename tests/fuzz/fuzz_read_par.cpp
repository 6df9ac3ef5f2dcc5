// Binary parameter files and device images from anywhere: reading and decoding never reads or
// writes beyond the image, a result is one of the documented codes, and a record that decoded
// can be encoded again. Odd inputs are .z2p files, even inputs are images of the radio link.
#include <merix/msg.h>
#include <merix/vp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

// Decoding stamps the record with the PC's time, which the library's comparisons then see: a
// clock that stands still keeps a run from a fixed seed the same run.
extern "C" time_t time(time_t *t) noexcept
{
    constexpr time_t kFixed = 1368369000;  // 12 May 2013
    if (t) *t = kFixed;
    return kFixed;
}

namespace {

int quiet_box(int, const char *, const char *) { return MSG_ID_OK; }

bool known_code(int r) { return r == 0 || r == 3 || r == 4 || r == 16 || (r <= -1 && r >= -16); }

void check_decoded()
{
    if (!vp_dinfo.nodeinfo.valid) return;
    if (vp_dinfo.osdata.anz_lkan > MAXLKAN) __builtin_trap();
    if (std::strlen(vp_dinfo.userdata.loggername) > VP_LOGGERNAME_LEN) __builtin_trap();
    if (std::strlen(vp_dinfo.gsmdata.alarm_mail_4) > VP_GSM_TEXT_LEN) __builtin_trap();
    // Re-encoding what was just decoded never fails and measuring leaves the image as it was.
    static uint8_t before[VP_MAP_SIZE];
    std::memcpy(before, vp_dinfo.map, sizeof before);
    vp_dinfo_compose(0);
    if (std::memcmp(before, vp_dinfo.map, sizeof before) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = "/tmp/tavo_fuzz_par_" + std::to_string(::getpid()) + ".z2p";
    msg_set_box_handler(&quiet_box);
    if (size < 1) return 0;
    const uint8_t *body = data + 1;
    size_t n = size - 1;

    int r;
    if (data[0] & 1) {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        std::fwrite(body, 1, n, f);
        std::fclose(f);
        r = vp_read_par(path.c_str());
        std::remove(path.c_str());
        if (!known_code(r) && r != -2 && r != -3) __builtin_trap();
    } else {
        vp_dinfo_init();
        std::memcpy(vp_dinfo.map, body, std::min(n, sizeof vp_dinfo.map));
        r = vp_dinfo_extract(0);
        if (!known_code(r)) __builtin_trap();
    }
    check_decoded();
    return 0;
}
