// Language files: replace entries of the fourteen text tables, and of the programs' own, at start-up.
//
//   char *Echo[]={
//   /* 5 */ "Signal:"
//   };
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>

#include <cctype>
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

constexpr Table BUILTIN_TABLES[] = {
    {"SPool", SPool, LANG_SPOOL_SIZE}, {"Bk_u", Bk_u, LANG_BK_U_SIZE}, {"Tavo", Tavo, LANG_TAVO_SIZE},
    {"Web_", Web_, LANG_WEB_SIZE},     {"Echo", Echo, LANG_ECHO_SIZE}, {"Dssc", Dssc, LANG_DSSC_SIZE},
    {"Mess", Mess, LANG_MESS_SIZE},    {"Para", Para, LANG_PARA_SIZE}, {"Gsm_", Gsm_, LANG_GSM_SIZE},
    {"Setu", Setu, LANG_SETU_SIZE},    {"Tara", Tara, LANG_TARA_SIZE}, {"Term", Term, LANG_TERM_SIZE},
    {"Pro_", Pro_, LANG_PRO_SIZE},     {"View", View, LANG_VIEW_SIZE},
};
constexpr int MAX_TABLES = int(std::size(BUILTIN_TABLES)) + 8;
constexpr size_t NAME_CHARS = 31;

// The tables a language file may name, each with its texts as they were before any file replaced
// one: the fourteen, then the programs' own.
struct Registry {
    Table tables[MAX_TABLES];
    std::vector<const char *> originals[MAX_TABLES];
    int count = 0;

    void add(const Table &t)
    {
        tables[count] = t;
        originals[count].assign(t.entries, t.entries + t.size);
        ++count;
    }
};

Registry &registry()
{
    static auto *r = [] {
        auto *made = new Registry;
        for (const Table &t : BUILTIN_TABLES) made->add(t);
        return made;
    }();
    return *r;
}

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

const char *builtin(const Table &t, int index)
{
    const Registry &r = registry();
    return r.originals[&t - r.tables][size_t(index)];
}

const Table *find_table(const char *name, size_t len)
{
    const Registry &r = registry();
    for (int i = 0; i < r.count; ++i)
        if (std::strlen(r.tables[i].name) == len && std::memcmp(r.tables[i].name, name, len) == 0)
            return &r.tables[i];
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
    registry();  // the built-in texts are kept before the first replacement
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

int lang_add_table(const char *name, const char **entries, int size)
{
    if (!name || !*name || std::strlen(name) > NAME_CHARS || !entries || size <= 0) return -1;
    for (const char *p = name; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return -1;
    Registry &r = registry();
    if (r.count == MAX_TABLES || find_table(name, std::strlen(name))) return -1;
    r.add({name, entries, size});
    return 0;
}

const char *lang_table(int i, const char ***entries, int *size)
{
    const Registry &r = registry();
    if (i < 0 || i >= r.count) return nullptr;
    if (entries) *entries = r.tables[i].entries;
    if (size) *size = r.tables[i].size;
    return r.tables[i].name;
}
