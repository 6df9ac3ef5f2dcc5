// The memory uploads: the logger's device image and then its data memory, block by block or in
// bursts, into the work file gl_workd. A block that does not come is asked for again at once;
// only a logger silent for the block time-out gets the reconnection and the Retry/Cancel
// question. Engine thread, including that question.
#include "bk_routines.h"
#include "pro_codes.h"
#include "pro_internal.h"

#include <merix/atomic.hpp>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

using namespace mx;

constexpr int kBlock = 128;
constexpr int kMaxBurst = 32;
constexpr uint32_t kDumpLength = 500000;
// A logger that sent no block for this long is taken for lost (the Retry question); until then
// a block that does not come is asked for again.
constexpr int kBlockMs = 4000;
// A dongle that confirms none of these orders refuses bursts, unless it confirmed one before in
// the same upload: then the line lost the confirmations (or the parser is catching up with it).
constexpr int kBurstTries = 3;
// A burst frame that is no longer awaited but found the slot full is held by the reader for up
// to this long (the parser's wait for the slot); an answer behind it comes that much later.
constexpr int kStrayHoldMs = 100;

// Process-wide: a dongle that refused a burst gets block-by-block requests until a dump.
bool burst_setting = true;

// How long a block may be late before it is asked for again, learnt from the blocks of this
// upload as TCP learns its retransmission time-out: the smoothed time plus four deviations.
// The floor keeps a busy machine from asking for blocks that are merely slow.
class Patience {
public:
    explicit Patience(const Patience *fallback = nullptr) : fallback_(fallback) {}

    void took(uint32_t ms)
    {
        const double t = ms;
        if (!known_) {
            srtt_ = t;
            var_ = t / 2;
            known_ = true;
            return;
        }
        var_ += (std::abs(srtt_ - t) - var_) / 4;
        srtt_ += (t - srtt_) / 8;
    }

    int wait_ms() const
    {
        if (!known_) return fallback_ ? fallback_->wait_ms() : kFirstWaitMs;
        return std::clamp(static_cast<int>(srtt_ + 4 * var_) + 1, kMinWaitMs, kBlockMs);
    }

private:
    static constexpr int kMinWaitMs = 30;
    // Long enough that a block is seldom asked again while its answer is on the way: a repeat
    // then was seen to let a stale block into an upload under the address sanitizer.
    static constexpr int kFirstWaitMs = 1000;
    const Patience *fallback_;
    bool known_ = false;
    double srtt_ = 0, var_ = 0;
};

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
    int burst_left = 0;            // blocks still due from the running burst
    bool follow = false;           // the next block arrives without a request
    bool single = false;           // the next request is a block alone, without a burst
    bool stray = false;            // a block of the burst may still come before the next answer
    bool confirmed = false;        // the dongle confirmed a burst order of this upload
    Patience answer;               // from a request to its block
    Patience next_block{&answer};  // from one block of a burst to the next
    WorkFile file;

    bool order_burst(int count)
    {
        for (int i = 0; i < kBurstTries; ++i)
            if (pro_burst(count) == pro::sent::kOk) return confirmed = true;
        return false;
    }

    // Sets up a burst when one can save requests; otherwise decides whether to request.
    void plan_block()
    {
        if (remaining > kBlock && burst_setting && burst_left == 0 && !single) {
            int blocks = static_cast<int>(std::min<uint32_t>(remaining / kBlock, kMaxBurst));
            follow = false;
            if (blocks > 1) {
                if (order_burst(blocks - 1)) {
                    burst_left = blocks;
                } else if (!confirmed) {
                    burst_setting = false;
                    burst_left = 0;
                    msg_beep(MSG_BEEP_ERROR);
                }
            }
        } else if (remaining <= kBlock || single) {
            // The last block is always requested. Should the burst still bring it, that frame
            // is stale: dropped at once instead of being held for the slot.
            follow = false;
            if (burst_left > 0) stray = true;
            burst_left = 0;
            pro::burst_clear();
        }
    }

    // Burst frames carry no address and share the sequence byte of their request. When a frame
    // went missing since the block was asked for (or, within a burst, since the block before),
    // the one that came may be a later block of a burst the dongle runs, even one whose order
    // seemed refused. It is dropped, the burst with it, and its address asked again.
    bool misplaced(uint32_t drops_before) const { return pro::rx_drops() != drops_before; }

    // A block that did not come is asked for again at once. When nothing came, the dongle gave
    // the burst up (or the request was lost): a new burst goes with the request. When something
    // else came (a misplaced or broken block), the dropped burst may still be under way: the
    // block is asked for alone, so that the rest of that burst is dropped at once as it comes
    // (no burst awaited) and ends before the answer; bursts go on after it.
    void ask_again(bool something_came)
    {
        single = something_came;
        burst_left = 0;
        follow = false;
        pro::burst_clear();
    }

    // Returns false when the upload ends here (result and message already set).
    bool transfer()
    {
        uint8_t buf[kBlock];
        uint32_t drops = pro::rx_drops();  // as of the last block taken
        bool planned = false;              // the next block's burst is already ordered
        uint32_t heard = pro::tick_ms();   // the last block, or where the waiting began
        int misses = 0;                    // blocks asked for again since then
        auto lost_connection = [&] {
            if (!reconnect()) return false;
            heard = pro::tick_ms();
            misses = 0;
            planned = false;
            return true;
        };
        while (remaining > 0) {
            if (!bk_is_upload(bk::command())) {
                bk::set_result(BK_CANCELLED);
                return false;
            }
            const uint32_t silent = pro::tick_ms() - heard;
            if (silent >= uint32_t(kBlockMs)) {
                if (!lost_connection()) return false;
                continue;
            }
            int size = static_cast<int>(std::min<uint32_t>(remaining, kBlock));
            if (!planned) plan_block();
            planned = false;
            if (!follow) drops = pro::rx_drops();
            Patience &patience = follow ? next_block : answer;
            // Each miss in a row doubles the wait: a slow link is learnt, not flooded.
            int64_t wait = int64_t(patience.wait_ms()) << std::min(misses, 6);
            if (!follow && stray) wait += kStrayHoldMs;
            wait = std::min<int64_t>(wait, kBlockMs - silent);
            const uint32_t asked = pro::tick_ms();
            const int got = pro_read_data(sno, address, size, buf, int(wait), follow ? 1 : 0);
            // No answer before the wait was up: the request could not be sent, the link is gone.
            if (got == pro::block::kNoAnswer && int64_t(pro::tick_ms() - asked) + 1 < wait) {
                if (!lost_connection()) return false;
                continue;
            }
            if (got != pro::block::kDone || misplaced(drops)) {
                ask_again(got != pro::block::kNoAnswer);
                ++misses;
                continue;
            }
            // An answer behind a held stray frame says nothing about the link.
            if (follow || !stray) patience.took(pro::tick_ms() - asked);
            if (!follow) stray = false;
            heard = pro::tick_ms();
            misses = 0;
            single = false;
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
            single = false;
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
