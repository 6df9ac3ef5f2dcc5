#include "memory_writer.h"

namespace tavosim {

void RecordWriter::escape(uint8_t, uint32_t) {}
void RecordWriter::gsm_report(uint8_t, uint8_t, uint8_t, uint8_t) {}
void RecordWriter::value(uint8_t, double) {}
void RecordWriter::error(uint8_t, uint32_t) {}
void RecordWriter::housekeeping(uint8_t, int32_t) {}
void RecordWriter::stuff(std::vector<uint8_t> &out, uint8_t b) { out.push_back(b); }
void RecordWriter::channel_type(uint8_t) {}
void RecordWriter::u16(uint16_t) {}
void RecordWriter::u32(uint32_t) {}

DataMemory::DataMemory(uint32_t flash_size) : size_(flash_size) {}
void DataMemory::set_incpos(uint32_t p) { incpos_ = p; }
bool DataMemory::append(std::span<const uint8_t>) { return false; }
void DataMemory::assign(std::span<const uint8_t>) {}
void DataMemory::clear() { bytes_.clear(); incpos_ = 0; }
std::vector<uint8_t> DataMemory::read(uint32_t, size_t length) { return std::vector<uint8_t>(length, 0xFF); }

Recorder::Recorder(const LoggerSpec &spec, uint64_t scenario_seed) : spec_(spec), seed_(scenario_seed) {}
void Recorder::prefill(const Image &, DataMemory &, uint32_t) {}
uint32_t Recorder::advance(const Image &, DataMemory &, uint32_t) { return 0; }
std::vector<Sample> Recorder::measure(const Image &, uint32_t, bool) const { return {}; }
std::vector<uint8_t> Recorder::radio_line(const Image &, uint32_t) const { return {}; }
void Recorder::memory_cleared(uint32_t) {}
void Recorder::parameters_changed(uint32_t) {}
void Recorder::firmware_reset(uint32_t) {}
uint8_t Recorder::alarm_state() const { return 0; }
uint32_t Recorder::grid_after(const Image &, uint32_t t) const { return t + 1; }

void refresh_header(Image &, DataMemory &, const Recorder &, uint32_t) {}
std::vector<uint8_t> z2d_bytes(const Image &image, const DataMemory &, uint32_t) { return image.bytes(); }
bool write_z2d(const std::string &, const Image &, const DataMemory &, uint32_t, std::string &error)
{
    error = "stub";
    return false;
}
bool read_z2d(const std::string &, Z2dFile &, std::string &error)
{
    error = "stub";
    return false;
}

} // namespace tavosim
