// list_markers: the rules are inline in the header (libmerix compiles them too).
#include <host/list_markers.h>
