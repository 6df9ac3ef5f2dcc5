#include "scenario.h"

namespace tavosim {

int DongleSpec::band_mhz() const { return 868; }
Scenario load_scenario(const std::string &path) { throw ScenarioError(path + ": not yet implemented"); }
Scenario parse_scenario(std::string_view, const std::string &) { throw ScenarioError("not yet implemented"); }
uint32_t time_count(int, int, int, int, int, int) { return 0; }
uint32_t pc_time_count_now() { return 0; }
uint64_t derive_seed(uint64_t seed, uint64_t a, uint64_t b) { return seed ^ a ^ b; }

} // namespace tavosim
