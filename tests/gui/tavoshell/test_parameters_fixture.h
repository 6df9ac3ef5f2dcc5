// Helpers of the parameter tests. A small logger record: six channels of different types (plain,
// voltage, DS sensor, pressure with unit list, two SDI-12), a modem, all housekeeping channels,
// with a consistent image so that it can be composed, written and read as a .z2p file. And a way
// to act in the next modal dialog of a given class.
#ifndef TAVO_TESTS_PARAMETERS_FIXTURE_H
#define TAVO_TESTS_PARAMETERS_FIXTURE_H

#include <merix/vp.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>

// Runs fn on the next modal dialog of type T as soon as it shows.
template <class T> void on_next_dialog(std::function<void(T *)> fn)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        if (auto *d = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            fn(d);
        }
    });
    timer->start(30);
}

inline void make_parameter_record(unsigned sno = 0x01A2B3)
{
    vp_dinfo_init();
    vp_dinfo_t &d = vp_dinfo;
    d.dyn.fileversion = d.dyn.parameterversion = 16;
    d.dyn.std_datenformat = 2;
    d.osdata.sno = sno;
    d.osdata.tk_flag = 3;
    d.osdata.gsm_typ = 1;
    d.osdata.hk_bitmask = 0x1F;
    d.osdata.anz_lkan = 6;
    d.osdata.size_lkan = 40;
    std::memset(d.osdata.pkan_typ, 255, sizeof d.osdata.pkan_typ);
    const uint8_t types[] = {1, 2, 100, 142, 130, 152};
    std::memcpy(d.osdata.pkan_typ, types, sizeof types);

    vp_userdata_t &u = d.userdata;
    u.cookie = 473385600;  // 01.01.2013
    u.periode = 600;
    u.periode_offset = 0;
    u.periode_alarm = 0;
    u.clock_adj_value = 128;
    u.hkd_reload_value = 0;
    u.hkd_bits = 0x0F;
    u.user_flags = '0';
    u.bus_ontime = 100;
    u.bus_min = 0;
    u.bus_max = 10;
    std::snprintf(u.loggername, sizeof u.loggername, "Tank 1");

    vp_gsmdata_t &g = d.gsmdata;
    g.gsm_mode = 0;
    g.mail_periode = 3600;
    g.mail_periode_alarm = 3600;
    g.webport = 80;
    std::snprintf(g.webhost, sizeof g.webhost, "127.0.0.1");
    std::snprintf(g.webscript, sizeof g.webscript, "/data/upload.php");

    for (int c = 0; c < 6; ++c) {
        vp_sensordata_t &s = d.sensordata[c];
        s.physkan = types[c];
        s.steilheit = 1.0;
        s.action = 1;
        s.extra.ds1820_flag = 1;
        std::snprintf(s.einheit, sizeof s.einheit, "oC");
    }
    d.sensordata[3].src_index = 1;
    std::snprintf(d.sensordata[3].einheit, sizeof d.sensordata[3].einheit, "_$8e07");  // mbar
    d.sensordata[3].alarm_low = 1.5;
    d.sensordata[3].offset = 0.25;
    d.sensordata[4].sno24 = d.sensordata[5].sno24 = 0x1234;
    d.sensordata[4].messbits = 7;
    d.sensordata[5].messbits = 7;
    d.sensordata[4].physkan = d.sensordata[5].physkan = 130;

    // Header B, so that the composed image reads back as a parameter file.
    uint8_t *m = d.map;
    set_bigend_u16(m + VP_HB_MAGIC, VP_MAGIC_B);
    set_bigend_u32(m + VP_HB_SERIAL, (3u << 24) | sno);
    m[VP_HB_PARAMVERSION] = 16;
    set_bigend_u32(m + VP_HB_DIRTY_BITS, 0);
    m[VP_HB_EXTRA_FLAG] = 0;
    set_bigend_u16(m + VP_HB_LENGTH, 768 + 6 * 40);
    set_bigend_u16(m + VP_HB_OFS_USERDATA, 128);
    set_bigend_u16(m + VP_HB_OFS_GSMDATA, 256);
    set_bigend_u16(m + VP_HB_OFS_SENSORDATA, 768);
    vp_dinfo_compose(2);
    d.dyn.dirty_bits = 0;
    set_bigend_u32(m + VP_HB_DIRTY_BITS, 0);
    d.nodeinfo.valid = 1;
}

#endif
