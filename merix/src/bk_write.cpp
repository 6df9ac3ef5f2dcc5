// Writing memory over the radio and the USB line: the firmware file loader, the logger's
// parameter and firmware writes and the dongle's own flash. The loader runs on the caller's
// thread, the commands on the engine thread.
#include <merix/bk.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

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

uint16_t crc16(const uint8_t *p, size_t n)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(p[i]) << 8;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1;
    }
    return crc;
}

uint32_t current_serial()
{
    return vp_dinfo.nodeinfo.valid ? vp_dinfo.osdata.sno : vp_dinfo.nodeinfo.sel_sno;
}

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

} // namespace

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
        Message(MSG_ERROR, Pro_[20], path);
        return 0;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < BK_FWFILE_MIN || size > BK_FWFILE_MAX) {
        std::fclose(f);
        // A file we cannot measure is as unusable as a wrong-sized one; report its size as 0.
        Message(MSG_ERROR, Pro_[21], path, size < 0 ? 0 : static_cast<int>(size));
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
        Message(MSG_ERROR, Pro_[22], path);
        return fail_load();
    }
    uint32_t adr = get_bigend_u32(adr_bytes);

    if (adr < OSDATA || uint64_t(adr) + len > 65535u || adr % 128 != 0) {
        Message(MSG_ERROR, Pro_[23], path, static_cast<int>(len), adr);
        return fail_load();
    }

    if (type == 1 && adr == OSDATA) {
        // A parameter area: never scrambled, never a program, carries no check sum.
        if (img[0] == ';' || img[0] == 2) {
            Message(MSG_ERROR, Pro_[24], path, adr, len);
            return fail_load();
        }
        if (len >= 4 && img[1] == 0xFF && img[2] == 0xFF && img[3] == 0xFF) {
            uint32_t sno = current_serial();
            img[1] = static_cast<uint8_t>(sno >> 16);
            img[2] = static_cast<uint8_t>(sno >> 8);
            img[3] = static_cast<uint8_t>(sno);
        }
    } else {
        if (img[0] == ';') bk_fw_scramble(img, len);
        if (type == 1 && (img[0] != 2 || adr != USERCODE_LOGGER)) {
            Message(MSG_ERROR, Pro_[25], path, adr, len);
            return fail_load();
        }
        if (type == 2 && (img[0] != 2 || adr != OSDATA)) {
            Message(MSG_ERROR, Pro_[26], path, adr, len);
            return fail_load();
        }
        // An image too short for its length field cannot carry one.
        unsigned stored = len >= 18 ? get_bigend_u16(img + 16) : 0;
        if (stored != len) {
            Message(MSG_ERROR, Pro_[27], path, stored, adr, len);
            return fail_load();
        }
        unsigned crc = crc16(img, len - 2);
        if (crc != get_bigend_u16(img + len - 2)) {
            Message(MSG_ERROR, Pro_[28], path, crc, adr, len);
            return fail_load();
        }
    }

    if (len & 1) img[len++] = 0xFF;  // erased flash: the padding writes nothing new
    MRX_bin.binary_buf = img;
    MRX_bin.bin_adr = adr;
    MRX_bin.bin_len = len;
    return static_cast<int>(len);
}
