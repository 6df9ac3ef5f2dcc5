// libmerix as another program sees it: loaded with dlopen, every exported name found by dlsym
// with the kind and size of its dynamic symbol, and nothing else of note in the symbol table.
// The C types are checked at compile time against what a host program is promised.
#include <merix/merix.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <link.h>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Holds the built library to a table of its exports. The table takes kind and size of each name
// from the headers at compile time; check_export then looks a name up in the loaded library and
// compares its symbol entry, while a second reader goes through the symbol table of the file on
// disk to find names the table lacks. The static_asserts on records and constants need no library
// and stop the build instead. The path is fixed when the test is compiled, so the library has to
// be built before the tests run.
const char kLibrary[] = TAVO_BINARY_DIR "/lib/libmerix.so";

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer pads global objects with redzones, so a symbol may be larger than the
// sizeof of its type; check_export then compares with >= instead of ==. This branch is gcc's way
// of telling.
constexpr bool kRedzones = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// clang tells it through __has_feature. The call has an #if of its own because a preprocessor
// without that macro could not parse it in a shared condition.
constexpr bool kRedzones = true;
#else
constexpr bool kRedzones = false;
#endif
#else
constexpr bool kRedzones = false;
#endif

// check_export maps these to the ELF symbol types STT_FUNC and STT_OBJECT.
enum class Kind { function, data };

// One expected export. The name is a string literal, so a copied entry stays valid.
struct Export {
    const char *name;
    Kind kind;
    std::size_t size;  // bytes of a data object; 0 for functions
    bool addition;     // ours, documented in the headers, beyond the described names
};

// T is the declared type of the name, passed as decltype(n). A variable listed as a function fails
// the build here, not the test at run time.
template <class T> constexpr Export func_entry(const char *name, bool addition)
{
    static_assert(std::is_function_v<T>, "declared as a function");
    return {name, Kind::function, 0, addition};
}

// decltype keeps an array an array, so sizeof(T) is the whole object: char[260] gives 260, not the
// size of a pointer.
template <class T> constexpr Export data_entry(const char *name, bool addition)
{
    static_assert(!std::is_function_v<T>, "declared as data");
    return {name, Kind::data, sizeof(T), addition};
}

