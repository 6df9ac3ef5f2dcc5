// Parameter text files from anywhere: reading never writes beyond a field and gives one of its
// codes, and whatever it left in the record is written as a file that reads back in full and,
// once the numbers have been rounded to their printed form, reproduces itself.
#include <merix/msg.h>
#include <merix/vp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

int quiet_box(int, const char *, const char *) { return MSG_ID_OK; }

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string write_and_read(const std::string &path)
{
    if (vp_par2text(path.c_str()) != 0) __builtin_trap();
    if (vp_text2par(path.c_str()) != 0) __builtin_trap();
    return slurp(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string tag = std::to_string(::getpid());
    static const std::string in = "/tmp/tavo_fuzz_txt_" + tag + ".txt";
    static const std::string out = "/tmp/tavo_fuzz_txt_" + tag + "_out.txt";
    msg_set_box_handler(&quiet_box);
    std::FILE *f = std::fopen(in.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    vp_dinfo_init();
    int r = vp_text2par(in.c_str());
    std::remove(in.c_str());
    if (r != 0 && r != -1) __builtin_trap();
    if (std::strlen(vp_dinfo.userdata.loggername) > VP_LOGGERNAME_LEN) __builtin_trap();
    if (std::strlen(vp_dinfo.gsmdata.gsm_spin) > VP_GSM_SPIN_LEN) __builtin_trap();
    for (const vp_sensordata_t &s : vp_dinfo.sensordata)
        if (std::strlen(s.einheit) > VP_EINHEIT_LEN) __builtin_trap();

    // Write every channel the reader touched (and no more, the fuzzer's time is better spent).
    static const vp_sensordata_t untouched{};
    int anz = MAXLKAN;
    while (anz > 0 && std::memcmp(&vp_dinfo.sensordata[anz - 1], &untouched, sizeof untouched) == 0) --anz;
    vp_dinfo.osdata.anz_lkan = static_cast<uint8_t>(anz);
    write_and_read(out);
    std::string second = write_and_read(out);
    if (write_and_read(out) != second) __builtin_trap();
    std::remove(out.c_str());
    return 0;
}
