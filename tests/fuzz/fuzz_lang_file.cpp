// Language files of any content: set_lang ends with 0 or -1 and never writes beyond a buffer.
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

// Writes each input as F.lng into a temporary directory that later runs reuse, calls set_lang for
// it, and aborts on an unexpected result or a null text pointer.
static int quiet_box(int, const char *, const char *) { return MSG_ID_OK; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        msg_set_box_handler(quiet_box);
        char tmpl[] = "/tmp/tavo_fuzz_lang_XXXXXX";
        const char *dir = mkdtemp(tmpl);
        if (!dir) return 0;
        // The trailing slash is needed because the file name is appended to gl_path below without
        // a separator.
        std::snprintf(gl_path, GL_PATH_SIZE, "%s/", dir);
        ready = true;
    }
    char path[GL_PATH_SIZE + 16];
    std::snprintf(path, sizeof path, "%sF.lng", gl_path);
    FILE *f = std::fopen(path, "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    int r = set_lang("F");
    if (r != 0 && r != -1) std::abort();
    // Runs after -1 as well, so a refused file must also leave both tables without null entries.
    for (int i = 0; i < LANG_ECHO_SIZE; ++i)
        if (!Echo[i]) std::abort();
    for (int i = 0; i < LANG_DESK_SIZE; ++i)
        if (!Desk[i]) std::abort();
    return 0;
}
