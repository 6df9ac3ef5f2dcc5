// Writing memory over the radio and the USB line: the firmware file loader, the logger's
// parameter and firmware writes and the dongle's own flash. The loader runs on the caller's
// thread, the commands on the engine thread.
#include "bk_routines.h"
#include "pro_codes.h"
#include "pro_internal.h"

#include <merix/gl.h>
#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
MERIX_API mrx_bin MRX_bin = {nullptr, 0, 0};
}

namespace {

// What the last load allocated. MRX_bin.binary_buf may point elsewhere (the GUI points it at
// vp_dinfo.map for a parameter area), and only this buffer is ever freed.
uint8_t *loaded_image = nullptr;

void drop_image()
{
    MRX_bin.bin_len = 0;
    if (MRX_bin.binary_buf == loaded_image) MRX_bin.binary_buf = nullptr;
    std::free(loaded_image);
    loaded_image = nullptr;
}

int fail_load()
{
    drop_image();
    return 0;
}

}  // namespace

extern "C" MERIX_API void bk_fw_scramble(uint8_t *image, uint32_t len)
{
    uint16_t reg = BK_FW_SEED;
    for (uint32_t i = 0; i < len; ++i) {
        image[i] ^= static_cast<uint8_t>(reg);
        uint8_t data = static_cast<uint8_t>(i);
        for (int b = 7; b >= 0; --b) {
            bool out = reg & 0x8000;
            bool in = (data >> b) & 1;
            reg = static_cast<uint16_t>(reg << 1);
            if (out != in) reg ^= 0x8005;
        }
    }
}

extern "C" MERIX_API int bk_load_binaryfile(const char *path, int type)
{
    MX_ASSERT(type == 1 || type == 2, "ftype");
    drop_image();
    if (!path) path = "";

    std::FILE *f = std::fopen(path, "rb");
    if (!f) {
        Message(MSG_ERROR, Pro_[LANG_PRO_FILE_NOT_FOUND], path);
        return 0;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < BK_FWFILE_MIN || size > BK_FWFILE_MAX) {
        std::fclose(f);
        // A file we cannot measure is as unusable as a wrong-sized one; report its size as 0.
        Message(MSG_ERROR, Pro_[LANG_PRO_FILE_SIZE], path, size < 0 ? 0 : static_cast<int>(size));
        return 0;
    }
    std::rewind(f);

    loaded_image = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size)));
    MX_ASSERT(loaded_image != nullptr, "MRX_bin.binary_buf");
    uint8_t *img = loaded_image;
    uint32_t len = static_cast<uint32_t>(size - 4);
    uint8_t adr_bytes[4];
    bool read_ok = std::fread(img, 1, len, f) == len && std::fread(adr_bytes, 1, 4, f) == 4;
    std::fclose(f);
    if (!read_ok) {
        Message(MSG_ERROR, Pro_[LANG_PRO_FILE_READ], path);
        return fail_load();
    }
    uint32_t adr = get_bigend_u32(adr_bytes);

    if (adr < OSDATA || uint64_t(adr) + len > 65535u || adr % mx::pro::kFlashPage != 0) {
        Message(MSG_ERROR, Pro_[LANG_PRO_FILE_SIZE_ADR], path, static_cast<int>(len), adr);
        return fail_load();
    }

    if (type == 1 && adr == OSDATA) {
        // A parameter area: never scrambled, never a program, carries no check sum.
        if (img[0] == ';' || img[0] == 2) {
            Message(MSG_ERROR, Pro_[LANG_PRO_FORMAT_EP], path, adr, len);
            return fail_load();
        }
        if (len >= 4 && img[1] == 0xFF && img[2] == 0xFF && img[3] == 0xFF) {
            uint32_t sno = static_cast<uint32_t>(mx::bk::target_serial());
            img[1] = static_cast<uint8_t>(sno >> 16);
            img[2] = static_cast<uint8_t>(sno >> 8);
            img[3] = static_cast<uint8_t>(sno);
        }
    } else {
        if (img[0] == ';') bk_fw_scramble(img, len);
        if (type == 1 && (img[0] != 2 || adr != USERCODE_LOGGER)) {
            Message(MSG_ERROR, Pro_[LANG_PRO_FORMAT_L], path, adr, len);
            return fail_load();
        }
        if (type == 2 && (img[0] != 2 || adr != OSDATA)) {
            Message(MSG_ERROR, Pro_[LANG_PRO_FORMAT_D], path, adr, len);
            return fail_load();
        }
        // An image too short for its length field cannot carry one.
        unsigned stored = len >= 18 ? get_bigend_u16(img + 16) : 0;
        if (stored != len) {
            Message(MSG_ERROR, Pro_[LANG_PRO_FORMAT_S], path, stored, adr, len);
            return fail_load();
        }
        unsigned crc = pro_crc16(img, static_cast<int>(len - 2));
        if (crc != get_bigend_u16(img + len - 2)) {
            Message(MSG_ERROR, Pro_[LANG_PRO_FORMAT_C], path, crc, adr, len);
            return fail_load();
        }
    }

    if (len & 1) img[len++] = 0xFF;  // erased flash: the padding writes nothing new
    MRX_bin.binary_buf = img;
    MRX_bin.bin_adr = adr;
    MRX_bin.bin_len = len;
    return static_cast<int>(len);
}

