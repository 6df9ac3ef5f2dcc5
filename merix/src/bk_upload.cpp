// The memory uploads: the logger's device image and then its data memory, block by block or in
// bursts, into the work file gl_workd. Engine thread, including the Retry/Cancel question after
// a lost connection.
#include "bk_routines.h"
#include "pro_codes.h"
#include "pro_internal.h"

#include <merix/atomic.hpp>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

using namespace mx;

constexpr int kBlock = 128;
constexpr int kMaxBurst = 32;
constexpr uint32_t kDumpLength = 500000;
// A block not there by then is taken for a lost connection (the Retry question).
constexpr int kBlockMs = 4000;

// Process-wide: a dongle that refused a burst gets block-by-block requests until a dump.
bool burst_setting = true;

class WorkFile {
public:
    ~WorkFile() { close(); }
    bool create()
    {
        f_ = std::fopen(gl_workd, "wb");
        return f_ != nullptr;
    }
    // Each block goes to disk as it arrives, so a short write is seen at the block that failed.
    bool append(const uint8_t *p, size_t n) { return std::fwrite(p, 1, n, f_) == n && std::fflush(f_) == 0; }
    bool close()
    {
        if (!f_) return true;
        bool ok = std::fclose(f_) == 0;
        f_ = nullptr;
        return ok;
    }

private:
    std::FILE *f_ = nullptr;
};

struct Upload {
    Upload(int command, int serial) : cmd(command), sno(serial) {}

    int cmd;
    int sno;
    uint32_t address = 0;
    uint32_t length = 0;  // bytes of memory the upload covers
    uint32_t remaining = 0;
    int burst_left = 0;   // blocks still due from the running burst
    bool follow = false;  // the next block arrives without a request
    WorkFile file;

    // Sets up a burst when one can save requests; otherwise decides whether to request.
    void plan_block()
    {
        if (remaining > kBlock && burst_setting && burst_left == 0) {
            int blocks = static_cast<int>(std::min<uint32_t>(remaining / kBlock, kMaxBurst));
            follow = false;
            if (blocks > 1) {
                if (pro_burst(blocks - 1) == pro::sent::kOk) {
                    burst_left = blocks;
                } else {
                    burst_setting = false;
                    burst_left = 0;
                    msg_beep(MSG_BEEP_ERROR);
                }
            }
        } else if (remaining <= kBlock) {
            follow = false;  // the last block is always requested
        }
    }

    // Burst frames carry no address and share the sequence byte of their request. When a frame
    // went missing since the block was asked for (or, within a burst, since the block before),
    // the one that came may be a later block of a burst the dongle runs, even one whose order
    // seemed refused. It is dropped, the burst with it, and its address asked again.
    bool misplaced(uint32_t drops_before)
    {
        if (pro::rx_drops() == drops_before) return false;
        burst_left = 0;
        follow = false;
        pro::burst_clear();
        return true;
    }

    // Returns false when the upload ends here (result and message already set).
    bool transfer()
    {
        uint8_t buf[kBlock];
        uint32_t drops = pro::rx_drops();  // as of the last block taken
        bool planned = false;              // the next block's burst is already ordered
        while (remaining > 0) {
            if (!bk_is_upload(bk::command())) {
                bk::set_result(BK_CANCELLED);
                return false;
            }
            int size = static_cast<int>(std::min<uint32_t>(remaining, kBlock));
            if (!planned) plan_block();
            planned = false;
            if (!follow) drops = pro::rx_drops();
            if (pro_read_data(sno, address, size, buf, kBlockMs, follow ? 1 : 0) != pro::block::kDone) {
                if (!reconnect()) return false;
                continue;
            }
            if (misplaced(drops)) continue;
            drops = pro::rx_drops();
            if (burst_left > 0) {
                --burst_left;
                follow = true;
            }
            address += static_cast<uint32_t>(size);
            remaining -= static_cast<uint32_t>(size);
            // The line from the dongle idles from the last block of a burst until the next one
            // comes: the next burst is ordered before this block goes to the disk.
            if (burst_left == 0 && remaining > 0 && bk_is_upload(bk::command())) {
                plan_block();
                planned = true;
            }
            if (!file.append(buf, static_cast<size_t>(size))) {
                MainMessageSet("%s", Bk_u[LANG_BKU_WORK_WRITE_TW4]);
                bk::set_result(BK_ERROR);
                return false;
            }
            uint32_t total = length - remaining;
            bk::set_total(static_cast<int>(total));
            bk::set_percent(static_cast<int>(uint64_t(total) * 100 / length));
            bk::set_rssi(pro::reply_signal());
        }
        return true;
    }

