/* The public headers are plain C11: this program includes them all and touches a few names. */
#include <merix/merix.h>
#include <stdio.h>
#include <string.h>

int main(void)
{
    htime t;
    sek_2_datum(0, &t);
    if (t.year != 1998 || t.wday != 5) return 1;
    if (strcmp(Mess[4], "ASSERTION FAILED: '%s': %s %d") != 0) return 2;
    if (MainMessageDisplayFlag != 1) return 3;
    printf("%s\n", get_htime_str(2, &t));
    return 0;
}