namespace {

using namespace mx;

// Not in the text tables: the one write message the engine's table has no entry for.
constexpr const char *kSerialChangeFailed = "Download Error (Change to #%06X) (DWL-3)";

struct Source {
    const uint8_t *data;
    uint32_t adr;
    uint32_t len;
};

Source write_source(int cmd)
{
    if (cmd == BK_FIRMWARE) return {MRX_bin.binary_buf, MRX_bin.bin_adr, MRX_bin.bin_len};
    // Never read past the image, whatever the channel fields hold.
    uint32_t len = VP_PARAM_FIXED_SIZE + uint32_t(vp_dinfo.osdata.anz_lkan) * vp_dinfo.osdata.size_lkan;
    return {vp_dinfo.map + VP_MAP_PARAM, OSDATA, std::min<uint32_t>(len, VP_PARAM_MAX)};
}

// The modem blocks of a logger without modem are not read by the identification (unless the
// optional internet upload is on); their bytes in the image are a stand-in, and writing them would
// overwrite what the logger keeps there.
bool unread_block(uint32_t adr)
{
    bool modem_read = vp_dinfo.osdata.gsm_typ != 0 || global_miniupload_flag;
    return !modem_read && adr >= GSMDATA && adr < GSMDATA + VP_GSMDATA_SIZE;
}

// Writes the blocks; false when the run ends without releasing the logger.
bool write_blocks(int cmd, int &sno, int mode, const Source &src)
{
    const bool dirty_only = cmd == BK_PARAM_WRITE;
    uint32_t offset = 0, total = 0;
    int index = 0, attempts = 15;
    while (offset < src.len) {
        if (!bk::still(BK_FIRMWARE) && !bk::still(BK_PARAM_WRITE)) {
            bk::set_result(BK_CANCELLED);
            return true;
        }
        int size = static_cast<int>(std::min<uint32_t>(src.len - offset, pro::kFlashPage));
        // Writes go in 16-bit words: an odd area (odd records times odd channels) takes the byte
        // after it along, which the identification read from the logger itself.
        if (size & 1) ++size;
        uint32_t adr = src.adr + offset;
        const uint8_t *block = src.data + offset;
        if (dirty_only && (!((vp_dinfo.dyn.dirty_bits >> (index % 32)) & 1) || unread_block(adr))) {
            offset += uint32_t(size);
            ++index;
            continue;
        }

        int r;
        int new_sno = size >= 4 ? int(get_bigend_u32(block) & 0xFFFFFF) : sno;
        if (adr == OSDATA && index == 0 && new_sno != sno) {
            // The first block carries a new serial: the logger answers under it.
            r = pro_write_block(sno, int(adr), size, block, 500, new_sno, mode);
            if (r == pro::block::kDone) {
                sno = new_sno;
                bool selected = false;
                for (int i = 0; i < 10 && !selected; ++i) selected = pro_select(sno) == pro::sent::kOk;
                if (!selected) {
                    MainMessageSet(kSerialChangeFailed, unsigned(sno));
                    bk::set_result(BK_ERROR);
                    return false;
                }
            }
        } else {
            r = pro_write_block(sno, int(adr), size, block, 500, sno, mode);
        }

        if (r == pro::block::kDone) {
            total += uint32_t(size);
            bk::set_total(int(total));
            bk::set_percent(int(std::min<uint64_t>(uint64_t(total) * 100 / src.len, 100)));
            bk::set_rssi(pro::reply_signal());
            offset += uint32_t(size);
            ++index;
            attempts = 15;
        } else if (r < 0) {
            MainMessageSet(Bk_u[LANG_BKU_DOWNLOAD_DWL2], -r, adr);
            bk::set_result(BK_ERROR);
            return false;
        } else if (--attempts == 0) {
            MainMessageSet("%s", Bk_u[LANG_BKU_LOST_DWL1]);
            bk::set_result(BK_ERROR);
            return false;
        }
    }
    return true;
}

void write_routine(int cmd)
{
    bk::set_percent(0);
    bk::set_total(0);
    bk::set_rssi(0);
    int sno = bk::target_serial();
    int mode = cmd == BK_FIRMWARE ? 1 : 0;
    if (bk_connect(sno, mode) != BK_OK) return;
    Source src = write_source(cmd);
    MX_ASSERT(src.data != nullptr, "binbuf");
    if (write_blocks(cmd, sno, mode, src)) bk_disconnect(sno, mode);
}

}  // namespace

void bk_cmd_firmware() { write_routine(BK_FIRMWARE); }
void bk_cmd_param_write() { write_routine(BK_PARAM_WRITE); }

void bk_cmd_dongle_firmware()
{
    bk::set_percent(0);
    bk::set_total(0);
    const uint8_t *data = MRX_bin.binary_buf;
    MX_ASSERT(data != nullptr, "binbuf");
    const uint32_t len = MRX_bin.bin_len;
    pro_reset(1);  // the dongle's boot loader now awaits its firmware
    for (uint32_t offset = 0; offset < len;) {
        if (!bk::still(BK_DONGLE_FIRMWARE)) {
            bk::set_result(BK_CANCELLED);
            break;
        }
        int size = static_cast<int>(std::min<uint32_t>(len - offset, pro::kFlashPage));
        uint32_t adr = MRX_bin.bin_adr + offset;
        int r = pro_dongle_flash(int(adr), size, data + offset, 500);
        if (r != pro::block::kDone) {
            MainMessageSet(Bk_u[LANG_BKU_DONGLE_DOWNLOAD], -r, adr);
            bk::set_result(BK_ERROR);
            break;
        }
        pro::sleep_ms(20);
        offset += uint32_t(size);
        bk::set_total(int(offset));
        bk::set_percent(int(uint64_t(offset) * 100 / len));
    }
    pro_reset(0);
    pro_set_mode(mx::load(bk_kanal));
}