    // The lost-connection path: ask, reconnect, and go on at the block that failed. The work
    // file keeps the image it started with; the header read here only refreshes memory.
    bool reconnect()
    {
        for (;;) {
            pro_reset(0);
            pro_set_mode(mx::load(bk_kanal));
            burst_left = 0;
            follow = false;
            // A user who cancelled while the block was awaited gets no Retry question.
            if (!bk_is_upload(bk::command())) {
                bk::set_result(BK_CANCELLED);
                return false;
            }
            if (msg_question(MSG_Q_RETRYCANCEL, Bk_u[LANG_BKU_ERROR], Bk_u[LANG_BKU_LOST_RETRY_TW5]) !=
                MSG_ID_RETRY) {
                MainMessageSet("%s", Bk_u[LANG_BKU_LOST_TW3]);
                bk::set_result(BK_ERROR);
                return false;
            }
            int c = bk_connect(sno, 0);
            if (c == BK_CANCELLED) return false;
            if (c != BK_OK) continue;
            bk::set_result(BK_OK);
            MainMessageSet(nullptr);
            if (bk_read_header(sno, 0) != BK_OK) continue;
            bk::set_result(BK_OK);
            MainMessageSet(nullptr);
            return true;
        }
    }

    // Start and length from the freshly read header; false (with result 3 or 2) when nothing
    // is to be done.
    bool plan()
    {
        const vp_dyn_t &dyn = vp_dinfo.dyn;
        int64_t len = 0;
        const char *nodata = Bk_u[LANG_BKU_NO_DATA];
        switch (cmd) {
        case BK_UPLOAD_FULL:
            address = 0;
            len = dyn.flash_sapos;
            break;
        case BK_UPLOAD_NEW:
            address = dyn.rtc_incpos;
            len = int64_t(dyn.flash_sapos) - int64_t(dyn.rtc_incpos);
            nodata = Bk_u[LANG_BKU_NO_NEW_DATA];
            break;
        default:
            address = 0;
            len = kDumpLength;
            burst_setting = true;
            break;
        }
        if (len <= 0) {
            MainMessageSet("%s", nodata);
            bk::set_result(BK_NO_DATA);
            return false;
        }
        length = remaining = static_cast<uint32_t>(len);
        return true;
    }

    void run()
    {
        if (bk_read_header(sno, 0) != BK_OK) return;
        if (vp_dinfo_extract(0) != 0) {
            MainMessageSet("%s", Bk_u[LANG_BKU_DEVICE_DATA]);
            bk::set_result(BK_ERROR);
            return;
        }
        if (!plan()) return;
        if (!file.create()) {
            MainMessageSet("%s", Bk_u[LANG_BKU_WORK_OPEN]);
            bk::set_result(BK_ERROR);
            return;
        }
        size_t image = VP_MAP_SENSORDATA + size_t(vp_dinfo.osdata.anz_lkan) * vp_dinfo.osdata.size_lkan;
        if (!file.append(vp_dinfo.map, image)) {
            MainMessageSet("%s", Bk_u[LANG_BKU_WORK_WRITE_TW1]);
            bk::set_result(BK_ERROR);
            return;
        }
        if (!transfer()) return;
        // The last bytes reach the disk only now; a failure here is a failed upload.
        if (!file.close()) {
            MainMessageSet("%s", Bk_u[LANG_BKU_WORK_WRITE_TW4]);
            bk::set_result(BK_ERROR);
        }
    }
};

void upload(int cmd)
{
    bk::set_percent(0);
    bk::set_total(0);
    bk::set_rssi(0);
    Upload up(cmd, bk::valid_serial());
    // A work file left by an earlier upload must not pass for the result of this one.
    std::remove(gl_workd);
    if (bk_connect(up.sno, 0) != BK_OK) return;
    up.run();
    up.file.close();
    bk_disconnect(up.sno, 0);
}

}  // namespace

void bk_cmd_upload_full() { upload(BK_UPLOAD_FULL); }
void bk_cmd_upload_new() { upload(BK_UPLOAD_NEW); }
void bk_cmd_upload_dump() { upload(BK_UPLOAD_DUMP); }
