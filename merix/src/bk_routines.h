// The routine of each engine command. The engine's command table calls them on the engine
// thread; each sets bk_result (and at most one pending message) and returns. bk_finish runs
// after every routine, so a routine leaves the dongle to it.
#ifndef MERIX_BK_ROUTINES_H
#define MERIX_BK_ROUTINES_H

#include <merix/bk.h>

extern "C" int bk_result;

// The three uploads share the work file and the lost-connection path.
inline bool bk_is_upload(int cmd)
{
    return cmd == BK_UPLOAD_FULL || cmd == BK_UPLOAD_NEW || cmd == BK_UPLOAD_DUMP;
}

void bk_cmd_beep();               // BK_BEEP
void bk_cmd_echo_os();            // BK_ECHO_OS
void bk_cmd_echo();               // BK_ECHO
void bk_cmd_identify();           // BK_IDENTIFY
void bk_cmd_firmware();           // BK_FIRMWARE
void bk_cmd_sync();               // BK_SYNC
void bk_cmd_clear();              // BK_CLEAR
void bk_cmd_measure();            // BK_MEASURE
void bk_cmd_upload_full();        // BK_UPLOAD_FULL
void bk_cmd_upload_new();         // BK_UPLOAD_NEW
void bk_cmd_ascii();              // BK_ASCII
void bk_cmd_param_write();        // BK_PARAM_WRITE
void bk_cmd_radio_test();         // BK_RADIO_TEST
void bk_cmd_dongle_firmware();    // BK_DONGLE_FIRMWARE
void bk_cmd_radio_test_answer();  // BK_RADIO_TEST_ANSWER
void bk_cmd_upload_dump();        // BK_UPLOAD_DUMP
void bk_cmd_wake_mode();          // BK_WAKE_MODE
void bk_cmd_radio_off();          // BK_RADIO_OFF
void bk_cmd_radio_on();           // BK_RADIO_ON
void bk_cmd_hf_channel();         // BK_HF_CHANNEL
void bk_cmd_energy_scan();        // BK_ENERGY_SCAN
void bk_cmd_dongle_ascii();       // BK_DONGLE_ASCII

#endif
