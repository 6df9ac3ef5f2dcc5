// Language files: replace entries of the fourteen text tables and the desk's own at start-up.
//
//   char *Echo[]={
//   /* 5 */ "Signal:"
//   };
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <strings.h>
#include <string>
#include <vector>

namespace {

struct Table {
    const char *name;
    const char **entries;
    int size;
};

const Table TABLES[] = {
    {"SPool", SPool, LANG_SPOOL_SIZE}, {"Bk_u", Bk_u, LANG_BK_U_SIZE}, {"Tavo", Tavo, LANG_TAVO_SIZE},
    {"Web_", Web_, LANG_WEB_SIZE},     {"Echo", Echo, LANG_ECHO_SIZE}, {"Dssc", Dssc, LANG_DSSC_SIZE},
    {"Mess", Mess, LANG_MESS_SIZE},    {"Para", Para, LANG_PARA_SIZE}, {"Gsm_", Gsm_, LANG_GSM_SIZE},
    {"Setu", Setu, LANG_SETU_SIZE},    {"Tara", Tara, LANG_TARA_SIZE}, {"Term", Term, LANG_TERM_SIZE},
    {"Pro_", Pro_, LANG_PRO_SIZE},     {"View", View, LANG_VIEW_SIZE}, {"Desk", Desk, LANG_DESK_SIZE},
};
constexpr int LINE_CHARS = 511;

// Every text set_lang allocated: windows may hold pointers to replaced texts, so all of them stay
// until the process ends (and stay reachable, which is what a leak checker wants to see).
std::vector<char *> &loaded_texts()
{
    static auto *texts = new std::vector<char *>;
    return *texts;
}
constexpr int SHOWN_CHARS = 256;

// The printf conversions of a text ("%s %d%%" -> "sd"), with their length modifiers and '*'.
std::string conversions(const char *text)
{
    std::string out;
    for (const char *p = text; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0123456789.", *p)) ++p;
        while (*p == '*') {
            out += '*';
            ++p;
            while (*p && std::strchr("0123456789.", *p)) ++p;
        }
        while (*p && std::strchr("hlLqjzt", *p)) out += *p++;
        if (!*p) break;
        out += *p;
    }
    return out;
}

// The built-in texts, taken before any language file replaced one.
const char *builtin(const Table &t, int index)
{
    static auto *originals = [] {
        auto *all = new std::vector<std::vector<const char *>>;
        for (const Table &table : TABLES) all->emplace_back(table.entries, table.entries + table.size);
        return all;
    }();
    return (*originals)[size_t(&t - TABLES)][size_t(index)];
}

const Table *find_table(const char *name, size_t len)
{
    for (const Table &t : TABLES)
        if (std::strlen(t.name) == len && std::memcmp(t.name, name, len) == 0) return &t;
    return nullptr;
}

struct Reader {
    const char *language;
    int line_no = 0;
    const char *line = nullptr;
    const Table *open = nullptr;

    int fail(const char *what, int a = 0, int b = 0)
    {
        char shown[SHOWN_CHARS + 4];
        std::snprintf(shown, sizeof shown, "%.*s%s", SHOWN_CHARS, line,
                      std::strlen(line) > SHOWN_CHARS ? "..." : "");
        if (std::strcmp(what, "Index (%d %d)") == 0)
            Message(MSG_ERROR, "%s.lng, %d: '%s' <-Index (%d %d)", language, line_no, shown, a, b);
        else Message(MSG_ERROR, "%s.lng, %d: '%s' <-%s", language, line_no, shown, what);
        return -1;
    }

    int table_header()
    {
        const char *star = std::strchr(line + 4, '*');
        if (!star) return fail("Syntax 1");
        const char *name = star + 1;
        const char *bracket = std::strchr(name, '[');
        if (!bracket || std::strcmp(bracket, "[]={") != 0) return fail("Syntax 1");
        const Table *t = find_table(name, static_cast<size_t>(bracket - name));
        if (!t) return fail("ID?");
        open = t;
        return 0;
    }

    int entry()
    {
        const char *p = line + 2;
        if (*p == ' ') ++p;
        char *end = nullptr;
        long index = std::strtol(p, &end, 10);
        if (end == p) index = 0;  // no digits read as 0, like the usual conversion
        p = end;
        if (index < 0 || index >= open->size) {
            int shown = index > 999999999 ? 999999999 : index < -999999999 ? -999999999 : static_cast<int>(index);
            return fail("Index (%d %d)", shown, open->size);
        }
        if (*p == ' ') ++p;
        if (p[0] != '*' || p[1] != '/') return fail("Syntax 3");
        p += 2;
        if (*p == ' ') ++p;
        if (*p != '"') return fail("Syntax 4");
        ++p;
        char *text = static_cast<char *>(std::malloc(std::strlen(p) + 1));
        MX_ASSERT(text, "pce2");
        char *out = text;
        for (; *p && *p != '"'; ++p) {
            if (*p != '\\') {
                *out++ = *p;
                continue;
            }
            ++p;
            if (*p == 'n') *out++ = '\n';
            else if (*p == '"' || *p == '\\') *out++ = *p;
            else {
                std::free(text);
                return fail("Syntax 5");
            }
        }
        *out = 0;
        loaded_texts().push_back(text);
        // The texts are formats: a translation with other placeholders than the built-in text
        // would make printf read arguments that are not there, so the built-in text stays.
        if (conversions(text) == conversions(builtin(*open, int(index)))) open->entries[index] = text;
        return 0;
    }

    int classify()
    {
        if (line[0] == 0) return 0;
        if (std::strncmp(line, "//", 2) == 0) return 0;
        if (std::strncmp(line, "char", 4) == 0) return table_header();
        if (std::strncmp(line, "};", 2) == 0) {
            open = nullptr;
            return 0;
        }
        if (!open) return fail("Not expected");
        if (std::strncmp(line, "/*", 2) != 0) return fail("Syntax 2");
        return entry();
    }
};

}  // namespace

int set_lang(const char *language)
{
    if (!language || strcasecmp(language, "english") == 0) return 0;
    builtin(TABLES[0], 0);  // the built-in texts are kept before the first replacement
    char path[GL_PATH_SIZE + GL_LANG_SIZE + 8];
    std::snprintf(path, sizeof path, "%s%s.lng", gl_path, language);
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        Message(MSG_ERROR, "Can't open language file '%s'", path);
        return -1;
    }
    Reader r{language};
    char buf[LINE_CHARS + 1];
    int result = 0;
    while (std::fgets(buf, sizeof buf, f)) {
        ++r.line_no;
        size_t n = std::strlen(buf);
        // The line end goes; files written with CR LF read as they do where they were made.
        if (n && buf[n - 1] == '\n') buf[--n] = 0;
        if (n && buf[n - 1] == '\r') buf[--n] = 0;
        r.line = buf;
        if (r.classify() != 0) {
            result = -1;
            break;
        }
    }
    std::fclose(f);
    return result;
}

const char *lang_table(int i, const char ***entries, int *size)
{
    if (i < 0 || i >= int(std::size(TABLES))) return nullptr;
    if (entries) *entries = TABLES[i].entries;
    if (size) *size = TABLES[i].size;
    return TABLES[i].name;
}