// FUNC_T / DATA_T also pin the C type a host program relies on (a lambda makes the static_assert
// an expression inside the table); FUNC leaves the type to the header.
#define FUNC(n) func_entry<decltype(n)>(#n, false)
// #n makes the lookup string from the very name the compiler checked, so the two cannot drift
// apart. dlsym is given that plain string, hence a function listed here needs C linkage.
#define OURS_FUNC(n) func_entry<decltype(n)>(#n, true)
#define OURS_DATA(n) data_entry<decltype(n)>(#n, true)
// The type is taken as __VA_ARGS__ because it may hold commas: int(int, const char *, ...) would
// otherwise fall apart into several macro arguments. The lambda is called at once and yields the
// entry.
#define FUNC_T(n, ...)                                                                                            \
    ([] {                                                                                                         \
        static_assert(std::is_same_v<decltype(n), __VA_ARGS__>, #n " has the type " #__VA_ARGS__);                \
        return func_entry<decltype(n)>(#n, false);                                                                \
    }())
// The array bound is part of the type, so char[260] also fails the build when the header says
// another length.
#define DATA_T(n, ...)                                                                                            \
    ([] {                                                                                                         \
        static_assert(std::is_same_v<decltype(n), __VA_ARGS__>, #n " has the type " #__VA_ARGS__);                \
        return data_entry<decltype(n)>(#n, false);                                                                \
    }())

// The printf format attribute of Message is not part of its type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
const std::vector<Export> &exports()
{
    // Built at the first call and shared by all callers through the reference. A new export needs
    // a row here, or NothingElseOfNoteIsExported reports it as leaked.
    static const std::vector<Export> table = {
        // settings
        DATA_T(gl_path, char[260]),
        DATA_T(gl_workd, char[260]),
        DATA_T(gl_workx, char[260]),
        DATA_T(global_comnr, int),
        DATA_T(global_comnr_init, int),
        DATA_T(global_datapath, char[260]),
        DATA_T(global_exportpath, char[260]),
        DATA_T(global_germanfloat_flag, int),
        DATA_T(global_extinfo_flag, int),
        DATA_T(global_shellview_flag, int),
        DATA_T(global_intview_flag, int),
        DATA_T(global_plotix_flag, int),
        DATA_T(global_miniupload_flag, int),
        DATA_T(global_hf_kanal, int),
        DATA_T(gl_lang, char[80]),
        FUNC_T(gl_readini, int(const char *)),
        FUNC_T(gl_writeini, int()),
        OURS_FUNC(gl_program_path),
        OURS_FUNC(gl_shared_path),
        // language tables
        DATA_T(SPool, const char *[13]),
        DATA_T(Bk_u, const char *[28]),
        DATA_T(Tavo, const char *[138]),
        DATA_T(Web_, const char *[10]),
        DATA_T(Echo, const char *[6]),
        DATA_T(Dssc, const char *[16]),
        DATA_T(Mess, const char *[5]),
        DATA_T(Para, const char *[133]),
        DATA_T(Gsm_, const char *[83]),
        DATA_T(Setu, const char *[44]),
        DATA_T(Tara, const char *[15]),
        DATA_T(Term, const char *[10]),
        DATA_T(Pro_, const char *[29]),
        DATA_T(View, const char *[50]),
        OURS_DATA(Desk),
        FUNC_T(set_lang, int(const char *)),
        OURS_FUNC(lang_table),
        // messages
        FUNC_T(Message, int(int, const char *, ...)),
        // clang counts noreturn as part of the type, gcc does not: the call's shape is pinned instead.
        ([] {
            // The call inside decltype is never evaluated, so nothing is asserted at run time; the
            // line checks that these three arguments are accepted and that the result is void.
            static_assert(std::is_same_v<decltype(_MessageAssert("", "", 0)), void>);
            return func_entry<decltype(_MessageAssert)>("_MessageAssert", false);
        }()),
        FUNC_T(MainMessageSet, void(const char *, ...)),
        FUNC_T(MainMessageDisplay, void()),
        DATA_T(MainMessageDisplayFlag, int),
        OURS_FUNC(msg_pending),
        OURS_FUNC(msg_pending_text),
        OURS_FUNC(msg_beep),
        OURS_FUNC(msg_question),
        OURS_FUNC(msg_set_box_handler),
        OURS_FUNC(msg_set_beep_handler),
        OURS_FUNC(msg_set_question_handler),
        OURS_FUNC(msg_caption),
        // dongle link
        DATA_T(dongle_szPortName, char[64]),
        DATA_T(ftdi_init, int),
        DATA_T(pc_adr, int),
        DATA_T(pc_dong_ver_h, int),
        DATA_T(pc_dong_ver_l, int),
        DATA_T(pc_dong_frq, int),
        DATA_T(don_res_cnt, int),
        DATA_T(sel_adr, int),
        FUNC(pro_open),
        FUNC(pro_close),
        FUNC(pro_reset),
        FUNC(pro_find_device),
        OURS_DATA(pro_link_state),
        OURS_FUNC(pro_set_link_handler),
        OURS_FUNC(pro_damaged_replies),
        // frames and exchanges
        DATA_T(replybuf, uint8_t[150]),
        DATA_T(outbuf, uint8_t[150]),
        DATA_T(exp_komm, int),
        DATA_T(exp_komm_hf, int),
        FUNC(pro_crc16),
        FUNC(pro_build_packet),
        FUNC(pro_send),
        FUNC(pro_rx_byte),
        FUNC(pro_set_mode),
        FUNC(pro_select),
        FUNC(pro_burst),
        FUNC(pro_broadcast),
        FUNC(pro_energy),
        FUNC(pro_dongle_text),
        FUNC(pro_dongle_flash),
        FUNC(pro_wake),
        FUNC(pro_release),
        FUNC(pro_read_block),
        FUNC(pro_write_block),
        FUNC(pro_read_header),
        FUNC(pro_measure_start),
        FUNC(pro_measure_part1),
        FUNC(pro_measure_part2),
        FUNC(pro_set_clock),
        FUNC(pro_read_data),
        FUNC(pro_clear),
        FUNC(pro_ascii),
        FUNC(pro_echo),
        FUNC(pro_radio_test),
        FUNC(pro_radio_answer),
        FUNC_T(bk_asciibuffer_get, int()),
        // hello list
        DATA_T(hello_list, hello_entry[200]),
        DATA_T(hello_total_list_size, int),
        DATA_T(hello_index, hello_entry *[200]),
        DATA_T(hello_user_list_size, int),
        DATA_T(live_user, live_data),
        FUNC(pro_hello),
        FUNC(pro_mark_msg),
        FUNC_T(bk_check_hello, int()),
        FUNC_T(bk_loggerlist_maintain, int(unsigned)),
        FUNC_T(bk_rssi_string, const char *(int, int)),
        OURS_FUNC(hello_clear_flags),
        OURS_FUNC(hello_set_name),
        // command engine
        DATA_T(bk_command, int),
        DATA_T(bk_result, int),
        DATA_T(bk_transfer_percent, int),
        DATA_T(bk_transfer_total, int),
        DATA_T(bk_transfer_ok, int),
        DATA_T(bk_transfer_fail, int),
        DATA_T(bk_rssi, int),
        DATA_T(bk_livecnt, int),
        DATA_T(bk_energyscan, int[3][3]),
        DATA_T(bk_pascii, char *),
        DATA_T(bk_kanal, int),
        DATA_T(bk_version, const char *),
        DATA_T(auto_wake_bit, int),
        FUNC_T(bk_start, int(int, int)),
        FUNC_T(bk_set_command, int(int)),
        FUNC_T(bk_wait, int()),
        FUNC(bk_connect),
        FUNC(bk_disconnect),
        FUNC(bk_read_blocks),
        FUNC(bk_read_header),
        FUNC(bk_finish),
        // command routines
        DATA_T(MRX_bin, mrx_bin),
        FUNC_T(bk_load_binaryfile, int(const char *, int)),
        DATA_T(ds_state, int),
        DATA_T(ds_anz, int),
        DATA_T(dslist, ds_sensor[32]),
        DATA_T(ds_infostring, char[60]),
        FUNC(pro_ds_line),
        OURS_FUNC(bk_fw_scramble),
        OURS_FUNC(ds_scan_stop),
        // device information record and parameter files
        DATA_T(vp_dinfo, vp_dinfo_t),
        FUNC_T(vp_dinfo_init, int()),
        FUNC_T(vp_dinfo_extract, int(int)),
        FUNC_T(vp_dinfo_compose, int(int)),
        FUNC_T(vp_map_erase, int()),
        FUNC_T(vp_write_par, int(const char *)),
        FUNC_T(vp_read_par, int(const char *)),
        FUNC_T(vp_par2text, int(const char *)),
        FUNC_T(vp_text2par, int(const char *)),
        // raw data and export
        DATA_T(vp_werte, vp_wert_t[256]),
        DATA_T(vp_zeile, vp_zeile_t),
        DATA_T(vp_daten, vp_daten_t),
        FUNC_T(vp_read_raw, int(const char *, int)),
        FUNC_T(vp_raw_2_txt, int(const char *, unsigned)),
        FUNC_T(vp_zeile_extract, int()),
        OURS_FUNC(vp_raw_end),
        // channel types and error texts
        FUNC(vp_physname),
        FUNC_T(vp_error, const char *(int)),
        OURS_DATA(vp_punits),
        // time, period, big-endian and string helpers
        FUNC_T(get_pc_time, htime * (htime *)),
        FUNC_T(datum_2_sek, uint32_t(const htime *)),
        FUNC_T(sek_2_datum, void(uint32_t, htime *)),
        FUNC_T(get_htime_str, const char *(int, const htime *)),
        FUNC_T(periode_2_fperiode, uint32_t(uint32_t, int *, const char **)),
        FUNC_T(fperiode_2_periode, uint32_t(uint32_t, int)),
        FUNC_T(get_bigend_u16, uint16_t(const void *)),
        FUNC_T(get_bigend_u32, uint32_t(const void *)),
        FUNC_T(get_bigend_i16, int32_t(const void *)),
        FUNC_T(get_bigend_i32, int32_t(const void *)),
        FUNC(set_bigend_u16),
        FUNC(set_bigend_u32),
        FUNC_T(get_bigend_f32, float(const void *)),
        FUNC_T(set_bigend_f32, void(void *, float)),
        FUNC_T(get_string, void(const void *, char *, int)),
        FUNC_T(set_string, void(void *, const char *, int)),
        // internet upload
        DATA_T(web_command, int),
        DATA_T(web_result, int),
        DATA_T(web_rep_code, int),
        DATA_T(web_livecnt, int),
        DATA_T(web_transfer_total, int),
        DATA_T(web_transfer_percent, int),
        FUNC_T(web_start, int()),
        FUNC_T(web_set_command, int(int)),
        FUNC_T(web_prepare, int(const char *, const char *, const char *, const char *, const char *, int)),
        OURS_FUNC(web_request),
        OURS_FUNC(web_scan_init),
        OURS_FUNC(web_scan_feed),
        OURS_FUNC(web_scan_end),
        // host-program API
        FUNC_T(dll_init_merix, int(const char *, int)),
        FUNC_T(dll_exit_merix, int()),
        FUNC_T(dll_wait_bk, int(int)),
        FUNC_T(dll_version, const char *(int)),
        FUNC_T(dll_hello_periodisch, int(int)),
        FUNC_T(dll_hello_check, int(int)),
        FUNC_T(dll_hello_status, const char *(int)),
        FUNC_T(dll_hello_serial, int(int)),
        FUNC_T(dll_hello_rssi, int(int)),
        FUNC_T(dll_identify_start, int(int)),
        FUNC_T(dll_bk_result, int()),
        FUNC_T(dll_identify_line, const char *(int)),
        FUNC_T(dll_messwerte_line, const char *(int, int)),
        FUNC_T(dll_auslesen_start, const char *()),
        FUNC_T(dll_extract_zqd, int(const char *, const char *, int)),
        FUNC_T(dll_gl_string, const char *(const char *)),
        FUNC_T(dll_gl_int, int()),
    };
    return table;
}
#pragma GCC diagnostic pop

// Records whose layout a host program mirrors field by field (LP64).
static_assert(sizeof(hello_entry) == 52 && offsetof(hello_entry, rssi) == 4 &&
              offsetof(hello_entry, last_seen) == 8 && offsetof(hello_entry, flags) == 12 &&
              offsetof(hello_entry, first_seen) == 16 && offsetof(hello_entry, spare) == 20 &&
              offsetof(hello_entry, loggername) == 24 && offsetof(hello_entry, name_valid) == 48);
// Four fields of 4 bytes come first, which leaves 156 - 16 = 140 bytes from data to the end.
static_assert(sizeof(live_data) == 156 && offsetof(live_data, sno) == 4 && offsetof(live_data, seq) == 8 &&
              offsetof(live_data, len) == 12 && offsetof(live_data, data) == 16);
// rom starts at 12 and has the remaining 8 bytes of the 20.
static_assert(sizeof(ds_sensor) == 20 && offsetof(ds_sensor, temp) == 4 && offsetof(ds_sensor, index) == 8 &&
              offsetof(ds_sensor, rom) == 12);
static_assert(sizeof(mrx_bin) == 16 && offsetof(mrx_bin, bin_adr) == 8 && offsetof(mrx_bin, bin_len) == 12);
// Size and offsets are pinned together: two swapped fields of equal width would leave the size at
// 40 and show only in the offsets.
static_assert(sizeof(vp_wert_t) == 40 && offsetof(vp_wert_t, error) == 4 && offsetof(vp_wert_t, value) == 8 &&
              offsetof(vp_wert_t, factor) == 12 && offsetof(vp_wert_t, format) == 16 &&
              offsetof(vp_wert_t, name) == 24 && offsetof(vp_wert_t, unit) == 32);
static_assert(sizeof(vp_zeile_t) == 4 + 256 && offsetof(vp_zeile_t, data) == 4);
static_assert(sizeof(vp_daten_t) == 16 && offsetof(vp_daten_t, len) == 8);
// Seven fields of 4 bytes, wday being the last at 6 * 4 = 24.
static_assert(sizeof(htime) == 7 * 4 && offsetof(htime, wday) == 24);
// The operands of sizeof and decltype are not evaluated, so vp_dinfo is used for its type alone
// and nothing is read from it.
static_assert(sizeof(vp_dinfo.map) == 3139 && std::size(vp_dinfo.sensordata) == 48 &&
              sizeof(vp_dinfo.userdata.loggername) == 21 && sizeof(vp_dinfo.gsmdata.gsm_spin) == 5 &&
              sizeof(vp_dinfo.gsmdata.webhost) == 43 && sizeof(vp_dinfo.sensordata[0].einheit) == 7 &&
              sizeof(vp_dinfo.osdata.pkan_typ) == 32 && std::size(vp_dinfo.osdata.koeff) == 16 &&
              sizeof(vp_dinfo.osdata.koeff[0]) == 4);
// float and double convert into each other silently, so a changed field type would still compile
// in code that uses it; is_same catches the change.
static_assert(std::is_same_v<decltype(vp_dinfo.sensordata[0].offset), double> &&
              std::is_same_v<decltype(vp_dinfo.osdata.koeff[0].f), float>);

// The numbers a host program posts and tests without our headers.
static_assert(BK_EXIT == 1 && BK_BEEP == 2 && BK_ECHO_OS == 3 && BK_ECHO == 4 && BK_IDENTIFY == 5 &&
              BK_FIRMWARE == 6 && BK_SYNC == 7 && BK_CLEAR == 8 && BK_MEASURE == 9 && BK_UPLOAD_FULL == 10 &&
              BK_UPLOAD_NEW == 11 && BK_ASCII == 12 && BK_PARAM_WRITE == 13 && BK_RADIO_TEST == 16 &&
              BK_DONGLE_FIRMWARE == 19 && BK_RADIO_TEST_ANSWER == 20 && BK_UPLOAD_DUMP == 21 &&
              BK_WAKE_MODE == 23 && BK_RADIO_OFF == 24 && BK_RADIO_ON == 25 && BK_HF_CHANNEL == 26 &&
              BK_ENERGY_SCAN == 27 && BK_DONGLE_ASCII == 28);
// BK_OK has to stay 0, and the others are told apart by number alone, so a new result goes behind
// the last one.
static_assert(BK_OK == 0 && BK_NO_CONNECTION == 1 && BK_ERROR == 2 && BK_NO_DATA == 3 && BK_CANCELLED == 4);
// Each flag is a single bit of its own, so several can be set in one word and tested separately.
static_assert(HELLO_CONNECTED == 0x8 && HELLO_ALARM_DATA == 0x40 && HELLO_ALARM == 0x80 && HELLO_OURS == 0x100 &&
              HELLO_OTHER == 0x200 && HELLO_MSG == 0x10000 && HELLO_MEASURE == 0x20000);
// These limits agree with arrays pinned above: MAXLKAN is the 48 entries of sensordata, MAX_DS1820
// the 32 of dslist, and vp_dinfo.map has MAXDEVLEN + 1 = 3139 bytes. Change them together.
static_assert(MAXLKAN == 48 && OSDATA == 2048 && SENSORDATA == 2816 && USERCODE_LOGGER == 5120 &&
              MAXDEVLEN == 3138 && MAX_DS1820 == 32);

// Owns the dlopen handle. A failed load does not throw but leaves handle null and the reason in
// error, for the test to report. Pass it by reference: a copy would close the same handle a second
// time.
struct Library {
    void *handle = nullptr;
    std::string error;
    Library()
    {
        // RTLD_NOW resolves every function reference during the load, so a missing dependency
        // shows up here and not at some later call. RTLD_LOCAL keeps the library's names out of
        // the scope that later loaded objects search.
        handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        // Read at once and copied, since the next dl call may replace the text behind the pointer.
        if (!handle) error = dlerror();
    }
    ~Library()
    {
        if (handle) dlclose(handle);
    }
};

// Loaded at the first call, shared by the tests that need the handle, and closed when the program
// ends.
Library &library()
{
    static Library lib;
    return lib;
}

// "" when the library exports e as described; otherwise what is wrong, naming the export.
std::string check_export(void *handle, const Export &e)
{
    // Drops any error left over from an earlier dl call.
    dlerror();
    void *address = dlsym(handle, e.name);
    // No function or object lies at address null, so a null result alone means that the name is
    // missing.
    if (!address) return std::string(e.name) + ": not exported by the library";
    Dl_info info{};
    void *entry = nullptr;
    // The symbol entry is found by the address, not by the name. It belongs to the loader and
    // stays readable while the library is loaded. dladdr1 returns 0 when no loaded object holds
    // the address.
    if (!dladdr1(address, &info, &entry, RTLD_DL_SYMENT) || !entry)
        return std::string(e.name) + ": no symbol entry";
    const auto *sym = static_cast<const ElfW(Sym) *>(entry);
    // dlsym on a handle also searches the libraries that this one depends on, so a name could be
    // found there although libmerix does not define it. The object's path tells which one it came
    // from.
    if (!info.dli_fname || !std::strstr(info.dli_fname, "libmerix.so"))
        return std::string(e.name) + ": resolved outside the library, in " +
               (info.dli_fname ? info.dli_fname : "?");
    // st_info packs two values: the type in the low four bits and the binding above them.
    const int type = ELF64_ST_TYPE(sym->st_info);
    const int want = e.kind == Kind::function ? STT_FUNC : STT_OBJECT;
    if (type != want)
        return std::string(e.name) + ": symbol type " + std::to_string(type) + ", expected " +
               (e.kind == Kind::function ? "a function" : "a data object");
    // Weak symbols are refused as well, since their binding is STB_WEAK.
    if (ELF64_ST_BIND(sym->st_info) != STB_GLOBAL) return std::string(e.name) + ": not a global symbol";
    // Only data has a promised size; the length of a function's code is free to change.
    if (e.kind == Kind::data) {
        const bool fits = kRedzones ? sym->st_size >= e.size : sym->st_size == e.size;
        if (!fits)
            return std::string(e.name) + ": " + std::to_string(sym->st_size) + " bytes in the library, " +
                   std::to_string(e.size) + " in the header";
    }
    return "";
}

// The name is a copy, so it outlives the file buffer it was read from. The type is an STT_ value.
struct DynSymbol {
    std::string name;
    unsigned char type;
};

// The defined entries of the library file's dynamic symbol table, read from disk so that the
// test sees what any loader sees.
std::vector<DynSymbol> defined_dynamic_symbols(const char *path, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty buffer, which the first size check below turns
    // into an error.
    std::vector<unsigned char> f((std::istreambuf_iterator<char>(in)), {});
    // Subtracts instead of adding off + len, which could wrap around for huge values from the
    // file. With 100 bytes, an offset of 90 and a length of 20, the test is 20 <= 10 and fails.
    auto fits = [&](uint64_t off, uint64_t len) { return off <= f.size() && len <= f.size() - off; };
    // The size comes first: the magic and the class byte may be read only once a whole header is
    // known to be there.
    if (!fits(0, sizeof(Elf64_Ehdr)) || std::memcmp(f.data(), ELFMAG, SELFMAG) != 0 || f[EI_CLASS] != ELFCLASS64) {
        error = "not a 64-bit ELF file";
        return {};
    }
    Elf64_Ehdr eh;
    // Copied rather than cast, as the byte buffer holds no Elf64_Ehdr object to point at. The
    // section headers and symbols below are copied for the same reason.
    std::memcpy(&eh, f.data(), sizeof eh);
    // The table is copied in one block, so its entry size must be exactly that of the struct. The
    // count is widened to 64 bits before it is multiplied.
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || !fits(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr))) {
        error = "bad section table";
        return {};
    }
    std::vector<Elf64_Shdr> sh(eh.e_shnum);
    std::memcpy(sh.data(), f.data() + eh.e_shoff, sh.size() * sizeof(Elf64_Shdr));
    std::vector<DynSymbol> out;
    for (const Elf64_Shdr &s : sh) {
        // SHT_DYNSYM is the table that the loader uses. The full table, SHT_SYMTAB, also lists
        // local and hidden names, which are no exports.
        if (s.sh_type != SHT_DYNSYM) continue;
        // sh_link is the index of the section that holds the names. It is checked first because
        // the last condition already uses it to index sh.
        if (s.sh_link >= sh.size() || s.sh_entsize != sizeof(Elf64_Sym) || !fits(s.sh_offset, s.sh_size) ||
            !fits(sh[s.sh_link].sh_offset, sh[s.sh_link].sh_size)) {
            error = "bad dynamic symbol table";
            return {};
        }
        const Elf64_Shdr &strtab = sh[s.sh_link];
        // Starts at 1, since ELF reserves entry 0 as an undefined dummy. The division leaves out
        // an incomplete entry at the end.
        for (uint64_t i = 1; i < s.sh_size / sizeof(Elf64_Sym); ++i) {
            Elf64_Sym sym;
            std::memcpy(&sym, f.data() + s.sh_offset + i * sizeof sym, sizeof sym);
            // Undefined entries are imports, names the library wants from others. A name offset
            // behind the string table is skipped, so the pointer below stays inside the table.
            if (sym.st_shndx == SHN_UNDEF || sym.st_name >= strtab.sh_size) continue;
            const char *name = reinterpret_cast<const char *>(f.data() + strtab.sh_offset + sym.st_name);
            // strnlen stops at the end of the string table even when the last name has no
            // terminating zero.
            out.push_back({std::string(name, strnlen(name, strtab.sh_size - sym.st_name)),
                           static_cast<unsigned char>(ELF64_ST_TYPE(sym.st_info))});
        }
    }
    // No symbols at all is an error and not an empty list, in which no leak could ever be found.
    if (out.empty()) error = "no dynamic symbols";
    return out;
}

// Gives back the name unchanged when it cannot be demangled; forced_by_toolchain relies on this to
// recognise plain C names.
std::string demangle(const std::string &name)
{
    int status = 0;
    // Given no buffer, __cxa_demangle allocates the text with malloc, so it has to be released
    // with std::free and not with delete.
    std::unique_ptr<char, void (*)(void *)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                 std::free);
    return status == 0 && text ? std::string(text.get()) : name;
}

// The C++ runtime's own templates (std:: instantiations, their type information and vtables,
// local statics of std:: functions) keep default visibility whatever we compile with; our own
// code must never appear in an exported C++ name.
bool forced_by_toolchain(const std::string &name)
{
    // rfind from position 0 can match only at the start, so == 0 tests for a prefix without
    // searching the rest of the name.
    if (name.rfind("__odr_asan", 0) == 0) return true;  // address sanitizer's ODR indicators
    // clang's check of indirect calls (-fsanitize=function) keeps the type information of every
    // function type it checks: a function type, never one of our classes.
    if (name.rfind("_ZTIF", 0) == 0 || name.rfind("_ZTSF", 0) == 0) return true;
    // The readable form is needed because a type of ours may sit deep inside template arguments,
    // where the mangled name spells it in pieces.
    const std::string text = demangle(name);
    if (text == name) return false;  // plain C name, or not a C++ name at all
    // Must come before the prefix list: a member of std::vector instantiated for an mx type begins
    // with _ZNSt like any other, yet it carries our type and has to be reported.
    if (text.find("mx::") != std::string::npos || text.find("anonymous namespace") != std::string::npos)
        return false;
    // Compared with the mangled name, since the readable text may begin with a return type or with
    // words such as 'typeinfo for'.
    for (const char *prefix : {"_ZNSt", "_ZNKSt", "_ZSt", "_ZTISt", "_ZTINSt", "_ZTSSt", "_ZTSNSt", "_ZTVSt",
                               "_ZTVNSt", "_ZZNSt", "_ZZNKSt", "_ZGVZNSt", "_ZGVNSt"}) {
        if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// The first direction: each name of the table is looked up in the loaded library. The faults are
// gathered in one string, so a single run lists them all.
TEST(Exports, EveryNameResolvesThroughDlopenWithItsKindAndSize)
{
    Library &lib = library();
    // Has to stop the test here: with glibc a null handle is RTLD_DEFAULT, and dlsym would search
    // the test program and its libraries instead.
    ASSERT_NE(lib.handle, nullptr) << kLibrary << ": " << lib.error;
    std::string problems;
    for (const Export &e : exports()) {
        std::string p = check_export(lib.handle, e);
        if (!p.empty()) problems += p + "\n";
    }
    EXPECT_EQ(problems, "");
}

// Gives check_export wrong expectations and reads its complaints; without this, a check that
// accepted everything would go unnoticed in the test above.
TEST(Exports, ACheckNamesTheExportThatIsWrong)
{
    Library &lib = library();
    ASSERT_NE(lib.handle, nullptr) << lib.error;
    // One row for each kind of fault: an unknown name, a size one byte short of the 260 of
    // gl_path, and the two kinds mixed up both ways. The types in the texts are ELF's numbers, 2
    // for a function and 1 for a data object.
    struct {
        Export e;
        const char *says;
    } cases[] = {
        {{"vp_no_such_export", Kind::function, 0, false}, "vp_no_such_export: not exported"},
        {{"gl_path", Kind::data, 259, false}, "gl_path: 260 bytes in the library, 259 in the header"},
        {{"bk_start", Kind::data, 4, false}, "bk_start: symbol type 2, expected a data object"},
        {{"bk_command", Kind::function, 0, false}, "bk_command: symbol type 1, expected a function"},
    };
    for (auto &c : cases) {
        // Leaves out the rows that carry a size, gl_path and bk_start; the two with size 0 are
        // still checked.
        if (kRedzones && c.e.size) continue;  // a padded object is never too small
        // says is only the beginning of the message, so the wording behind it may change freely.
        EXPECT_EQ(check_export(lib.handle, c.e).rfind(c.says, 0), 0u) << check_export(lib.handle, c.e);
    }
}

// The second direction, from the file to the table: a defined symbol is accepted when it is listed
// in exports() or forced by the toolchain, and otherwise counts as leaked.
TEST(Exports, NothingElseOfNoteIsExported)
{
    std::string error;
    auto symbols = defined_dynamic_symbols(kLibrary, error);
    ASSERT_TRUE(error.empty()) << kLibrary << ": " << error;
    std::set<std::string> known;
    for (const Export &e : exports()) known.insert(e.name);
    std::string leaked;
    std::set<std::string> seen;
    for (const DynSymbol &s : symbols) {
        // Noted before any filter, as the last loop needs the complete set.
        seen.insert(s.name);
        if (known.count(s.name) || forced_by_toolchain(s.name)) continue;
        // Section and file entries are bookkeeping of the linker, not something a program could
        // call or read.
        if (s.type == STT_SECTION || s.type == STT_FILE) continue;
        // A C++ name is printed in both forms: the mangled one to search for in the binary, the
        // readable one to find it in the source.
        leaked += s.name + (s.name.rfind("_Z", 0) == 0 ? "  (" + demangle(s.name) + ")" : "") + "\n";
    }
    EXPECT_EQ(leaked, "") << "exported beyond the described names and our documented additions";
    // Looks each listed name up in the file's own table too, independently of dlsym.
    for (const Export &e : exports())
        EXPECT_TRUE(seen.count(e.name)) << e.name << " missing from the symbol table";
}

// Checks the filter itself: if it accepted too much, a leaked C++ name of ours would pass the test
// above without a word.
TEST(Exports, ToolchainFilterKeepsOurOwnCppNames)
{
    // Accepted by the prefix _ZTISt, type information of a std:: class.
    EXPECT_TRUE(forced_by_toolchain("_ZTISt16_Sp_counted_baseILN9__gnu_cxx12_Lock_policyE2EE"));
    // Accepted by _ZNSt: a member of std::deque for unsigned char, with no type of ours among its
    // arguments.
    EXPECT_TRUE(forced_by_toolchain("_ZNSt5dequeIhSaIhEE16_M_push_back_auxIJRKhEEEvDpOT_"));
    EXPECT_TRUE(forced_by_toolchain("_ZTIFviE"));                     // typeinfo for void (int)
    EXPECT_FALSE(forced_by_toolchain("_ZN2mx4loadERKi"));             // mx::load(int const&)
    EXPECT_FALSE(forced_by_toolchain("_ZN12_GLOBAL__N_16readerEv"));  // (anonymous)::reader()
    // Neither mx:: nor an anonymous namespace appears here, and no std prefix fits, so it reaches
    // the final return false.
    EXPECT_FALSE(forced_by_toolchain("_Z11reader_mainv"));            // reader_main()
    // Does not demangle, so it is refused before the prefixes are tried; a plain C name has to be
    // in the table.
    EXPECT_FALSE(forced_by_toolchain("pro_rx_thread"));
}

}  // namespace
