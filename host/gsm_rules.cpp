// gsm_rules: the GSM/GPRS dialog's checks of the modem settings.
#include <host/gsm_rules.h>

#include <merix/lang.h>

#include <cstring>

namespace host {

namespace {

constexpr uint32_t kOneMinute = 60, kFiveMinutes = 300, kOneHour = 3600;
// gsm_feats bit 2: the modem stays online between transmissions.
constexpr uint8_t kStayOnline = 0x04;

}  // namespace

std::vector<GsmNote> gsm_notes(const vp_gsmdata_t &g)
{
    // Warnings found before a refusal stay in the list ahead of it. With 'Stay Online' off, a
    // period of 1800 s and an alarm period of 120 s give the hour warning, then the refusal of the
    // short alarm period.
    std::vector<GsmNote> out;
    if (g.gsm_mode == 0) return out;
    // Returns a copy of the list, so "return refuse(...)" ends the checks at the first refusal.
    auto refuse = [&](const char *text) {
        out.push_back({GsmNote::Refuse, text});
        return out;
    };
    auto warn = [&](const char *text) { out.push_back({GsmNote::Warn, text}); };
    const uint32_t period = g.mail_periode, alarm = g.mail_periode_alarm;
    if (g.gsm_feats & kStayOnline) {
        if (period < kOneMinute) return refuse("GSM/GPRS Period < 1 min ('Stay Online' enabled)");
        if (period >= kOneHour) warn("GSM/GPRS Period >= 1h ('Stay Online' enabled)");
    } else {
        if (period < kFiveMinutes) return refuse(Gsm_[LANG_GSM_PERIOD_TOO_SHORT]);
        if (period < kOneHour) warn(Gsm_[LANG_GSM_PERIOD_HOUR_ADVISED]);
    }
    // The period is at least 60 s here. An offset equal to the period is refused, an airtime equal
    // to it passes.
    if (g.mail_offset >= period) return refuse(Gsm_[LANG_GSM_OFFSET_RANGE]);
    if (g.gsm_airtime > period) return refuse(Gsm_[LANG_GSM_AIRTIME_RANGE]);
    if (alarm != 0 && alarm > period) return refuse(Gsm_[LANG_GSM_ALARM_PERIOD_RANGE]);
    if (alarm != 0 && alarm < kFiveMinutes) return refuse(Gsm_[LANG_GSM_ALARM_PERIOD_TOO_SHORT]);
    if (alarm != 0 && alarm < kOneHour) warn(Gsm_[LANG_GSM_ALARM_PERIOD_HOUR_ADVISED]);
    // The length is bounded by the field, which may be full without a closing zero. An empty PIN
    // gives no warning.
    const size_t pin = strnlen(g.gsm_spin, sizeof g.gsm_spin);
    if (pin != 0 && pin != 4) warn(Gsm_[LANG_GSM_PIN_DIGITS]);
    return out;
}

}  // namespace host
