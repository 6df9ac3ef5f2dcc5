// The everyday dialogue with one logger: identify (read its device image), measure once, set
// its clock, clear its memory. Engine thread; each routine connects, exchanges, disconnects and
// leaves its result and at most one pending message.
#include "bk_routines.h"
#include "pro_codes.h"
#include "pro_internal.h"

#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace mx;

// A first measurement part this long filled its reply packet: the line goes on in a second part.
constexpr int kFullPart = 130;

// Reads one whole 128-byte block of parameter memory into the image. Channel blocks start at
// multiples of 128 below 2304, so even the last one ends inside map.
bool read_block_into_map(int sno, int adr, int map_offset)
{
    static_assert(VP_MAP_SENSORDATA + (VP_SENSORDATA_MAX - 1) / VP_BLOCK_SIZE * VP_BLOCK_SIZE + VP_BLOCK_SIZE <=
                  VP_MAP_SIZE);
    return bk_read_blocks(sno, adr, vp_dinfo.map + map_offset, VP_BLOCK_SIZE, 0) == BK_OK;
}

void identify_read(int sno)
{
    vp_dinfo_init();
    uint8_t *os = vp_dinfo.map + VP_MAP_OSDATA;
    if (!read_block_into_map(sno, OSDATA, VP_MAP_OSDATA)) return;
    const int gsm_typ = os[VP_OS_GSM_TYP];
    const int channel_bytes = os[VP_OS_ANZ_LKAN] * os[VP_OS_SIZE_LKAN];
    bk::set_percent(20);

    if (!read_block_into_map(sno, USERDATA, VP_MAP_USERDATA)) return;
    bk::set_percent(30);

    if (gsm_typ != 0 || global_miniupload_flag) {
        for (int k = 0; k < VP_GSMDATA_SIZE / VP_BLOCK_SIZE; ++k)
            if (!read_block_into_map(sno, GSMDATA + k * VP_BLOCK_SIZE, VP_MAP_GSMDATA + k * VP_BLOCK_SIZE)) return;
    } else {
        // Not read: a logger without modem shows an empty, switched-off modem block.
        std::memset(vp_dinfo.map + VP_MAP_GSMDATA, 0, VP_GSMDATA_SIZE);
    }
    bk::set_percent(50);

    // More channel bytes than fit is not an image we can hold; the caller's decoding says so.
    if (channel_bytes > VP_SENSORDATA_MAX) return;
    int percent = 50;
    for (int offset = 0; offset < channel_bytes;) {
        if (!read_block_into_map(sno, SENSORDATA + offset, VP_MAP_SENSORDATA + offset)) return;
        offset += std::min(VP_BLOCK_SIZE, channel_bytes - offset);
        percent += 2;
        bk::set_percent(percent);
    }

    if (bk_read_header(sno, 0) == BK_OK) bk::set_percent(100);
}

// Fetches the measurement the logger was told to take: up to wait + 2 attempts of 1 s.
void measure_fetch(int sno, int wait)
{
    int got = pro::kNoData;
    for (int attempt = 0; attempt < wait + 2; ++attempt) {
        // Cancelled while the logger measures: no text, the logger simply finishes on its own.
        if (!bk::still(BK_MEASURE)) {
            bk::set_result(BK_ERROR);
            return;
        }
        bk::set_percent(attempt * 100 / (wait + 2));
        got = pro_measure_part1(sno, 1, 1000);
        if (got != pro::kNoData) break;
    }
    if (got == pro::kNoData) {
        MainMessageSet("%s", Bk_u[LANG_BKU_LOST_MEAS2]);
        bk::set_result(BK_ERROR);
        return;
    }
    if (got == 0) {
        MainMessageSet("%s", Bk_u[LANG_BKU_NO_VALUES]);
        bk::set_result(BK_ERROR);
        return;
    }
    auto first = pro::reply_data();
    size_t n = std::min<size_t>(first.size(), MAXZEILE);
    std::memcpy(vp_zeile.data, first.data(), n);
    vp_zeile.len = static_cast<uint32_t>(n);
    if (got != kFullPart) return;

    int more = pro_measure_part2(sno, 1, 1000);
    if (more == pro::kNoData) {
        MainMessageSet("%s", Bk_u[LANG_BKU_LOST_MEAS2]);
        bk::set_result(BK_ERROR);
        return;
    }
    if (more == 0) {
        MainMessageSet("%s", Bk_u[LANG_BKU_NO_VALUES]);
        bk::set_result(BK_ERROR);
        return;
    }
    // The line holds MAXZEILE bytes; a longer second part is kept up to there.
    auto second = pro::reply_data();
    size_t m = std::min<size_t>(second.size(), MAXZEILE - kFullPart);
    std::memcpy(vp_zeile.data + kFullPart, second.data(), m);
    vp_zeile.len = static_cast<uint32_t>(kFullPart + m);
}

void measure_run(int sno)
{
    int wait = pro::kNoStatus;
    for (int attempt = 0; attempt < 10 && wait == pro::kNoStatus; ++attempt) {
        if (!bk::still(BK_MEASURE)) {
            bk::set_result(BK_CANCELLED);
            return;
        }
        wait = pro_measure_start(sno, 3, 500);
    }
    if (wait == pro::kNoStatus) {
        MainMessageSet("%s", Bk_u[LANG_BKU_LOST_MEAS1]);
        bk::set_result(BK_ERROR);
        return;
    }
    if (wait == pro::kMeasureError) {
        MainMessageSet("%s", Bk_u[LANG_BKU_MEASURE_ERROR]);
        bk::set_result(BK_ERROR);
        return;
    }
    measure_fetch(sno, wait);
}

}  // namespace

void bk_cmd_identify()
{
    bk::set_percent(0);
    int sno = bk::target_serial();
    if (sno == 0) {
        MainMessageSet("%s", Bk_u[LANG_BKU_NO_LOGGER_ID]);
        bk::set_result(BK_ERROR);
        return;
    }
    if (bk_connect(sno, 0) != BK_OK) return;
    identify_read(sno);
    bk_disconnect(sno, 0);
}

void bk_cmd_measure()
{
    bk::set_percent(0);
    int sno = bk::valid_serial();
    if (bk_connect(sno, 0) != BK_OK) return;
    vp_zeile.len = 0;
    measure_run(sno);
    bk_disconnect(sno, 0);
}

void bk_cmd_sync()
{
    int sno = bk::valid_serial();
    if (bk_connect(sno, 0) != BK_OK) return;
    bool answered = false;
    for (int attempt = 0; attempt < 5 && !answered; ++attempt)
        answered = pro_set_clock(sno, 1000) != pro::kNoStatus;  // the status byte is not examined
    if (!answered) {
        MainMessageSet("%s", Bk_u[LANG_BKU_LOST_SYN1]);
        bk::set_result(BK_ERROR);
    }
    bk_disconnect(sno, 0);
}

void bk_cmd_clear()
{
    bk::set_percent(0);
    int sno = bk::valid_serial();
    if (bk_connect(sno, 0) != BK_OK) return;
    bk::set_percent(25);
    if (!bk::still(BK_CLEAR)) {
        bk::set_result(BK_ERROR);
    } else if (pro_clear(sno, 40000) != pro::kStatusOk) {
        bk::set_percent(50);
        MainMessageSet("%s", Bk_u[LANG_BKU_LOST_CLR1]);
        bk::set_result(BK_ERROR);
    }
    bk_disconnect(sno, 0);
}
