// Whatever a scenario file holds: the loader refuses it with a ScenarioError or gives a world
// whose values all lie in the ranges the models rely on; it never crashes or throws anything else.
#include "scenario.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool bytes_only(const std::vector<int> &codes)
{
    return std::all_of(codes.begin(), codes.end(), [](int c) { return c >= 0 && c <= 255; });
}

void check(const tavosim::Scenario &sc)
{
    if (sc.dongles.empty() || sc.loggers.size() > 190) std::abort();
    for (const auto &d : sc.dongles) {
        if (!bytes_only(d.faults.mute_frames)) std::abort();
        for (uint32_t s : d.faults.refuse_select)
            if (s > 0xFFFFFF) std::abort();
        if (!(d.faults.loss_rate >= 0 && d.faults.loss_rate <= 1)) std::abort();
    }
    for (const auto &l : sc.loggers) {
        const auto &f = l.faults;
        if (!bytes_only(f.mute_codes) || f.header_size < -1 || f.header_size > 130) std::abort();
        if (f.clear_status < 0 || f.clear_status > 255 || f.write_status < 0 || f.write_status > 255) std::abort();
        if (l.serial < 0x10 || l.serial > 0xEFFFFF || l.channels.size() * size_t(l.size_lkan) > 2304) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        check(tavosim::parse_scenario(std::string_view(reinterpret_cast<const char *>(data), size)));
    } catch (const tavosim::ScenarioError &) {
    }
    return 0;
}
