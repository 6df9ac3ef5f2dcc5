// Raw data files from anywhere: reading, decoding the image and converting the memory never read
// or write beyond a buffer, never hang, and always give one of the documented results.
// The input is used three ways: as a whole raw file; as the memory behind a valid image (the
// first two bytes pick the flags, the third the data format); as a radio measurement line.
#include "../common/raw_builder.h"

#include <merix/msg.h>
#include <merix/vp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

int quiet_box(int, const char *, const char *) { return MSG_ID_OK; }

const std::string &raw_path()
{
    static const std::string p = "/tmp/tavo_fuzz_raw_" + std::to_string(::getpid()) + ".z2d";
    return p;
}

void convert(unsigned flags)
{
    // Appending to /dev/null is as good as replacing it.
    int r = vp_raw_2_txt("/dev/null", flags);
    if (r < VP_TXT_E_OPEN) __builtin_trap();
    // The state of the same pass without text: the same result, the same line count.
    vp_raw_end_t end{};
    const int k = vp_raw_end(&end);
    if (k != r || (k >= 0 && end.lines != static_cast<uint32_t>(k))) __builtin_trap();
}

void as_file(const uint8_t *data, size_t size)
{
    if (!rawtest::write_file(raw_path(), rawtest::Bytes(data, data + size))) return;
    int n = vp_read_raw(raw_path().c_str(), 1);
    if (n < VP_RAW_E_PARAM_ZERO || n > VP_RAW_MEMORY_MAX) __builtin_trap();
    if (n >= 0 && vp_daten.len != static_cast<uint32_t>(n)) __builtin_trap();
    if (n >= 0 && vp_dinfo_extract(0) == 0) convert(size ? data[size - 1] | 0x080u : 0);
}

void as_memory(const uint8_t *data, size_t size)
{
    if (size < 3) return;
    static const rawtest::Bytes image = [] {
        rawtest::Image im;
        rawtest::Channel press{"_$7", 150};
        press.action = 0x04;
        rawtest::Channel sdi{"mm", 130};
        sdi.action = 0x08;
        im.channels = {rawtest::Channel{"oC"}, press, sdi, rawtest::Channel{"Imp", 90}};
        im.alarm = 0x80;
        return im.bytes();
    }();
    rawtest::Bytes file = image;
    file.insert(file.end(), data + 3, data + size);
    if (!rawtest::write_file(raw_path(), file)) return;
    if (vp_read_raw(raw_path().c_str(), 1) != static_cast<int>(size - 3)) __builtin_trap();
    if (vp_dinfo_extract(0) != 0) __builtin_trap();
    vp_dinfo.dyn.std_datenformat = data[2] & 3;  // 0 and 3 reach the format error
    vp_dinfo.dyn.rtc_incpos = data[2] & 0x80 ? 0xFFFFFF00u : 0;
    convert((data[0] | data[1] << 8) & 0x7FFu);
}

void as_line(const uint8_t *data, size_t size)
{
    if (size == 0) return;
    vp_zeile.len = static_cast<uint32_t>(size);  // longer than MAXZEILE on purpose
    std::memcpy(vp_zeile.data, data, size < MAXZEILE ? size : MAXZEILE);
    vp_dinfo.dyn.std_datenformat = data[0] & 3;
    int n = vp_zeile_extract();
    if (n < -1 || n > MAXZEILE / 3) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    msg_set_box_handler(&quiet_box);
    as_file(data, size);
    as_memory(data, size);
    as_line(data, size);
    std::remove(raw_path().c_str());
    return 0;
}
