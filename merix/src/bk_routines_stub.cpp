// Routines not built yet: each ends as a failed command. Replaced one by one by the real ones.
#include "bk_routines.h"

// Gives the engine's command routines bodies that set bk_result to 2 and return at once, with no
// radio traffic, message or wait. A program may hold one definition of each name, so a line here
// has to go as soon as another source file that defines the same routine is linked in.
void bk_cmd_beep() { bk_result = 2; }
void bk_cmd_echo_os() { bk_result = 2; }
void bk_cmd_echo() { bk_result = 2; }
void bk_cmd_identify() { bk_result = 2; }
void bk_cmd_firmware() { bk_result = 2; }
void bk_cmd_sync() { bk_result = 2; }
void bk_cmd_clear() { bk_result = 2; }
void bk_cmd_measure() { bk_result = 2; }
void bk_cmd_upload_full() { bk_result = 2; }
void bk_cmd_upload_new() { bk_result = 2; }
void bk_cmd_ascii() { bk_result = 2; }
void bk_cmd_param_write() { bk_result = 2; }
void bk_cmd_radio_test() { bk_result = 2; }
void bk_cmd_dongle_firmware() { bk_result = 2; }
void bk_cmd_radio_test_answer() { bk_result = 2; }
void bk_cmd_upload_dump() { bk_result = 2; }
void bk_cmd_wake_mode() { bk_result = 2; }
void bk_cmd_radio_off() { bk_result = 2; }
void bk_cmd_radio_on() { bk_result = 2; }
void bk_cmd_hf_channel() { bk_result = 2; }
void bk_cmd_energy_scan() { bk_result = 2; }
void bk_cmd_dongle_ascii() { bk_result = 2; }
