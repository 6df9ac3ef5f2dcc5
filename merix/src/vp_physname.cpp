// The channel type catalogue, the pressure unit list and the measurement error texts.
#include <merix/vp.h>

#include <cstdio>
#include <cstring>

namespace {

// Reinterprets the bits without rounding or conversion: 0x3F800000 becomes exactly 1.0f and
// 0x447A0000 exactly 1000.0f.
float bits_to_float(uint32_t bits)
{
    float f;
    // Copying the bytes is the well-defined way to do this; reading the integer through a float
    // pointer would break the aliasing rules.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

struct ChannelType {
    int type;
    const char *name;
    int fields;
    const char *pattern;  // column name pattern; null = the plain channel number
    // UNITS_SRC1 grants the pressure unit list only when src_index is 1, UNITS_ALWAYS whatever the
    // index is.
    enum { NO_UNITS, UNITS_SRC1, UNITS_ALWAYS } units;
};

// Searched from the top by type number, so the order is free and gaps are fine, but a second row
// with the same type would never be found.
const ChannelType TYPES[] = {
    {0, "(Unnamed)", 0, "???", ChannelType::NO_UNITS},
    {1, "Standard Linear", 0, nullptr, ChannelType::NO_UNITS},
    {2, "Voltage (+2500mV)", 0x40, nullptr, ChannelType::NO_UNITS},
    {3, "Voltage (+/-40mV, ratiometric)", 0x40, nullptr, ChannelType::NO_UNITS},
    {90, "Counter (internal, abs.)", 0, "%d:Cnt", ChannelType::NO_UNITS},
    {91, "Counter (internal, rel.)", 0, "%d:Cnt", ChannelType::NO_UNITS},
    {100, "Digital Temp. Sensor (DS)", 0x200, nullptr, ChannelType::NO_UNITS},
    {101, "Digital Temp. Sensor 2W (TN2)", 0x80, nullptr, ChannelType::NO_UNITS},
    {130, "SDI-12", 0x1E0, "%d:SDI", ChannelType::NO_UNITS},
    {131, "ZQ-Bus", 0x1E0, nullptr, ChannelType::NO_UNITS},
    {132, "Wireless Sensor", 0xE0, "%d:RF", ChannelType::NO_UNITS},
    {142, "Level(comp.),Temp. (2W)", 0x1E0, "%d:2W(Pressure)", ChannelType::UNITS_SRC1},
    {143, "Baro_Press", 0, nullptr, ChannelType::NO_UNITS},
    {144, "Baro_Temp", 0, nullptr, ChannelType::NO_UNITS},
    {145, "Universal 2W (4 channels, slow)", 0x1E0, "%d:2W", ChannelType::NO_UNITS},
    {146, "Universal 2W (4 channels, fast)", 0x1E0, "%d:2W", ChannelType::NO_UNITS},
    {147, "Counter 2W (relative)", 0x80, "%d:Cnt", ChannelType::NO_UNITS},
    {148, "Counter 2W (absolute)", 0x80, "%d:Cnt", ChannelType::NO_UNITS},
    {149, "SDI-12 Pressure (STS)", 0x1E0, nullptr, ChannelType::UNITS_ALWAYS},
    {150, "Pressure (STS ATM)", 0, nullptr, ChannelType::UNITS_ALWAYS},
    {151, "Temperature (STS ATM)", 0, nullptr, ChannelType::NO_UNITS},
    {152, "Temperature", 0, nullptr, ChannelType::NO_UNITS},
    {153, "Humidity", 0, nullptr, ChannelType::NO_UNITS},
    {154, "CO2", 0, nullptr, ChannelType::NO_UNITS},
};

// Shared fallback with no fields, units or pattern, so an unlisted type still gives callers a
// usable row.
const ChannelType UNKNOWN = {-1, "(Unknown)", 0, nullptr, ChannelType::NO_UNITS};

// The returned reference is to static data: it needs no null test and stays valid.
const ChannelType &lookup(int type)
{
    for (const ChannelType &t : TYPES)
        if (t.type == type) return t;
    return UNKNOWN;
}

// Holds the text of the last unlisted code, so that text must be used before the next such call.
// The longest, "(ERROR -2147483648)", takes 20 bytes with its terminator.
char error_text[32];

}  // namespace

// Factors as their exact single-precision bit patterns: the loggers' tools use the same floats.
const vp_punit vp_punits[VP_PUNIT_COUNT] = {
    {"<individual>", bits_to_float(0x3F800000)},
    {"bar", bits_to_float(0x3F800000)},
    {"ftH2O", bits_to_float(0x4205D226)},
    {"ftWC", bits_to_float(0x4205D226)},
    {"inHG", bits_to_float(0x41EC3D34)},
    {"inH2O", bits_to_float(0x43C8BB0D)},
    {"inWG", bits_to_float(0x43C8BB0D)},
    {"mbar", bits_to_float(0x447A0000)},
    {"mCE", bits_to_float(0x4123275D)},
    {"mFC", bits_to_float(0x4123275D)},
    {"mFG", bits_to_float(0x4123275D)},
    {"mH2O", bits_to_float(0x4123275D)},
    {"mmFG", bits_to_float(0x461C4000)},
    {"mmHg", bits_to_float(0x443B84CD)},
    {"mmH2O", bits_to_float(0x461F5471)},
    {"mmWC", bits_to_float(0x461F5471)},
    {"mmWG", bits_to_float(0x461F5471)},
    {"mmWS", bits_to_float(0x461F5471)},
    {"mNN", bits_to_float(0x4123275D)},
    {"mWC", bits_to_float(0x4123275D)},
    {"mWG", bits_to_float(0x4123275D)},
    {"mWS", bits_to_float(0x4123275D)},
    {"Pa", bits_to_float(0x47C35000)},
    {"psi", bits_to_float(0x41680F78)},
    {"m", bits_to_float(0x4123275D)},
    {"cm", bits_to_float(0x447EED81)},
    {"mm", bits_to_float(0x461F5471)},
};

// Any output pointer may be null. The list and name are written only when the type has them, so
// callers preset both, as fill_descriptors does.
const char *vp_physname(int type, int *fields_out, const vp_punit **list_out, int *count_out,
                        const char **name_out, int src_index)
{
    const ChannelType &t = lookup(type);
    if (fields_out) *fields_out = t.fields;
    if (count_out) {
        bool units =
            t.units == ChannelType::UNITS_ALWAYS || (t.units == ChannelType::UNITS_SRC1 && src_index == 1);
        *count_out = units ? VP_PUNIT_COUNT : 0;
        // Reached only when count_out is given too; a caller asking for the list alone gets
        // nothing.
        if (units && list_out) *list_out = vp_punits;
    }
    // Without a pattern the caller's preset stays: with "%d" channel index 4 is headed "5", while
    // "%d:Cnt" gives "5:Cnt".
    if (name_out && t.pattern) *name_out = t.pattern;
    return t.name;
}

const char *vp_error(int code)
{
    switch (code) {
    // In decoded values -1 marks a good measurement, so write_line tests for it before calling
    // here.
    case -1: return "(MEMORY ERROR)";
    case 0: return "(NO VALUE)";
    case 1: return "(NO REPLY)";
    case 2: return "(DATA CORRUPT)";
    case 3: return "(INDEX)";
    case 4: return "(OVER/UNDER RANGE)";
    case 5: return "(NOT READY)";
    case 6: return "(NO SENSORS)";
    case 7: return "(SHORT CIRCUIT)";
    // Codes come straight from the data, up to 99 in two-byte values and 24 bits wide in four-byte
    // ones, so unlisted numbers must still print: 42 gives "(ERROR 42)".
    default: std::snprintf(error_text, sizeof error_text, "(ERROR %d)", code); return error_text;
    }
}
