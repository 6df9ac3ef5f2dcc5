// Firmware files from anywhere: the loader must reject or load them without reading or writing
// beyond its buffers. The first input byte picks the file type, the rest is the file.
#include <merix/bk.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {
int quiet_box(int, const char *, const char *) { return MSG_ID_OK; }

// The loader's messages carry the path, so a name with the process id made two runs from one
// seed differ: the file lives in memory under a name that is the same in every run.
std::string file_path()
{
    const int fd = memfd_create("tavo_fuzz_fw", 0);
    if (fd < 0) return "/tmp/tavo_fuzz_fw_" + std::to_string(::getpid()) + ".bin";
    return "/proc/self/fd/" + std::to_string(fd);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = file_path();
    msg_set_box_handler(&quiet_box);
    if (size < 1) return 0;
    int type = (data[0] & 1) + 1;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    vp_dinfo.nodeinfo.sel_sno = 0x123456;
    int len = bk_load_binaryfile(path.c_str(), type);
    if (len > 0) {
        // Touch every byte the write commands would send.
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < MRX_bin.bin_len; ++i) sum = sum + MRX_bin.binary_buf[i];
        if (MRX_bin.bin_len & 1) __builtin_trap();
    }
    if (path.rfind("/proc/", 0) != 0) std::remove(path.c_str());
    return 0;
}
