/* The public headers are plain C11: this program includes them all and touches a few names.
 * A C host program must see the same records as the library, so their sizes are pinned here. */
#include <merix/merix.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

_Static_assert(sizeof(hello_entry) == 52 && offsetof(hello_entry, name_valid) == 48, "hello_entry");
_Static_assert(sizeof(live_data) == 156 && offsetof(live_data, data) == 16, "live_data");
_Static_assert(sizeof(ds_sensor) == 20 && offsetof(ds_sensor, rom) == 12, "ds_sensor");
_Static_assert(sizeof(vp_wert_t) == 40 && offsetof(vp_wert_t, unit) == 32, "vp_wert_t");
_Static_assert(sizeof(vp_zeile_t) == 260 && sizeof(htime) == 28, "vp_zeile_t, htime");
_Static_assert(sizeof(vp_dinfo.map) == 3139 && sizeof(gl_path) == 260 && sizeof(gl_lang) == 80, "map, paths");
_Static_assert(sizeof(Tavo) / sizeof(Tavo[0]) == 138 && sizeof(View) / sizeof(View[0]) == 50, "language tables");

int main(void)
{
    htime t;
    sek_2_datum(0, &t);
    if (t.year != 1998 || t.wday != 5) return 1;
    if (strcmp(Mess[4], "ASSERTION FAILED: '%s': %s %d") != 0) return 2;
    if (MainMessageDisplayFlag != 1) return 3;
    if (strcmp(bk_version, "2.06.00") != 0 || strcmp(dll_version(0), bk_version) != 0) return 4;
    if (hello_user_list_size != 0 || bk_command != 0) return 5;
    printf("%s\n", get_htime_str(2, &t));
    return 0;
}
