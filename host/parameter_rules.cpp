// parameter_rules: the checks before a parameter transfer.
#include <host/parameter_rules.h>

#include <merix/lang.h>

#include <cstdio>

namespace host {

namespace {

// The checks read the parameter record and append their findings to one list in a fixed order. A
// helper that returns bool gives false after a refusal, which ends the checks, while a question is
// only appended and the checks go on. parameter_findings runs the settings first, then the
// questions about clearing and removing, and the bus channels last, so a refused setting hides all
// later findings. The texts come mostly from the library's table, with one number filled in where
// the format asks for it.
std::string filled(const char *format, int value)
{
    char text[600];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Capped at MAXLKAN, so a larger count in the record cannot lead the channel loops beyond that
// index.
int channel_count(const vp_dinfo_t &d) { return d.osdata.anz_lkan < MAXLKAN ? d.osdata.anz_lkan : MAXLKAN; }

int logged_channels(const vp_dinfo_t &d)
{
    int logged = 0;
    for (int c = 0; c < channel_count(d); ++c)
        if (d.sensordata[c].action & 1) ++logged;
    return logged;
}

// 5 bytes are always there, and each of the four lowest bits adds 3: bits 0101 give 5 + 3 + 3 =
// 11, and the largest result is 17.
int housekeeping_bytes(const vp_dinfo_t &d)
{
    int bytes = 5;
    for (int bit = 0; bit < 4; ++bit)
        if ((d.userdata.hkd_bits >> bit) & 1) bytes += 3;
    return bytes;
}

// The recording rules: period, offset and alarm period.
bool period_findings(const vp_dinfo_t &d, std::vector<Finding> &out)
{
    const vp_userdata_t &u = d.userdata;
    auto refuse = [&](lang_para text) {
        out.push_back({Finding::Refuse, "", Para[text]});
        return false;
    };
    if (u.periode < 2) return refuse(LANG_PARA_PERIOD_TOO_SHORT);
    if (u.periode > 43200) return refuse(LANG_PARA_PERIOD_TOO_LONG);
    if (u.periode_offset >= u.periode) return refuse(LANG_PARA_OFFSET_RANGE);
    // An alarm period of 0 passes both checks; any other value must lie between 2 and the logging
    // period.
    if (u.periode_alarm != 0 && u.periode_alarm < 2) return refuse(LANG_PARA_ALARM_PERIOD_TOO_SHORT);
    if (u.periode_alarm != 0 && u.periode_alarm > u.periode) return refuse(LANG_PARA_ALARM_PERIOD_TOO_LONG);
    return true;
}

// A transmission over 100 % is refused, over 50 % asked.
bool volume_finding(float percent, lang_para error_text, lang_para question_text, std::vector<Finding> &out)
{
    // The exact value is compared but the text shows whole percents, so 100.4 is refused with 100
    // in the message. Exactly 100 still only asks, and exactly 50 passes silently.
    if (percent > 100.0f) {
        out.push_back({Finding::Refuse, "", filled(Para[error_text], static_cast<int>(percent))});
        return false;
    }
    if (percent > 50.0f)
        out.push_back({Finding::Ask, Para[LANG_PARA_VOLUME_CAPTION],
                       filled(Para[question_text], static_cast<int>(percent))});
    return true;
}

// A channel with "No Measure, use cached Values" takes the previous bus channel's values;
// two alike bus channels without it measure the same thing twice.
bool bus_findings(const vp_dinfo_t &d, std::vector<Finding> &out)
{
    int prev_type = -1;
    long prev_sno = -1, prev_cmd = -1;
    for (int c = 0; c < channel_count(d); ++c) {
        const vp_sensordata_t &s = d.sensordata[c];
        // A channel that is not logged leaves the previous values as they are, so the bus channels
        // around it still count as neighbours.
        if (!(s.action & 1)) continue;
        const int t = s.physkan == 149 ? 130 : s.physkan;
        // Any other channel type breaks the chain: a cached channel directly after it has no
        // source and is refused.
        if (t < 128 || t > 199) {
            prev_type = -1;
            prev_sno = prev_cmd = -1;
            continue;
        }
        const bool cached = (s.action & 8) != 0;
        if (t != prev_type && cached) {
            out.push_back({Finding::Refuse, "", filled(Para[LANG_PARA_NO_CACHED_VALUES], c + 1)});
            return false;
        }
        if (t == prev_type && static_cast<long>(s.sno24) == prev_sno && s.messbits == prev_cmd && !cached &&
            s.extra.ds1820_flag == 0) {
            out.push_back({Finding::Refuse, "", filled(Para[LANG_PARA_SAME_VALUES], c + 1)});
            return false;
        }
        // A cached channel leaves the remembered serial and command at the last channel that
        // really measures. If channel 1 measures, 2 is cached and 3 repeats the type, serial and
        // command of 1 without the cache bit, 3 is still refused, unless its ds1820_flag is set.
        if (!cached) {
            prev_sno = static_cast<long>(s.sno24);
            prev_cmd = s.messbits;
        }
        prev_type = t;
    }
    return true;
}

// Everything up to the channel count; false after a refusal.
bool settings_findings(const vp_dinfo_t &d, bool remote, std::vector<Finding> &out)
{
    const vp_userdata_t &u = d.userdata;
    const vp_gsmdata_t &g = d.gsmdata;
    auto refuse = [&](lang_para text) {
        out.push_back({Finding::Refuse, "", Para[text]});
        return false;
    };
    if (remote && g.gsm_mode == 0) return refuse(LANG_PARA_REMOTE_GSM_OFF);
    if (remote && g.webhost[0] == '\0') return refuse(LANG_PARA_NO_WEBSERVER);
    if (remote && g.webscript[0] == '\0') return refuse(LANG_PARA_NO_WEBSCRIPT);
    if (u.stop_mode == kStopModeNoRecord)
        out.push_back({Finding::Ask, Para[LANG_PARA_QUESTION_CAPTION], "Data Recording disabled! OK?"});
    if (!period_findings(d, out)) return false;
    const bool gsm_on = d.osdata.gsm_typ != 0 && g.gsm_mode > 0;
    if (gsm_on && u.periode < 60)
        out.push_back(
            {Finding::WarnAndAsk, Para[LANG_PARA_QUESTION_CAPTION], Para[LANG_PARA_GSM_PERIOD_QUESTION]});
    // With a longer logging period, an interval could pass without a single record.
    if (gsm_on && u.periode > g.mail_periode) return refuse(LANG_PARA_PERIOD_OVER_GSM);
    if (logged_channels(d) == 0) return refuse(LANG_PARA_NO_CHANNELS);
    // The fixed 5 housekeeping bytes are taken off again, so only the optional ones count: 24
    // channels with two housekeeping bits need 120 + 6 = 126 bytes and fit, 25 channels with one
    // bit need 128 and are refused.
    if (u.live_mode != 0 && 5 * logged_channels(d) + housekeeping_bytes(d) - 5 > kLivePayloadMax) {
        out.push_back({Finding::Refuse, "", "Too many Channels for Live-Mode"});
        return false;
    }
    if (gsm_on && !volume_finding(transmission_percent(d, g.mail_periode, u.periode), LANG_PARA_VOLUME_TOO_MANY,
                                  LANG_PARA_VOLUME_QUESTION, out))
        return false;
    if (gsm_on && u.periode_alarm != 0 &&
        !volume_finding(transmission_percent(d, g.mail_periode_alarm, u.periode_alarm),
                        LANG_PARA_ALARM_VOLUME_TOO_MANY, LANG_PARA_ALARM_VOLUME_QUESTION, out))
        return false;
    return true;
}

}  // namespace

// The housekeeping bytes are spread over hkd_reload_value records, or left out of the records when
// that is 0, and are added once more per transmission. Ten logged channels, no housekeeping bits,
// reload 0, interval 3600 and period 60 give 60 records of 52.5 bytes, plus 11 and 7: 3168 bytes,
// about 12.7 %. The integer division drops an unfinished period, and a period of 0 counts as no
// records.
float transmission_percent(const vp_dinfo_t &d, uint32_t interval, uint32_t period)
{
    const int hk_bytes = housekeeping_bytes(d);
    const uint32_t reload = d.userdata.hkd_reload_value;
    const float record_size = (static_cast<float>(5 * logged_channels(d)) +
                               (reload ? static_cast<float>(hk_bytes) / static_cast<float>(reload) : 0.0f)) *
                              kRecordOverhead;
    const uint32_t n = period ? interval / period : 0;
    const float total = static_cast<float>(n) * record_size + static_cast<float>(hk_bytes) * 2.2f + 7.0f;
    return total * 100.0f * kTransmissionShare;
}

std::vector<Finding> parameter_findings(const vp_dinfo_t &d, bool remote)
{
    std::vector<Finding> out;
    if (!settings_findings(d, remote, out)) return out;
    if (d.dyn.extra_flag & 1) {
        out.push_back({Finding::WarnAndAsk, Para[LANG_PARA_CLEAR_CAPTION], Para[LANG_PARA_CLEAR_QUESTION]});
        out.push_back({Finding::Ask, Para[LANG_PARA_CLEAR_CONFIRM_CAPTION], Para[LANG_PARA_CLEAR_CONFIRM]});
    }
    if (d.dyn.extra_flag & 2)
        out.push_back({Finding::WarnAndAsk, Para[LANG_PARA_REMOVE_CAPTION], Para[LANG_PARA_REMOVE_QUESTION]});
    // The result is not needed: this is the last check, and a refusal is already in the list.
    bus_findings(d, out);
    return out;
}

// For example 10 becomes 8 and 8 stays 8.
int corrected_subtimer(int value) { return value - value % 4; }

}  // namespace host
