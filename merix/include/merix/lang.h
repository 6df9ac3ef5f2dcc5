/*
 * lang: the fourteen tables of user texts, the desk's own table, and the language files that
 * replace them.
 *
 * Each table is an array of pointers to NUL-terminated texts; code refers to a text by table and
 * index. set_lang may point entries at texts it allocated; those stay valid until the process
 * ends.
 *
 * Threads: set_lang runs once at start-up, before other threads read the tables.
 */
#ifndef MERIX_LANG_H
#define MERIX_LANG_H

#include <merix/api.h>

// Gives user texts fixed numbers: an enum per table names the entries, and the exported arrays at
// the end turn a number into the text to show. Code looks up table[name] when it displays a text;
// set_lang swaps the pointers in place, so the same lookup then yields the translation. The
// language file is looked for under gl_path, so gl_readini has to run before set_lang, and
// set_lang before other threads read the tables. Fourteen tables have hand-numbered enums and
// fixed sizes, while Desk takes its numbers and its size from one list that also holds the English
// texts. lang_table reaches all fifteen by position.
MERIX_BEGIN_DECLS

#define LANG_SPOOL_SIZE 13
#define LANG_BK_U_SIZE 28
#define LANG_TAVO_SIZE 138
#define LANG_WEB_SIZE 10
#define LANG_ECHO_SIZE 6
#define LANG_DSSC_SIZE 16
#define LANG_MESS_SIZE 5
#define LANG_PARA_SIZE 133
#define LANG_GSM_SIZE 83
#define LANG_SETU_SIZE 44
#define LANG_TARA_SIZE 15
#define LANG_TERM_SIZE 10
#define LANG_PRO_SIZE 29
#define LANG_VIEW_SIZE 50

/* Entries by name: code picks a text by its name, never by its number. In the engine's texts the
 * code in parentheses ("(MEAS-1)") names the failing step. */
enum lang_bk_u {
    // The value is written out because it is the entry's place in Bk_u: array and enum are matched
    // by number, and the compiler does not check the match. The highest number is one below the
    // size, 27 here against LANG_BK_U_SIZE 28, and the same holds for the other thirteen numbered
    // enums. A new entry at the end therefore takes 28 and needs the size raised to 29 together
    // with a text in the array. A text inserted in the middle of the array would make the later
    // names show their neighbour's text.
    LANG_BKU_LOST_RCF1 = 0,
    LANG_BKU_DATA_SIZE = 1,
    LANG_BKU_LOST_RDY1 = 2,
    LANG_BKU_ECHO_AT = 3,
    LANG_BKU_ECHO_OS_AT = 4,
    LANG_BKU_NO_LOGGER_ECHO = 5,
    LANG_BKU_ECHO_MISMATCH = 6,
    LANG_BKU_LOST_SYN1 = 7,
    LANG_BKU_LOST_ASC1 = 8,
    LANG_BKU_LOST_CLR1 = 9,
    LANG_BKU_LOST_MEAS1 = 10,
    LANG_BKU_MEASURE_ERROR = 11,
    LANG_BKU_LOST_MEAS2 = 12,
    LANG_BKU_NO_VALUES = 13,
    LANG_BKU_DEVICE_DATA = 14,
    LANG_BKU_NO_DATA = 15,
    LANG_BKU_NO_NEW_DATA = 16,
    LANG_BKU_WORK_OPEN = 17,
    // The digit in a step code does not follow the entry's number: TW1, TW5, TW3 and TW4 are
    // entries 18, 19, 21 and 22, and DWL2 at 25 stands before DWL1 at 26. Find an entry by its
    // name, not by counting from the code a user reads in a message.
    LANG_BKU_WORK_WRITE_TW1 = 18,
    LANG_BKU_LOST_RETRY_TW5 = 19,
    LANG_BKU_ERROR = 20,
    LANG_BKU_LOST_TW3 = 21,
    LANG_BKU_WORK_WRITE_TW4 = 22,
    LANG_BKU_NO_LOGGER_ID = 23,
    LANG_BKU_NO_LOGGER_DWL = 24,
    LANG_BKU_DOWNLOAD_DWL2 = 25,
    LANG_BKU_LOST_DWL1 = 26,
    LANG_BKU_DONGLE_DOWNLOAD = 27
};
// Indexes Pro_. An enumerator is a plain integer that the compiler does not tie to its table, so a
// name from another enum compiles here too: Pro_[LANG_WEB_READ] shows the text of
// LANG_PRO_NOT_FOUND, both being 3, and Pro_[LANG_PARA_CAPTION] (23) shows that of
// LANG_PRO_FILE_SIZE_ADR. A number of 29 or more reads beyond the array. The prefix of the name
// has to match the table.
enum lang_pro {
    LANG_PRO_TOO_MANY = 0,
    LANG_PRO_TOO_MANY_2 = 1,
    LANG_PRO_COMPATIBLE = 2,
    LANG_PRO_NOT_FOUND = 3,
    LANG_PRO_SEVERAL = 4,
    LANG_PRO_OPEN_FAILED = 5,
    // The SETUP_ entries, 6 to 14, give each named step of opening the link its own text.
    // dll_init_merix returns the same -1 whatever kept the link from opening, so a caller can't
    // learn the step from the result; the text shown is what tells the steps apart.
    LANG_PRO_SETUP_SDTR1 = 6,
    LANG_PRO_SETUP_CDTR = 7,
    LANG_PRO_SETUP_BD = 8,
    LANG_PRO_SETUP_DC = 9,
    LANG_PRO_SETUP_TO = 10,
    LANG_PRO_SETUP_FLOW = 11,
    LANG_PRO_SETUP_EVNO = 12,
    LANG_PRO_SETUP_LATENCY = 13,
    LANG_PRO_SETUP_COMTHREAD = 14,
    LANG_PRO_NO_REPLY_SNO = 15,
    // Closing has its own texts even where a step bears the same name as in opening: FLOW is 11
    // during setup and 17 here. A message thus tells which of the two was under way, and the two
    // entries should not be merged.
    LANG_PRO_SHUTDOWN_STOPTHREAD = 16,
    LANG_PRO_SHUTDOWN_FLOW = 17,
    LANG_PRO_SHUTDOWN_CRTS = 18,
    LANG_PRO_SHUTDOWN_CLOSE = 19,
    LANG_PRO_FILE_NOT_FOUND = 20,
    LANG_PRO_FILE_SIZE = 21,
    LANG_PRO_FILE_READ = 22,
    LANG_PRO_FILE_SIZE_ADR = 23,
    LANG_PRO_FORMAT_EP = 24,
    LANG_PRO_FORMAT_L = 25,
    LANG_PRO_FORMAT_D = 26,
    LANG_PRO_FORMAT_S = 27,
    LANG_PRO_FORMAT_C = 28
};
/* The main window's texts. H_ = a line of the history list ("-> ..."), R_ = a line of the
 * identification report; the same words for different workflows have a name each. */
enum lang_tavo {
    // Tavo is the largest of the fourteen numbered tables. Its prefixes sort the entries by
    // purpose, but the numbers do not: the H_ lines lie between 30 and 136, mixed with questions,
    // captions and error texts of the same workflow. A loop over a range of numbers would
    // therefore mix history lines with box texts.
    LANG_TAVO_PROGRESS = 0,
    LANG_TAVO_NO_REPLY = 1,
    LANG_TAVO_ERROR = 2,
    LANG_TAVO_OK = 3,
    LANG_TAVO_USAGE = 4,
    // Four entries deal with a missing current logger: this one, 43 (select), 54 (identify) and
    // 104 (firmware). They are separate slots, so replacing one in a language file leaves the
    // other three as they were; a translation has to supply each of them.
    LANG_TAVO_NO_CURRENT = 5,
    LANG_TAVO_HISTORY_HINT = 6,
    LANG_TAVO_IDENTIFY = 7,
    LANG_TAVO_IDENTIFY_HINT = 8,
    LANG_TAVO_MEASURE = 9,
    LANG_TAVO_MEASURE_HINT = 10,
    LANG_TAVO_SYNC = 11,
    LANG_TAVO_SYNC_HINT = 12,
    LANG_TAVO_UPLOAD = 13,
    LANG_TAVO_UPLOAD_HINT = 14,
    LANG_TAVO_CLEAR = 15,
    LANG_TAVO_CLEAR_HINT = 16,
    LANG_TAVO_EXIT = 17,
    LANG_TAVO_EXIT_HINT = 18,
    LANG_TAVO_PARAMETERS = 19,
    LANG_TAVO_PARAMETERS_HINT = 20,
    LANG_TAVO_SETUP = 21,
    LANG_TAVO_SETUP_HINT = 22,
    LANG_TAVO_ABOUT_HINT = 23,
    LANG_TAVO_DATA_FROM_DISK = 24,
    LANG_TAVO_DATA_FROM_DISK_HINT = 25,
    LANG_TAVO_LOGGERS_NONE = 26,
    LANG_TAVO_MANUAL_HINT = 27,
    LANG_TAVO_Z2D_FILTER = 28,
    LANG_TAVO_NO_MARK = 29,
    // First of the history lines. The same prefix is used in Desk, whose DESK_H_ texts also start
    // with "-> ", for example DESK_H_LINK_BACK. A translation has to keep that start, or the line
    // stands out from its neighbours in the list.
    LANG_TAVO_H_VIEW_DATA_FILE = 30,
    LANG_TAVO_CANT_OPEN_FILE = 31,
    LANG_TAVO_FILE_ERROR = 32,
    LANG_TAVO_PARAM_FILE_INVALID = 33,
    LANG_TAVO_H_VIEW_PARAM_FILE = 34,
    LANG_TAVO_PENDING_CHANGES = 35,
    LANG_TAVO_UNKNOWN_FILE_TYPE = 36,
    LANG_TAVO_USING_DONGLE = 37,
    LANG_TAVO_QUIT_QUESTION = 38,
    LANG_TAVO_QUIT_CAPTION = 39,
    // Numbers 40 to 42 have no name, yet Tavo has slots for them: LANG_TAVO_SIZE is 138 because
    // the highest number is 137, although the enum holds 135 names. Closing the gap by renumbering
    // from here on would make this name and those after it pick texts three places too early.
    LANG_TAVO_NO_CURRENT_SELECT = 43,
    LANG_TAVO_SELECTED = 44,
    LANG_TAVO_H_SELECTED = 45,
    LANG_TAVO_ALARM_MARK = 46,
    LANG_TAVO_ALARM_DATA_MARK = 47,
    LANG_TAVO_MEASURE_BUTTON = 48,
    LANG_TAVO_AVAILABLE = 49,
    LANG_TAVO_H_LIVE_DATA = 50,
    LANG_TAVO_IDENTIFY_PROGRESS = 51,
    LANG_TAVO_H_IDENTIFY_NO_REPLY = 52,
    LANG_TAVO_H_IDENTIFY_FAILED = 53,
    LANG_TAVO_NO_CURRENT_IDENTIFY = 54,
    LANG_TAVO_H_IDENTIFY_LOGGER_FAILED = 55,
    LANG_TAVO_IDENTIFY_ERROR_CODE = 56,
    LANG_TAVO_CURRENT = 57,
    LANG_TAVO_FOUND_LOGGER = 58,
    // The plural stands before the singular, 59 and then 60. channel_word in identify_report.hpp
    // chooses between them: 0 and 1 channels give entry 60, 2 and more give entry 59. Code that
    // expects the singular first would turn the wording round.
    LANG_TAVO_CHANNELS = 59,
    LANG_TAVO_CHANNEL = 60,
    LANG_TAVO_R_CLOCK = 61,
    // The sign of the value comes from clock_deviation in identify_report.hpp, which takes the
    // logger's clock minus the PC's clock at identification. A logger at 1000 s against a PC at
    // 990 s gives 10, so it is ahead; 990 against 1000 gives -10. A translation must not swap the
    // meaning of the sign.
    LANG_TAVO_R_DEVIATION = 62,
    // For a share of the memory, percent_of gives 25.0 for 64 of 256 bytes, and 0.0 for a whole of
    // 0 instead of dividing by it. A flash_size of 255 needs care: it marks a sensor node without
    // data memory, yet flash_corrupt(255) is true because kFlashMin is 256. The comparison with
    // kSensorWithoutMemory therefore has to come before the corruption test.
    LANG_TAVO_R_MEMORY = 63,
    LANG_TAVO_R_UPLOADED = 64,
    LANG_TAVO_R_PERIOD = 65,
    LANG_TAVO_R_NEXT_WAKE = 66,
    LANG_TAVO_R_ALARM_ACTIVE = 67,
    LANG_TAVO_R_ALARM_IN_DATA = 68,
    // clock_was_reset is the shared test for this case: the limit is 5 * 365 * 86400 = 157680000
    // s, so a clock of 157679999 counts as reset and one of 157680000 does not. clock_reset_moment
    // then dates the restart as PC time minus logger clock: a PC time of 200000000 and a clock of
    // 3600 give 199996400.
    LANG_TAVO_CLOCK_RESET = 69,
    LANG_TAVO_FILE = 70,
    LANG_TAVO_FILE_LINES = 71,
    LANG_TAVO_H_VIEW_FILE = 72,
    LANG_TAVO_H_EXPORTED = 73,
    LANG_TAVO_H_CONVERSION_ERRORS = 74,
    LANG_TAVO_CONVERSION_QUESTION = 75,
    LANG_TAVO_WARNING = 76,
    LANG_TAVO_H_OPEN_CSV = 77,
    LANG_TAVO_H_OPEN_PLOTIX = 78,
    LANG_TAVO_H_EXPORT_ERROR = 79,
    LANG_TAVO_CANT_WRITE = 80,
    LANG_TAVO_H_VIEW_ERROR_CONVERT = 81,
    LANG_TAVO_CONVERT_ERROR = 82,
    LANG_TAVO_H_VIEW_ERROR_WORKFILE = 83,
    LANG_TAVO_WORKFILE_ERROR = 84,
    LANG_TAVO_H_VIEW_ERROR_VIEW = 85,
    LANG_TAVO_VIEW_ERROR = 86,
    LANG_TAVO_EXIT_CAPTION = 87,
    LANG_TAVO_H_PARAMS_UNMODIFIED = 88,
    LANG_TAVO_FILE_READ = 89,
    LANG_TAVO_TRANSFER_TO = 90,
    LANG_TAVO_SERVER_ERROR = 91,
    LANG_TAVO_SERVER_OK = 92,
    LANG_TAVO_SERVER_OK_CAPTION = 93,
    LANG_TAVO_H_SERVER_OK = 94,
    LANG_TAVO_SERVER_RETRY = 95,
    LANG_TAVO_SERVER_RETRY_CAPTION = 96,
    LANG_TAVO_H_SERVER_CANCELLED = 97,
    LANG_TAVO_WRITE_CAPTION = 98,
    LANG_TAVO_WRITE_OSDATA_CAPTION = 99,
    LANG_TAVO_H_PARAMS_WRITTEN = 100,
    LANG_TAVO_WRITE_RETRY = 101,
    LANG_TAVO_WRITE_RETRY_CAPTION = 102,
    LANG_TAVO_H_CANCELLED = 103,
    LANG_TAVO_NO_CURRENT_FIRMWARE = 104,
    LANG_TAVO_H_FIRMWARE_UPDATED = 105,
    LANG_TAVO_SYNC_GPRS_QUESTION = 106,
    LANG_TAVO_SYNC_CAPTION = 107,
    LANG_TAVO_SYNC_PROGRESS = 108,
    LANG_TAVO_H_SYNC_NO_REPLY = 109,
    LANG_TAVO_H_SYNC_OK = 110,
    LANG_TAVO_H_SYNC_FAILED = 111,
    // Requested and live measurements have a heading each, 112 and 113. dll_messwerte_line keeps
    // the same two sources apart by its flag, 1 after BK_MEASURE and 0 for live data, and its
    // heading is the line for n = 0.
    LANG_TAVO_H_MEASURES = 112,
    LANG_TAVO_H_LIVE_MEASURES = 113,
    LANG_TAVO_EXTRACT_ERROR = 114,
    LANG_TAVO_MEASURE_PROGRESS = 115,
    LANG_TAVO_H_MEASURE_NO_REPLY = 116,
    LANG_TAVO_H_MEASURE_FAILED = 117,
    LANG_TAVO_DISK_WRITE_FAILURE = 118,
    LANG_TAVO_WRITE_FILE_ERROR = 119,
    LANG_TAVO_UPLOAD_TYPE = 120,
    LANG_TAVO_H_UPLOADING = 121,
    LANG_TAVO_UPLOAD_PROGRESS = 122,
    LANG_TAVO_H_UPLOAD_NO_REPLY = 123,
    LANG_TAVO_H_UPLOAD_FAILED = 124,
    LANG_TAVO_H_UPLOAD_FAILED_2 = 125,
    LANG_TAVO_CANT_RENAME = 126,
    // Clearing has two question texts, this one and LANG_TAVO_CLEAR_CONFIRM at 129, and each is
    // followed by its own caption. The parameter window has the same set of four in Para, entries
    // 15 to 18, so a changed wording has to be made in both tables.
    LANG_TAVO_CLEAR_QUESTION = 127,
    LANG_TAVO_CLEAR_CAPTION = 128,
    LANG_TAVO_CLEAR_CONFIRM = 129,
    LANG_TAVO_CLEAR_CONFIRM_CAPTION = 130,
    LANG_TAVO_H_CLEARING = 131,
    LANG_TAVO_CLEAR_PROGRESS = 132,
    LANG_TAVO_H_CLEAR_NO_REPLY = 133,
    LANG_TAVO_H_CLEAR_FAILED = 134,
    LANG_TAVO_H_CLEAR_OK = 135,
    LANG_TAVO_H_CLEARED = 136,
    LANG_TAVO_HELP_NOT_FOUND = 137
};
// Indexes Web_, whose name ends in an underscore that the constants lack, as with Pro_ and Gsm_.
// Resolving, socket, connecting, reading, timeout and writing have a text each, so a message tells
// at which stage a transfer stopped; entries 7 to 9 concern a file instead of the connection.
// Texts about a bad port or a busy upload thread are not here but in Desk, as DESK_BAD_PORT and
// DESK_WEB_BUSY.
enum lang_web {
    LANG_WEB_RESOLVE = 0,
    LANG_WEB_SOCKET = 1,
    LANG_WEB_CONNECT = 2,
    LANG_WEB_READ = 3,
    LANG_WEB_TIMEOUT = 4,
    LANG_WEB_PACKET_LONG = 5,
    LANG_WEB_WRITE = 6,
    LANG_WEB_FILE_OPEN = 7,
    LANG_WEB_FILE_LONG = 8,
    LANG_WEB_FILE_READ = 9
};
/* Texts several windows share: captions and buttons of the small dialogs. */
enum lang_spool {
    // Because several windows draw on these entries, a new wording shows up in each of them. A
    // text that should differ in one window needs an entry of its own: the parameter, GSM and
    // setup windows, for instance, have their own cancel texts (Para 72, Gsm_ 51, Setu 26).
    LANG_SPOOL_ABOUT_CAPTION = 0,
    // The slot keeps its place so that the entries after it keep their numbers. If it were dropped
    // from the array alone, LANG_SPOOL_OK, which is 2, would show the cancel text, and the last
    // name, 12, would point past the end.
    LANG_SPOOL_RESERVED_1 = 1,
    LANG_SPOOL_OK = 2,
    LANG_SPOOL_CANCEL = 3,
    LANG_SPOOL_SELECT_PATH_CAPTION = 4,
    LANG_SPOOL_TRANSFER_CAPTION = 5,
    LANG_SPOOL_CANCELLING = 6,
    LANG_SPOOL_UPLOAD_TYPE_CAPTION = 7,
    LANG_SPOOL_UPLOAD_FULL = 8,
    LANG_SPOOL_UPLOAD_INCREMENTAL = 9,
    LANG_SPOOL_UPLOAD_CANCEL = 10,
    LANG_SPOOL_VIEW_CLOSE = 11,
    LANG_SPOOL_VIEW_CAPTION = 12
};
// Indexes Echo. The name of the test appears in three tables: LANG_ECHO_CAPTION here,
// DESK_ECHO_TITLE in Desk and LANG_SETU_ECHOTEST in Setu. Renaming the test, or translating it
// consistently, means changing all three.
enum lang_echo {
    LANG_ECHO_TOTAL = 0,
    LANG_ECHO_SPEED = 1,
    LANG_ECHO_COUNTS = 2,
    LANG_ECHO_CAPTION = 3,
    LANG_ECHO_TESTING = 4,
    LANG_ECHO_SIGNAL_LABEL = 5
};
enum lang_dssc {
    LANG_DSSC_LIST_GROUP = 0,
    LANG_DSSC_CAPTION = 1,
    LANG_DSSC_CHANGE_POS = 2,
    LANG_DSSC_HINT_LINE_1 = 3,
    LANG_DSSC_HINT_LINE_2 = 4,
    LANG_DSSC_APPLY_OK = 5,
    // Belongs to the time when ds_state is 1. During it the reader thread fills dslist, so a
    // window must not read the table yet. A scan that is given up goes through ds_scan_stop first,
    // which turns the 1 into -1 and makes sure that no reply is still being parsed.
    LANG_DSSC_SCANNING = 6,
    LANG_DSSC_NO_REPLY = 7,
    LANG_DSSC_SCAN_FAILED_INFO = 8,
    LANG_DSSC_SCAN_FAILED = 9,
    LANG_DSSC_FOUND = 10,
    // An empty result is not a failed scan: a scan that completes without sensors has ds_state 0
    // and ds_anz 0, while a failed one has ds_state -1. Testing ds_anz alone would confuse the
    // two, which is why this text is separate from the SCAN_FAILED entries.
    LANG_DSSC_NONE_FOUND = 11,
    // Positions share the field pos of ds_sensor with two marker values, DS_POS_NONE (-1) and
    // DS_POS_UNREPORTED (-100000). Code has to sort these out before it treats the number as a
    // position, and a typed position equal to a marker would be read back as no position at all.
    LANG_DSSC_POS_RANGE = 12,
    LANG_DSSC_RESCAN_FAILED = 13,
    LANG_DSSC_VERIFY_FAILED = 14,
    LANG_DSSC_CANT_WRITE = 15
};
/* The suffixes of a message box caption, by level, and the assertion report. */
enum lang_mess {
    // The entry's number is not the level passed to Message. dll.h calls level 1 a warning and
    // bk_cmds.h shows its error box with level 2, while the warning is 0 and the error 1 here.
    // Using level 2 directly as the index would put the suffix for a fatal error on an ordinary
    // error box.
    LANG_MESS_WARNING = 0,
    LANG_MESS_ERROR = 1,
    LANG_MESS_FATAL = 2,
    LANG_MESS_MESSAGE = 3,
    LANG_MESS_ASSERTION = 4
};
/* The parameter window. _HINT = a tool tip, _LABEL = the label before a field; the unit lists
 * (sec, min, hr) run from their _UNIT_SEC entry. */
enum lang_para {
    // Indexes Para. Entries 0 to 22 are mostly texts about rejected or doubtful input and
    // questions before an action; the captions, labels and tool tips of the window begin at 23.
    // Further texts of the same window are in Desk, among them DESK_NAME_CUT and
    // DESK_CONTROL_CHARS, so a search for a text seen in this window has to cover both tables.
    LANG_PARA_REMOTE_GSM_OFF = 0,
    LANG_PARA_NO_WEBSERVER = 1,
    LANG_PARA_NO_WEBSCRIPT = 2,
    LANG_PARA_PERIOD_TOO_SHORT = 3,
    LANG_PARA_PERIOD_TOO_LONG = 4,
    LANG_PARA_OFFSET_RANGE = 5,
    LANG_PARA_ALARM_PERIOD_TOO_SHORT = 6,
    LANG_PARA_ALARM_PERIOD_TOO_LONG = 7,
    LANG_PARA_GSM_PERIOD_QUESTION = 8,
    LANG_PARA_QUESTION_CAPTION = 9,
    LANG_PARA_PERIOD_OVER_GSM = 10,
    LANG_PARA_NO_CHANNELS = 11,
    LANG_PARA_VOLUME_TOO_MANY = 12,
    LANG_PARA_VOLUME_QUESTION = 13,
    LANG_PARA_VOLUME_CAPTION = 14,
    LANG_PARA_CLEAR_QUESTION = 15,
    LANG_PARA_CLEAR_CAPTION = 16,
    LANG_PARA_CLEAR_CONFIRM = 17,
    LANG_PARA_CLEAR_CONFIRM_CAPTION = 18,
    LANG_PARA_REMOVE_QUESTION = 19,
    LANG_PARA_REMOVE_CAPTION = 20,
    LANG_PARA_NO_CACHED_VALUES = 21,
    LANG_PARA_SAME_VALUES = 22,
    LANG_PARA_CAPTION = 23,
    LANG_PARA_CLOCK_ADJUST_LABEL = 24,
    LANG_PARA_SET_LABEL = 25,
    LANG_PARA_LOG_HK_LABEL = 26,
    LANG_PARA_LIVE_MODE_LABEL = 27,
    LANG_PARA_CLOCK_ADJUST_HINT = 28,
    // A tool tip has no fixed distance from the text it explains. Here it follows at 38 after 37,
    // for the supply it comes first (29 before 30), and for the live mode the label is 27 and the
    // tool tip 65. Compute neither from the other; use both names.
    LANG_PARA_HK_SUPPLY_HINT = 29,
    LANG_PARA_HK_SUPPLY = 30,
    LANG_PARA_GSM_SETUP = 31,
    LANG_PARA_GSM_SETUP_HINT = 32,
    LANG_PARA_SET_HINT = 33,
    // Start of a list that is reached by adding the unit's place: 34 + 0 is seconds, 34 + 1
    // minutes and 34 + 2 hours. The three entries therefore have to stay next to each other and in
    // this order. The offset (43) and the alarm period (46) have lists of their own, so a
    // translation of the units has to be given three times in this table.
    LANG_PARA_PERIOD_UNIT_SEC = 34,
    LANG_PARA_PERIOD_UNIT_MIN = 35,
    LANG_PARA_PERIOD_UNIT_HR = 36,
    LANG_PARA_HK_TEMPERATURE = 37,
    LANG_PARA_HK_TEMPERATURE_HINT = 38,
    LANG_PARA_HK_HUMIDITY = 39,
    LANG_PARA_HK_HUMIDITY_HINT = 40,
    LANG_PARA_HK_BACKUP_BATTERY = 41,
    LANG_PARA_HK_BACKUP_BATTERY_HINT = 42,
    LANG_PARA_OFFSET_UNIT_SEC = 43,
    LANG_PARA_OFFSET_UNIT_MIN = 44,
    LANG_PARA_OFFSET_UNIT_HR = 45,
    LANG_PARA_ALARM_UNIT_SEC = 46,
    LANG_PARA_ALARM_UNIT_MIN = 47,
    LANG_PARA_ALARM_UNIT_HR = 48,
    LANG_PARA_PERIOD_HINT = 49,
    LANG_PARA_PERIOD_LABEL = 50,
    LANG_PARA_OFFSET_HINT = 51,
    LANG_PARA_OFFSET_LABEL = 52,
    LANG_PARA_ALARM_PERIOD_HINT = 53,
    LANG_PARA_ALARM_PERIOD_LABEL = 54,
    LANG_PARA_NAME_HINT = 55,
    LANG_PARA_NAME_LABEL = 56,
    LANG_PARA_SUBTIMER_HINT = 57,
    LANG_PARA_SUBTIMER_LABEL = 58,
    LANG_PARA_SDI12_HINT = 59,
    LANG_PARA_SDI12_LABEL = 60,
    LANG_PARA_HK_COUNTER_HINT = 61,
    LANG_PARA_HK_COUNTER_LABEL = 62,
    LANG_PARA_ACCESS_CODE_HINT = 63,
    LANG_PARA_ACCESS_CODE_LABEL = 64,
    LANG_PARA_LIVE_MODE_HINT = 65,
    // The three live modes follow their tool tip as 66, 67 and 68, while the label before the
    // field is far off at 27. Keep the modes together and in order if a choice is turned into an
    // entry by adding it to LANG_PARA_LIVE_OFF.
    LANG_PARA_LIVE_OFF = 66,
    LANG_PARA_LIVE_SMART = 67,
    LANG_PARA_LIVE_ALWAYS = 68,
    LANG_PARA_TRANSFER_HINT = 69,
    LANG_PARA_TRANSFER = 70,
    LANG_PARA_CANCEL_HINT = 71,
    LANG_PARA_CANCEL = 72,
    LANG_PARA_CHANNEL_GROUP = 73,
    LANG_PARA_ACTION_LABEL = 74,
    LANG_PARA_TYPE_LABEL = 75,
    LANG_PARA_CHANNEL_HINT = 76,
    LANG_PARA_LOG_CHANNEL_HINT = 77,
    LANG_PARA_LOG_CHANNEL = 78,
    LANG_PARA_SUBTIMER_ENABLE_HINT = 79,
    LANG_PARA_SUBTIMER_ENABLE = 80,
    LANG_PARA_UNIT_HINT = 81,
    LANG_PARA_UNIT_LABEL = 82,
    LANG_PARA_ID_HINT = 83,
    LANG_PARA_ID_LABEL = 84,
    LANG_PARA_SCALE_OFFSET_HINT = 85,
    LANG_PARA_SCALE_OFFSET_LABEL = 86,
    LANG_PARA_MULTI_HINT = 87,
    LANG_PARA_MULTI_LABEL = 88,
    LANG_PARA_ALARM_LOW_HINT = 89,
    LANG_PARA_ALARM_LOW_LABEL = 90,
    LANG_PARA_ALARM_HIGH_HINT = 91,
    LANG_PARA_ALARM_HIGH_LABEL = 92,
    LANG_PARA_INDEX_HINT = 93,
    LANG_PARA_INDEX_LABEL = 94,
    LANG_PARA_SNO_HINT = 95,
    LANG_PARA_SNO_LABEL = 96,
    LANG_PARA_COMMAND_HINT = 97,
    LANG_PARA_COMMAND_LABEL = 98,
    LANG_PARA_DIGITAL_ID_HINT = 99,
    LANG_PARA_DIGITAL_ID_LABEL = 100,
    LANG_PARA_CACHED_HINT = 101,
    LANG_PARA_CACHED = 102,
    LANG_PARA_TARE = 103,
    LANG_PARA_SCAN_SENSORS = 104,
    LANG_PARA_BUS_GROUP = 105,
    LANG_PARA_BUS_MODE_LABEL = 106,
    LANG_PARA_BUS_MODE_HINT = 107,
    LANG_PARA_BUS_SERIAL = 108,
    LANG_PARA_BUS_PARALLEL = 109,
    // The tool tip is here, but the matching label is DESK_POWER_UP_LABEL in Desk, because Para
    // has no label entry for this field. The bus waiting time after it has both in this table, 111
    // and 112, plus another tool tip, DESK_BUS_MAX_HINT, in Desk.
    LANG_PARA_POWER_UP_HINT = 110,
    LANG_PARA_BUS_WAIT_HINT = 111,
    LANG_PARA_BUS_WAIT_LABEL = 112,
    LANG_PARA_CHECK_ALARMS_HINT = 113,
    LANG_PARA_CHECK_ALARMS = 114,
    LANG_PARA_CLEAR_HINT = 115,
    LANG_PARA_CLEAR = 116,
    LANG_PARA_REMOVE_HINT = 117,
    LANG_PARA_REMOVE = 118,
    LANG_PARA_READ_HINT = 119,
    LANG_PARA_READ = 120,
    LANG_PARA_WRITE_HINT = 121,
    LANG_PARA_WRITE = 122,
    LANG_PARA_READ_CAPTION = 123,
    LANG_PARA_READ_FILTER = 124,
    LANG_PARA_WRITE_CAPTION = 125,
    LANG_PARA_WRITE_FILTER = 126,
    LANG_PARA_GLOBAL_CAPTION = 127,
    LANG_PARA_REMOTE_SUFFIX = 128,
    // Belongs by topic to the volume texts at 12 to 14 but has its number at the end, where it
    // moves no other entry. The alarm variant has a message and a question, 129 and 130, but no
    // caption of its own, unlike the normal one, which has LANG_PARA_VOLUME_CAPTION.
    LANG_PARA_ALARM_VOLUME_TOO_MANY = 129,
    LANG_PARA_ALARM_VOLUME_QUESTION = 130,
    LANG_PARA_AIR_PRESSURE = 131,
    LANG_PARA_AIR_PRESSURE_HINT = 132
};
/* The GSM/GPRS window; the same suffixes and unit lists as lang_para. */
enum lang_gsm {
    // Entries 0 to 7 concern values typed into the window: periods, offset, airtime and PIN. The
    // limits that go with the "Stay Online" option have their texts in Desk instead:
    // DESK_GSM_STAY_SHORT for a period below one minute and DESK_GSM_STAY_LONG for one hour or
    // more. The port field and the verbose option also take their texts from there.
    LANG_GSM_PERIOD_TOO_SHORT = 0,
    LANG_GSM_PERIOD_HOUR_ADVISED = 1,
    LANG_GSM_OFFSET_RANGE = 2,
    LANG_GSM_AIRTIME_RANGE = 3,
    LANG_GSM_ALARM_PERIOD_RANGE = 4,
    LANG_GSM_ALARM_PERIOD_TOO_SHORT = 5,
    LANG_GSM_ALARM_PERIOD_HOUR_ADVISED = 6,
    LANG_GSM_PIN_DIGITS = 7,
    LANG_GSM_CAPTION = 8,
    LANG_GSM_GENERAL_GROUP = 9,
    LANG_GSM_MODE_LABEL = 10,
    LANG_GSM_MODE_HINT = 11,
    LANG_GSM_MODE_OFF = 12,
    LANG_GSM_MODE_GPRS = 13,
    LANG_GSM_PIN_HINT = 14,
    LANG_GSM_PIN_LABEL = 15,
    LANG_GSM_PERIOD_HINT = 16,
    LANG_GSM_PERIOD_LABEL = 17,
    LANG_GSM_OFFSET_HINT = 18,
    LANG_GSM_OFFSET_LABEL = 19,
    LANG_GSM_ALARM_PERIOD_LABEL = 20,
    LANG_GSM_ROAMING_HINT = 21,
    LANG_GSM_ROAMING = 22,
    // One of four unit lists in this table, which start at 23, 28, 31 and 34; entries 26 and 27
    // lie between the first two. The airtime in minutes is thus 31 + 1 = 32. Starting from the
    // wrong list still shows a plausible unit, so such a mixup is not noticed until a language
    // file gives the entries different texts.
    LANG_GSM_PERIOD_UNIT_SEC = 23,
    LANG_GSM_PERIOD_UNIT_MIN = 24,
    LANG_GSM_PERIOD_UNIT_HR = 25,
    LANG_GSM_AIRTIME_HINT = 26,
    LANG_GSM_AIRTIME_LABEL = 27,
    LANG_GSM_OFFSET_UNIT_SEC = 28,
    LANG_GSM_OFFSET_UNIT_MIN = 29,
    LANG_GSM_OFFSET_UNIT_HR = 30,
    LANG_GSM_AIRTIME_UNIT_SEC = 31,
    LANG_GSM_AIRTIME_UNIT_MIN = 32,
    LANG_GSM_AIRTIME_UNIT_HR = 33,
    LANG_GSM_ALARM_UNIT_SEC = 34,
    LANG_GSM_ALARM_UNIT_MIN = 35,
    LANG_GSM_ALARM_UNIT_HR = 36,
    LANG_GSM_STAY_ONLINE_HINT = 37,
    LANG_GSM_STAY_ONLINE = 38,
    LANG_GSM_MIN_TEMP_HINT = 39,
    LANG_GSM_MIN_TEMP_LABEL = 40,
    LANG_GSM_NETWORK_GROUP = 41,
    LANG_GSM_APN_HINT = 42,
    LANG_GSM_APN_LABEL = 43,
    LANG_GSM_USER_HINT = 44,
    LANG_GSM_USER_LABEL = 45,
    LANG_GSM_PASSWORD_HINT = 46,
    LANG_GSM_PASSWORD_LABEL = 47,
    LANG_GSM_RETRIES_HINT = 48,
    LANG_GSM_RETRIES = 49,
    LANG_GSM_CANCEL_HINT = 50,
    LANG_GSM_CANCEL = 51,
    LANG_GSM_OK_HINT = 52,
    LANG_GSM_OK = 53,
    LANG_GSM_INTERNET_GROUP = 54,
    LANG_GSM_MAIL_FORMAT_LABEL = 55,
    LANG_GSM_SERVER_LABEL = 56,
    LANG_GSM_SERVER_HINT = 57,
    LANG_GSM_SYNC_HINT = 58,
    LANG_GSM_SYNC = 59,
    LANG_GSM_SERVER_OFFSET_HINT = 60,
    LANG_GSM_SERVER_OFFSET_LABEL = 61,
    LANG_GSM_SCRIPT_HINT = 62,
    LANG_GSM_SCRIPT_LABEL = 63,
    LANG_GSM_RECEIVER_HINT = 64,
    LANG_GSM_RECEIVER_LABEL = 65,
    LANG_GSM_AUTO_CLEAR_HINT = 66,
    LANG_GSM_AUTO_CLEAR = 67,
    LANG_GSM_MAIL_FORMAT_HINT = 68,
    // The five mail formats run from 69 to 73 without a gap, right after their tool tip at 68,
    // while their label is at 55. Reordering them for a nicer list would change which format a
    // number stands for, both here and in the language files.
    LANG_GSM_FORMAT_CLASSIC_TEXT = 69,
    LANG_GSM_FORMAT_HTML_TEXT = 70,
    LANG_GSM_FORMAT_CLASSIC_DATA = 71,
    LANG_GSM_FORMAT_HTML_DATA = 72,
    LANG_GSM_FORMAT_DATABASE = 73,
    LANG_GSM_ALARM_GROUP = 74,
    // The four alarm receivers alternate tool tip and label, so for receiver n the tool tip is 75
    // + 2 * (n - 1) and the label one more: receiver 3 has 79 and 80. A new text placed between
    // them would break this spacing.
    LANG_GSM_ALARM_MAIL_1_HINT = 75,
    LANG_GSM_ALARM_MAIL_1_LABEL = 76,
    LANG_GSM_ALARM_MAIL_2_HINT = 77,
    LANG_GSM_ALARM_MAIL_2_LABEL = 78,
    LANG_GSM_ALARM_MAIL_3_HINT = 79,
    LANG_GSM_ALARM_MAIL_3_LABEL = 80,
    LANG_GSM_ALARM_MAIL_4_HINT = 81,
    LANG_GSM_ALARM_MAIL_4_LABEL = 82
};
// Indexes Setu. The window's controls for the HF channel, the radios, the optional internet upload
// and the master mode are not in this table: their texts are in Desk, from DESK_MINI_UPLOAD on. A
// complete translation of the setup window needs entries for both tables.
enum lang_setu {
    LANG_SETU_CAPTION = 0,
    LANG_SETU_OK = 1,
    LANG_SETU_GENERAL_GROUP = 2,
    LANG_SETU_DATA_PATH_LABEL = 3,
    LANG_SETU_EXPORT_PATH_LABEL = 4,
    LANG_SETU_LANGUAGE_LABEL = 5,
    LANG_SETU_BROWSE_DATA = 6,
    LANG_SETU_BROWSE_EXPORT = 7,
    LANG_SETU_DECIMAL_COMMA = 8,
    LANG_SETU_DECIMAL_COMMA_HINT = 9,
    LANG_SETU_EXTENDED_INFO_HINT = 10,
    LANG_SETU_EXTENDED_INFO = 11,
    // Entries 12 to 17 name three ways to open an export: CSV program, plotix and text viewer,
    // each with the tool tip before the text. gl.h keeps a separate flag for each
    // (global_shellview_flag, global_plotix_flag, global_intview_flag), so the choices do not
    // exclude each other by the way they are stored.
    LANG_SETU_OPEN_CSV_HINT = 12,
    LANG_SETU_OPEN_CSV = 13,
    LANG_SETU_OPEN_PLOTIX_HINT = 14,
    LANG_SETU_OPEN_PLOTIX = 15,
    LANG_SETU_OPEN_TEXT_HINT = 16,
    LANG_SETU_OPEN_TEXT = 17,
    // Holds a place in the array so that the service texts from 19 on keep their numbers. Without
    // the slot, LANG_SETU_SERVICE_GROUP would show the text meant for LANG_SETU_IDENTIFY_FIRST.
    LANG_SETU_RESERVED_18 = 18,
    LANG_SETU_SERVICE_GROUP = 19,
    LANG_SETU_IDENTIFY_FIRST = 20,
    LANG_SETU_LOGGER_FIRMWARE = 21,
    LANG_SETU_ECHOTEST = 22,
    LANG_SETU_TERMINAL = 23,
    LANG_SETU_GPRS_MAIL = 24,
    LANG_SETU_DONGLE_FIRMWARE = 25,
    LANG_SETU_CANCEL = 26,
    LANG_SETU_GSM_MAIL_STARTING = 27,
    LANG_SETU_NO_REPLY = 28,
    LANG_SETU_WAKE_OK = 29,
    // Logger and dongle updates have parallel sets of question, caption, progress and failure: 30
    // to 33 for the logger and 36 to 39 for the dongle. The success text and its caption at 34 and
    // 35 name no target. The choice has to agree with the type given to bk_load_binaryfile, 1 for
    // logger firmware and 2 for dongle firmware, or the user confirms one target while the image
    // was checked for the other.
    LANG_SETU_FIRMWARE_QUESTION = 30,
    LANG_SETU_FIRMWARE_CAPTION = 31,
    LANG_SETU_FIRMWARE_PROGRESS = 32,
    LANG_SETU_FIRMWARE_FAILED = 33,
    LANG_SETU_UPDATE_DONE = 34,
    LANG_SETU_UPDATE_DONE_CAPTION = 35,
    LANG_SETU_DONGLE_QUESTION = 36,
    LANG_SETU_DONGLE_CAPTION = 37,
    LANG_SETU_DONGLE_PROGRESS = 38,
    LANG_SETU_DONGLE_FAILED = 39,
    // Slots 40 to 42 have to exist in the array although they carry no meaningful name. Dropping
    // the three would leave 41 entries, and LANG_SETU_LANGUAGE_CHANGED, which is 43, would be read
    // from beyond the end.
    LANG_SETU_RESERVED_40 = 40,
    LANG_SETU_RESERVED_41 = 41,
    LANG_SETU_RESERVED_42 = 42,
    // set_lang runs once at start-up, before other threads read the tables, so a language chosen
    // in the setup is not loaded into the running program. The new file name is kept in gl_lang
    // and takes effect with the next start; calling set_lang here would change pointers while
    // other threads may be reading them.
    LANG_SETU_LANGUAGE_CHANGED = 43
};
// Indexes Tara. Some names differ by little and stand for different things:
// LANG_TARA_MEASURE_LABEL is 1 and LANG_TARA_MEASURE is 14, LANG_TARA_RESET is 7 and
// LANG_TARA_RESET_DONE is 13. The compiler accepts either one of a pair. The two-point calibration
// is a window apart, with texts starting with DESK_CALI2_ in Desk.
enum lang_tara {
    LANG_TARA_CAPTION = 0,
    LANG_TARA_MEASURE_LABEL = 1,
    LANG_TARA_SET_POINT_LABEL = 2,
    LANG_TARA_CANCEL = 3,
    LANG_TARA_CALCULATE_OK = 4,
    LANG_TARA_MODE_TARE = 5,
    LANG_TARA_MODE_TAPPING = 6,
    LANG_TARA_RESET = 7,
    LANG_TARA_NO_VALUE = 8,
    LANG_TARA_PLACEHOLDER = 9,
    LANG_TARA_BAD_SET_POINT = 10,
    LANG_TARA_BAD_MULTI = 11,
    LANG_TARA_SHIFTED = 12,
    LANG_TARA_RESET_DONE = 13,
    LANG_TARA_MEASURE = 14
};
// Indexes Term. A logger that gives no reply has a text per window: entry 8 here, 28 in Setu, 7 in
// Dssc and 1 in Tavo; a successful wake-up has 9 here and 29 in Setu. A wording changed in one of
// them leaves the others as they are.
enum lang_term {
    LANG_TERM_CAPTION = 0,
    LANG_TERM_COMMAND_LABEL = 1,
    LANG_TERM_COMMAND_HINT = 2,
    LANG_TERM_SEND_HINT = 3,
    LANG_TERM_SEND = 4,
    LANG_TERM_CLOSE = 5,
    LANG_TERM_BANNER = 6,
    LANG_TERM_COMMAND_FOR = 7,
    LANG_TERM_NO_REPLY = 8,
    LANG_TERM_WAKE_OK = 9
};
/* The viewer's texts. */
enum lang_view {
    // plotix has further texts in Desk under DESK_PX_, and some subjects occur in both tables: the
    // usage text is entry 0 here and also DESK_PX_USAGE, the clipboard message is entry 24 and
    // also DESK_PX_CLIPBOARD_COPIED. Check which of the two the code displays before changing a
    // wording or a translation.
    LANG_VIEW_USAGE = 0,
    LANG_VIEW_CANT_OPEN_FILE = 1,
    LANG_VIEW_CANT_OPEN_WORKFILE = 2,
    LANG_VIEW_PAPER = 3,
    LANG_VIEW_EVENTS = 4,
    LANG_VIEW_FILE_CAPTION = 5,
    LANG_VIEW_LINE_TOO_LONG = 6,
    LANG_VIEW_DIFFERENT_LOGGERS = 7,
    LANG_VIEW_LOGGER_FILE_CAPTION = 8,
    LANG_VIEW_LOGGER = 9,
    LANG_VIEW_TOO_MANY_DATA_WARNING = 10,
    LANG_VIEW_TOO_MANY_DATA_ERROR = 11,
    LANG_VIEW_WORKFILE_WRITE = 12,
    LANG_VIEW_STATUS_COUNTS = 13,
    LANG_VIEW_SOURCE_EMPTY = 14,
    LANG_VIEW_CONVERSION_ERRORS = 15,
    LANG_VIEW_CONVERT_ERROR = 16,
    LANG_VIEW_WORKFILE_ERROR = 17,
    LANG_VIEW_FILE_ERROR = 18,
    LANG_VIEW_VALUE = 19,
    LANG_VIEW_BACKGROUND_COLOR = 20,
    LANG_VIEW_SERIES_COLOR = 21,
    LANG_VIEW_PRINT_QUESTION = 22,
    LANG_VIEW_PRINT_CAPTION = 23,
    LANG_VIEW_CLIPBOARD_COPIED = 24,
    LANG_VIEW_CLIPBOARD_CAPTION = 25,
    LANG_VIEW_CANT_WRITE = 26,
    LANG_VIEW_CANT_WRITE_CSV = 27,
    LANG_VIEW_HELP_NOT_FOUND = 28,
    LANG_VIEW_EXIT_HINT = 29,
    LANG_VIEW_LOAD_HINT = 30,
    LANG_VIEW_SAVE_AS_HINT = 31,
    LANG_VIEW_START_CSV = 32,
    LANG_VIEW_PRINT_GRAPHICS = 33,
    LANG_VIEW_PRINTER_SETUP = 34,
    LANG_VIEW_COPY_HINT = 35,
    LANG_VIEW_UNDO_ZOOM_HINT = 36,
    LANG_VIEW_HELP = 37,
    LANG_VIEW_MENU_FILE = 38,
    LANG_VIEW_MENU_OPEN = 39,
    LANG_VIEW_MENU_SAVE = 40,
    LANG_VIEW_MENU_EXIT = 41,
    LANG_VIEW_MENU_EXPORT_FORMAT = 42,
    // Decimal comma and extended information can be set in two places, this menu and the setup
    // window (Setu 8 to 11). gl.h has one flag for each, global_germanfloat_flag and
    // global_extinfo_flag, so the two places have to describe the same choice in the same words.
    LANG_VIEW_MENU_DECIMAL_COMMA = 43,
    LANG_VIEW_MENU_EXTENDED_INFO = 44,
    LANG_VIEW_MENU_EXTENDED_INFO_HINT = 45,
    LANG_VIEW_MENU_MEMORY_INFO = 46,
    LANG_VIEW_MENU_INFO = 47,
    LANG_VIEW_MENU_ABOUT = 48,
    LANG_VIEW_DATA_FILTER = 49
};

/* The desk programs' own texts (tavoshell, and plotix's DESK_PX_ ones), which no other table
 * holds: an entry's number is its place in the list, so new texts go at the end and the numbers
 * in language files stay valid. The first entry names the language for the toolkit's own
 * translations ("de"). */
// clang-format off
#define LANG_DESK_TEXTS(X)                                                                                        \
    /* the language's code for Qt's own translations and for dates ("de"); "en" loads none */                      \
    X(DESK_LOCALE, "en")                                                                                           \
    /* the logger's weekdays as the report shows them, Sunday first, separated by blanks */                        \
    X(DESK_WEEKDAYS, "SUN MON TUE WED THU FRI SAT")                                                                \
    /* main window */                                                                                              \
    X(DESK_COEFFICIENTS, "C&oefficients...")                                                                       \
    X(DESK_COEFFICIENTS_HINT, "Service only!")                                                                     \
    X(DESK_SEND_DIR_HINT, "Transfer Files to Internet-Server...")                                                  \
    X(DESK_OS_DIR_HINT, "Open Transfer Directory")                                                                 \
    X(DESK_LIVE_HINT, "Live data of the current logger")                                                           \
    X(DESK_SEND_DIR, "[%d] Files Ready for Internet Upload...")                                                    \
    X(DESK_H_WEB_FAILED, "-> Internet-Upload FAILED ('%s')")                                                       \
    X(DESK_H_WEB_OK, "-> Internet-Upload OK ('%s')")                                                               \
    X(DESK_SEND_FILE, "Send File '%s' to:\n\nWebhost: '%s' Script:'%s'")                                           \
    X(DESK_SERVER_TRANSFER, "Server Transfer")                                                                     \
    X(DESK_REMOTE_TITLE, "%s Remote")                                                                              \
    X(DESK_DONGLE_NO_SOFTWARE, "NONE OR DEFECT SOFTWARE!")                                                         \
    X(DESK_DONGLE_SOFTWARE, "Software V%d.%d.")                                                                    \
    X(DESK_DONGLE_OLD, "Found '%s #%X' with %s \nPlease update to latest Version (V%d.%02d, via Setup) for best "  \
                       "performance.")                                                                             \
    X(DESK_LINK_LOST_HINT, "The USB-Dongle is not connected: waiting for it to come back")                         \
    X(DESK_LINK_RECONNECTING, "Reconnecting...")                                                                   \
    X(DESK_LINK_LOST, "Dongle lost")                                                                               \
    X(DESK_H_LINK_BACK, "-> USB-Dongle back")                                                                      \
    X(DESK_H_LINK_LOST, "-> USB-Dongle lost")                                                                      \
    X(DESK_NOT_COMPATIBLE, "Logger not %s compatible (Code %d)")                                                   \
    X(DESK_R_FLASH_CORRUPT, "   *** ERROR: FLASH MEMORY CORRUPT ***")                                              \
    X(DESK_NOT_UPLOADED, "\n\n%u Bytes of data on the logger were not uploaded yet.")                              \
    X(DESK_UPLOAD_TOO_BIG, "The data to upload (%u Bytes) exceed what a raw file can hold (%d Bytes).")            \
    X(DESK_UPLOAD_KEPT, "The uploaded data are kept in '%s'.")                                                     \
    X(DESK_H_PARTIAL_KEPT, "-> %lld Bytes read before the upload stopped are kept in '%s'")                        \
    X(DESK_HF1_ONLY, "Command only possible for HF-Channel 1")                                                     \
    X(DESK_SNO_CHANGE_CAPTION, "Change Serial No.")                                                                \
    X(DESK_SNO_CHANGE, "OK to change Serial No. from #%06X to #%06X?")                                             \
    X(DESK_COEFF_WRITE_CAPTION, "Write Coefficients")                                                              \
    X(DESK_COEFF_WRITE, "OK to write the factory coefficients to Logger #%06X?")                                   \
    X(DESK_PAR_FILE_LIMITS, "The parameter file '%s' holds %d values outside their limits (a damaged file?).\n"    \
                            "Check them before the parameters are written to a logger:\n%s")                       \
    X(DESK_PAR_CONTROL_CHARS, "control characters")                                                                \
    X(DESK_PAR_MORE, "- ... (%d more)")                                                                            \
    /* what a code of the file and record readers means */                                                         \
    X(DESK_CODE_PAR_OPEN, "the file cannot be opened")                                                             \
    X(DESK_CODE_PAR_LONG, "the file is longer than a parameter file can be")                                       \
    X(DESK_CODE_PAR_LENGTH, "the file's length does not fit its channels")                                         \
    X(DESK_CODE_COOKIE, "the logger does not run with the stored parameter set yet")                               \
    X(DESK_CODE_PERIODE, "the logger does not run with the stored period yet")                                     \
    X(DESK_CODE_PARAMVERSION, "a parameter version this program does not know")                                    \
    X(DESK_CODE_MAGIC_A, "no logger's device header at the start")                                                 \
    X(DESK_CODE_FILEVERSION, "a file version this program does not know")                                          \
    X(DESK_CODE_DATENFORMAT, "an unknown data format")                                                             \
    X(DESK_CODE_LENGTH_ZERO, "the parameter area is empty")                                                        \
    X(DESK_CODE_MAGIC_B, "the second header is damaged")                                                           \
    X(DESK_CODE_SERIAL_B, "the two headers name different serial numbers")                                         \
    X(DESK_CODE_PARAMVERSION_B, "the second header names an unknown parameter version")                            \
    X(DESK_CODE_LENGTH_B, "the second header gives a wrong length")                                                \
    X(DESK_CODE_OFS, "the parameter area's table of contents is damaged")                                          \
    X(DESK_CODE_SERIAL_OS, "the factory data name another serial number")                                          \
    X(DESK_CODE_ANZ_LKAN, "the number of channels is not plausible")                                               \
    X(DESK_CODE_SIZE_LKAN, "the size of a channel record is not plausible")                                        \
    X(DESK_CODE_LENGTH_PARAM, "the parameter area's length does not fit its channels")                             \
    /* parameter window and channel page */                                                                        \
    X(DESK_POWER_UP_LABEL, "Power Up Wait  (msec):")                                                               \
    X(DESK_BUS_MAX_HINT, "Maximum Waiting Time for Sensor")                                                        \
    X(DESK_RECORD, "Record")                                                                                       \
    X(DESK_NAME_CUT, "The logger name was cut to %d characters: '%s'")                                             \
    X(DESK_CONTROL_CHARS, "Names and units take no control characters (tab, line break, ...):\n"                   \
                          "please type '%s' again.")                                                               \
    X(DESK_CALI2, "2 Points Cali...")                                                                              \
    /* GSM/GPRS window */                                                                                          \
    X(DESK_PORT_HINT, "TCP Port No (normal: 80 for HTTP)")                                                         \
    X(DESK_PORT_LABEL, "Port:")                                                                                    \
    X(DESK_VERBOSE_HINT, "If set, display more messages during transfer")                                          \
    X(DESK_VERBOSE, "Verbose")                                                                                     \
    X(DESK_GSM_STAY_SHORT, "GSM/GPRS Period < 1 min ('Stay Online' enabled)")                                      \
    X(DESK_GSM_STAY_LONG, "GSM/GPRS Period >= 1h ('Stay Online' enabled)")                                         \
    /* two-point calibration */                                                                                    \
    X(DESK_CALI2_TITLE, "Two Point Calibration #%d")                                                               \
    X(DESK_CALI2_X1, "X1 (actual):")                                                                               \
    X(DESK_CALI2_Y1, "Y1 (nominal):")                                                                              \
    X(DESK_CALI2_X2, "X2 (actual):")                                                                               \
    X(DESK_CALI2_Y2, "Y2 (nominal):")                                                                              \
    X(DESK_CALI2_OK, "Calculate and O&K")                                                                          \
    X(DESK_CALI2_RESET, "&Reset Koefficients")                                                                     \
    X(DESK_INVALID_VALUE, "Invalid Value '%s'")                                                                    \
    X(DESK_MULTI_TOO_SMALL, "Multi too small")                                                                     \
    X(DESK_DX_TOO_SMALL, "Difference X2-X1 too small")                                                             \
    X(DESK_DY_TOO_SMALL, "Difference Y2-Y1 very small")                                                            \
    /* factory coefficients */                                                                                     \
    X(DESK_COEFF_TITLE, "Factory Coefficients")                                                                    \
    X(DESK_COEFF_LOGGER, "Logger")                                                                                 \
    X(DESK_COEFF_SERIAL, "Serial No. #")                                                                           \
    X(DESK_COEFF_TYPE, "Type:")                                                                                    \
    X(DESK_COEFF_GSM, "GSM:")                                                                                      \
    X(DESK_COEFF_VISIBITS, "Visibits (Param.):")                                                                   \
    X(DESK_COEFF_HWPOS, "HwPos:")                                                                                  \
    X(DESK_COEFF_BOX, "Coefficients")                                                                              \
    X(DESK_COEFF_LABEL, "Coeff #%d:")                                                                              \
    X(DESK_COEFF_CALI_BOX, "Calibration")                                                                          \
    X(DESK_COEFF_TEMP_CALI, "Temp. Cali.")                                                                         \
    X(DESK_COEFF_AD_NULL, "<- AD-Null")                                                                            \
    X(DESK_COEFF_AD_FULL, "<- AD-Full")                                                                            \
    X(DESK_COEFF_STS_CALI, "STS Cali.")                                                                            \
    X(DESK_COEFF_FACTORY, "Factory")                                                                               \
    X(DESK_COEFF_SETPOINT, "(Setpoint)")                                                                           \
    X(DESK_COEFF_GIVEN, "(Given)")                                                                                 \
    X(DESK_COEFF_REF, "(Ref., V)")                                                                                 \
    X(DESK_COEFF_EXPORT, "Export...")                                                                              \
    X(DESK_COEFF_WRITE_BUTTON, "&Write")                                                                           \
    X(DESK_COEFF_FULL, "(Full, #%d)")                                                                              \
    X(DESK_COEFF_CELL_TYPE, "(Type %u)")                                                                           \
    X(DESK_COEFF_CELL_HINT, "Coefficient of type %u: kept by the logger as it is, not editable here")              \
    X(DESK_COEFF_NOT_REAL, "Coefficient #%d is of type %u, not a real number: the result cannot be stored.")       \
    X(DESK_COEFF_MULTI10, "Error: Factor Multi (#10) (almost) 0!\nMaybe Coefficients not set?")                    \
    X(DESK_COEFF_DELTA_SCALE, "Error/Warning: Delta Scale (#13-#11) very low 0!")                                  \
    X(DESK_COEFF_MEASURE_FULL, "Measure 'A/D-Full'...")                                                            \
    X(DESK_COEFF_MEASURE_NULL, "Measure 'A/D-Null'...")                                                            \
    X(DESK_COEFF_NOT_NEUTRAL, "Channel Multi / Offset for Channel #1/#2 not 1.0 / 0.0")                            \
    X(DESK_COEFF_REF_RANGE, "Reference must be >0.5 and <2.7 (V)")                                                 \
    X(DESK_COEFF_NULL_MISSING, "'AD-Null' missing")                                                                \
    X(DESK_COEFF_FULL_MISSING, "'AD-Full' missing")                                                                \
    X(DESK_COEFF_MULTI13, "Error: Factor(s) Multi (#1/#3) (almost) 0!\nMaybe Coefficients not set?")               \
    X(DESK_COEFF_STRANGE_AD, "Strange AD values.")                                                                 \
    X(DESK_CANT_ACCESS, "Can't access '%s'!")                                                                      \
    X(DESK_CANT_WRITE, "Can't write '%s'!")                                                                        \
    X(DESK_COEFF_SNO_RANGE, "Serial No. #%06X not allowed!\nAllowed: 000010..EFFFFF")                              \
    /* sensor scan */                                                                                              \
    X(DESK_DS_RESCAN, "&Rescan")                                                                                   \
    X(DESK_DS_EXPORT, "&Export...")                                                                                \
    X(DESK_DS_POS_NONE, "   Pos.:(nn)")                                                                            \
    X(DESK_DS_POS, "   Pos.:%-4d")                                                                                 \
    X(DESK_DS_TEMP, "  Temp.:%.02f oC   Digital ID:")                                                              \
    X(DESK_DS_NONE, "No Temperature Sensors found")                                                                \
    X(DESK_DS_BLOCK, "%d Digital Temperature Sensors requires a block\n of %d Channels set to correct type.")      \
    X(DESK_DS_CHANNELS, "For %d Digital Temperature Sensors Channels #%d-#%d\nmust be set to correct type.")       \
    /* setup, echo test, terminal, path selector, progress, viewer, about box */                                   \
    X(DESK_MINI_UPLOAD, "Optional Internet Upload")                                                                \
    X(DESK_MASTERMODE, "Mastermode")                                                                               \
    X(DESK_MASTERMODE_HINT, "Enable only for one PC within a network")                                             \
    X(DESK_RADIO_OFF, "All Radio OFF")                                                                             \
    X(DESK_RADIO_OFF_HINT, "Turn all Radios OFF (e.g. for Airplane Transport. GSM must be disabled separately)")   \
    X(DESK_RADIO_ON, "All Radio ON")                                                                               \
    X(DESK_RADIO_ON_HINT, "Turn all Radios ON (e.g. after Airplane Transport)")                                    \
    X(DESK_HF_CHANNEL, "HF-Channel")                                                                               \
    X(DESK_HF_CHANNEL_HINT, "Selects the HF channels (only for 2.4 GHz)")                                          \
    X(DESK_BEST_CHANNEL, "Best Channel")                                                                           \
    X(DESK_BEST_CHANNEL_HINT, "Try to find best HF-Channel for this location (lowest noise)")                      \
    X(DESK_NOT_SUPPORTED, "Function not supported by USB-Dongle")                                                  \
    X(DESK_RADIO_OFF_PROGRESS, "Trying to switch all radios OFF...")                                               \
    X(DESK_RADIO_ON_PROGRESS, "Trying to switch all radios ON...")                                                 \
    X(DESK_NOISE, "Noise:")                                                                                        \
    X(DESK_NOISE_BUSY, " (busy)")                                                                                  \
    X(DESK_SCANNING_HF, "Scanning HF-Channels 1..3...")                                                            \
    X(DESK_BEST_QUESTION, "HF-Channel %d is the quietest, but the %d logger(s) heard now are on HF-Channel %d "    \
                          "and will not be reachable on the new channel until they are set to it.\n\n"             \
                          "Change to HF-Channel %d?")                                                              \
    X(DESK_ECHO_TITLE, "Echotest")                                                                                 \
    X(DESK_CANT_OPEN_LOG, "Can't open Logfile '%s'!")                                                              \
    X(DESK_PATH_HINT, "Type or paste a folder; Enter shows it in the tree")                                        \
    X(DESK_FOLDER_NOT_FOUND, "Folder '%s' not found")                                                              \
    X(DESK_BYTES_OF, "%.1f of %.1f kB")                                                                            \
    X(DESK_BYTES_SPEED, ", %.1f kB/s, ")                                                                           \
    X(DESK_LEFT_MIN, "%lld min %02lld s left")                                                                     \
    X(DESK_LEFT_SEC, "%lld s left")                                                                                \
    X(DESK_VIEW_NONE, " File: <none>")                                                                             \
    X(DESK_HOMEPAGE_HINT, "Visit our Homepage")                                                                    \
    /* the channel types of the library's catalogue, by type number */                                             \
    X(DESK_TYPE_UNNAMED, "(Unnamed)")                                                                              \
    X(DESK_TYPE_1, "Standard Linear")                                                                              \
    X(DESK_TYPE_2, "Voltage (+2500mV)")                                                                            \
    X(DESK_TYPE_3, "Voltage (+/-40mV, ratiometric)")                                                               \
    X(DESK_TYPE_90, "Counter (internal, abs.)")                                                                    \
    X(DESK_TYPE_91, "Counter (internal, rel.)")                                                                    \
    X(DESK_TYPE_100, "Digital Temp. Sensor (DS)")                                                                  \
    X(DESK_TYPE_101, "Digital Temp. Sensor 2W (TN2)")                                                              \
    X(DESK_TYPE_130, "SDI-12")                                                                                     \
    X(DESK_TYPE_131, "ZQ-Bus")                                                                                     \
    X(DESK_TYPE_132, "Wireless Sensor")                                                                            \
    X(DESK_TYPE_142, "Level(comp.),Temp. (2W)")                                                                    \
    X(DESK_TYPE_143, "Baro_Press")                                                                                 \
    X(DESK_TYPE_144, "Baro_Temp")                                                                                  \
    X(DESK_TYPE_145, "Universal 2W (4 channels, slow)")                                                            \
    X(DESK_TYPE_146, "Universal 2W (4 channels, fast)")                                                            \
    X(DESK_TYPE_147, "Counter 2W (relative)")                                                                      \
    X(DESK_TYPE_148, "Counter 2W (absolute)")                                                                      \
    X(DESK_TYPE_149, "SDI-12 Pressure (STS)")                                                                      \
    X(DESK_TYPE_150, "Pressure (STS ATM)")                                                                         \
    X(DESK_TYPE_151, "Temperature (STS ATM)")                                                                      \
    X(DESK_TYPE_152, "Temperature")                                                                                \
    X(DESK_TYPE_153, "Humidity")                                                                                   \
    X(DESK_TYPE_154, "CO2")                                                                                        \
    X(DESK_TYPE_UNKNOWN, "(Unknown)")                                                                             \
    /* internet transfer */                                                                                       \
    X(DESK_BAD_PORT, "The port %d of the internet server is no TCP port.")                                        \
    X(DESK_BAD_PORT_IN, "The port %d of the internet server in '%s' is no TCP port.")                             \
    X(DESK_ADDED_IN_OK, "Added '%s' to '..\\in_ok\\'")                                                            \
    /* the viewer plotix beyond View: print page, statistics, autoprint, chart menu and table */                  \
    X(DESK_PX_AUTOPRINT_ASK, "Autoprint Graphics on Printer '%s'?")                                               \
    X(DESK_PX_AUTOPRINT_TITLE, "Autoprint")                                                                       \
    X(DESK_PX_NO_PRINTER, "Can't find default Printer:\n'%s'")                                                    \
    X(DESK_PX_PRINT_ASK, "%s\n(Printer: '%s')")                                                                   \
    X(DESK_PX_GENERATOR, "Generator: '%s'  -  Printer: '%s'  -  Date/Time: %s")                                   \
    X(DESK_PX_ORIGINAL, "Original Data: '%s'")                                                                    \
    X(DESK_PX_ALARM_HEAD, "*** ALARM (%d Channel%s) ***")                                                         \
    X(DESK_PX_ALARM, "Alarm")                                                                                     \
    X(DESK_PX_STAT_SHORT, "Channel %s:\n\nMinimum: %g %s\nMaximum: %g %s")                                        \
    X(DESK_PX_STAT_ALARM, "Channel %s: ***ALARM***\n\nMinimum: %g %s (Alarm Low: %g)\n"                           \
      "Maximum: %g %s (Alarm High: %g)")                                                                          \
    X(DESK_PX_STAT_LIMITS, "Channel %s:\n\nMinimum: %g %s (Alarm Low: %g)\nMaximum: %g %s (Alarm High: %g)")      \
    X(DESK_PX_SETUP_CAPTION, "Autoprint Setup")                                                                   \
    X(DESK_PX_SETUP_CHECK, "Automatic Print on Load")                                                             \
    X(DESK_PX_SETUP_PRINTER, "Selected Printer:")                                                                 \
    X(DESK_PX_SETUP_CHANGE, "Change Printer")                                                                     \
    X(DESK_PX_REPLACE_ASK, "'%s' exists already.\nReplace it?")                                                   \
    X(DESK_PX_NO_CSV_PROGRAM, "No program is associated with .csv files.\n"                                       \
      "Choose one in the desktop's default applications, or in a terminal with:\n"                                \
      "xdg-mime default PROGRAM.desktop text/csv")                                                                \
    X(DESK_PX_NO_OPENER, "The desktop's opener (xdg-open) is missing, so no program can be started for "          \
      ".csv files.\nInstall the package xdg-utils.")                                                              \
    X(DESK_PX_CLIPBOARD_COPIED, "Graphics copied to the Clipboard as SVG and PNG.")                               \
    X(DESK_PX_USAGE, "Usage: plotix [FILE]\n  FILE   the file to be viewed (.z2d, .csv or .txt)\n")               \
    X(DESK_PX_CHART_KEYS, "Zoom: drag with the left button, mouse wheel (Ctrl: both axes), + and - keys\n"        \
      "Pan: drag with the right button, arrow keys\nUndo zoom: Home")                                             \
    X(DESK_PX_UNDO_ZOOM_KEY, " (Home)")                                                                           \
    X(DESK_PX_AXIS_PER_UNIT, "One Value Axis per Unit")                                                           \
    X(DESK_PX_TIME_AXIS, "True Time Axis")                                                                        \
    X(DESK_PX_LEGEND, "Legend")                                                                                   \
    X(DESK_PX_ERRORS_AS_GAPS, "Errors as Gaps")                                                                   \
    X(DESK_PX_CHART_MENU, "&Chart")                                                                               \
    X(DESK_PX_ADD_FILE, "&Add File...")                                                                           \
    X(DESK_PX_RECENT, "&Recent Files")                                                                            \
    X(DESK_PX_RELOAD, "Re&load")                                                                                  \
    X(DESK_PX_FOLLOW, "&Follow File")                                                                             \
    X(DESK_PX_SAVE_CHART, "Save &Chart As...")                                                                    \
    X(DESK_PX_CHART_SIZE, "Chart Size")                                                                           \
    X(DESK_PX_CHART_WIDTH, "Width:")                                                                              \
    X(DESK_PX_CHART_HEIGHT, "Height:")                                                                            \
    X(DESK_PX_RANGE_TIP, "Minimum, maximum and mean of the values in view")                                       \
    X(DESK_PX_TABLE_HEAD_0, "Channel")                                                                            \
    X(DESK_PX_TABLE_HEAD_1, "Minimum")                                                                            \
    X(DESK_PX_TABLE_HEAD_2, "Maximum")                                                                            \
    X(DESK_PX_TABLE_HEAD_3, "Alarm Low")                                                                          \
    X(DESK_PX_TABLE_HEAD_4, "Alarm High")                                                                         \
    X(DESK_PX_TABLE_HEAD_5, "State")                                                                              \
    X(DESK_PX_RANGE_HEAD_0, "Channel")                                                                            \
    X(DESK_PX_RANGE_HEAD_1, "Minimum")                                                                            \
    X(DESK_PX_RANGE_HEAD_2, "Maximum")                                                                            \
    X(DESK_PX_RANGE_HEAD_3, "Mean")                                                                               \
    /* why an upload, an export or an internet transfer did not end well (the host layer's words, */              \
    /* which tavocli prints as they stand and the desk with a capital and a full stop) */                         \
    X(DESK_UPLOAD_HEADER_CORRUPT, "logger #%06X announces %u bytes to upload, more than a logger's memory holds "  \
      "(%u): its header is corrupt; nothing was transferred")                                                     \
    X(DESK_UPLOAD_NO_FOLDER, "the data folder '%s' cannot be created or written; check the data path in the "     \
      "setup (tavoshell.ini of the program folder)")                                                              \
    X(DESK_UPLOAD_NOTHING_STORED, "nothing was stored")                                                           \
    X(DESK_UPLOAD_PART_REMOVED, "; the part transferred was removed from '%s'")                                   \
    X(DESK_UPLOAD_DISK_FULL, "; the program folder '%s' is full: make room there and upload again")               \
    X(DESK_UPLOAD_NOT_STORED, "the upload's work file ('zq_workd.tmp' above) is '%s': could not %s; the "         \
      "uploaded data are kept in '%s': copy them into the data folder by hand, or make room and upload again")    \
    X(DESK_UPLOAD_COPY_FAILED, "the raw file '%s' is stored, but its internet copy could not be made (see above)") \
    X(DESK_EXPORT_RAW_NO_FILE, "'%s' is not a regular file (a folder, FIFO or device)")                           \
    X(DESK_EXPORT_REPLACES_RAW, "the CSV table would replace the raw file '%s'; name another OUT.csv")            \
    X(DESK_EXPORT_OUT_NO_FILE, "'%s' is not a regular file (a folder, FIFO or device); name a file for the "      \
      "table")                                                                                                    \
    X(DESK_EXPORT_NO_FOLDER, "the folder '%s' does not exist; create it first or name another OUT.csv")           \
    X(DESK_EXPORT_IMAGE, "The device image in the file cannot be decoded: it is damaged or of an unknown kind.")  \
    X(DESK_EXPORT_CUT, "'%s' is cut: it holds %d memory bytes, fewer than its header announces (%u for a full "   \
      "upload, %u for an incremental one); the table ends where the file ends")                                   \
    X(DESK_WEB_NO_RAW_FILE, "'%s' is no readable raw data file")                                                  \
    X(DESK_WEB_NO_SERVER, "the parameters in '%s' name no internet server and script (gsmdata.webhost, "          \
      "webscript)")                                                                                               \
    X(DESK_WEB_BAD_PORT, "the port %d of the internet server is no TCP port")                                     \
    X(DESK_WEB_BAD_FILE, "the file cannot be read for the transfer")                                              \
    X(DESK_WEB_BUSY, "the upload thread is busy")                                                                 \
    X(DESK_WEB_UNREACHABLE, "the server '%s' could not be reached or did not answer")                           \
    /* what is wrong with a raw file that cannot be read, or a table that cannot be written; */                  \
    /* %s is "" or ": " and the system's reason */                                                               \
    X(DESK_RAW_EMPTY, "The file holds no measurements (the logger's memory was empty).")                          \
    X(DESK_RAW_OPEN, "The file cannot be opened%s.")                                                              \
    X(DESK_RAW_SHORT, "The file is shorter than the 66 bytes of a raw file's headers: it is cut or no raw file.") \
    X(DESK_RAW_NO_PARAM, "Its header gives no parameter area a logger writes: it is no raw file.")                \
    X(DESK_RAW_PARAM_CUT, "The file ends inside its parameter area: it is cut.")                                  \
    X(DESK_RAW_MEMORY_BIG, "The file holds more memory bytes than a raw file may (2097152).")                     \
    X(DESK_RAW_READ, "Its memory bytes cannot be read%s.")                                                        \
    X(DESK_TABLE_WRITE, "The table cannot be written%s.")
// clang-format on
enum lang_desk {
// Keeps the name of each X(name, text) and drops the text, so the list becomes enumerators counted
// from 0: DESK_LOCALE is 0, DESK_WEEKDAYS 1, DESK_COEFFICIENTS 2. A macro that keeps the text
// instead yields the texts in the same order. Inside the list a comment has to be of the
// slash-star kind, because the backslashes join all its lines into one and a line comment would
// swallow everything after it. Commas within a quoted text do not split the argument, and
// neighbouring quoted pieces form one text.
#define LANG_DESK_NAME(name, text) name,
    // The last enumerator, LANG_DESK_SIZE, equals the number of texts without anyone counting
    // them. The preprocessor does not know it: #if would read it as 0, unlike LANG_VIEW_SIZE,
    // which is a macro. A number inside a name is not the entry's place: DESK_TYPE_90 directly
    // follows DESK_TYPE_3, so a channel type needs a mapping to its name, not an addition.
    // DESK_WEEKDAYS is a single entry with seven words separated by blanks; with Sunday as 0, day
    // 3 is the fourth word, "WED", so a translation has to supply all seven in order.
    LANG_DESK_TEXTS(LANG_DESK_NAME)
#undef LANG_DESK_NAME
        LANG_DESK_SIZE
};

// lang_table counts the tables in the order of these declarations, not of the enums above: SPool
// is 0, Bk_u 1, Tavo 2, and so on to View at 13 and Desk at 14. A loop over all tables starts at 0
// and ends at the first NULL, which comes at 15.
MERIX_API extern const char *SPool[LANG_SPOOL_SIZE];
// The constants for this table start with LANG_BKU_, while its size is spelled LANG_BK_U_SIZE. In
// the other numbered tables the size has the same prefix as the entries.
MERIX_API extern const char *Bk_u[LANG_BK_U_SIZE];
// The characters are const but the pointers are not, because set_lang has to replace them. Read
// the entry when the text is needed, as channel_word does: a pointer copied before set_lang ran,
// for example into a static variable, goes on showing the earlier text. Callers must not free an
// entry, since it may be a text of the library that was not allocated.
MERIX_API extern const char *Tavo[LANG_TAVO_SIZE];
MERIX_API extern const char *Web_[LANG_WEB_SIZE];
MERIX_API extern const char *Echo[LANG_ECHO_SIZE];
MERIX_API extern const char *Dssc[LANG_DSSC_SIZE];
MERIX_API extern const char *Mess[LANG_MESS_SIZE];
// The table is filled for the whole process, not per window, so two open windows share its
// entries. A caller that needs a changed form of a text, say with a number filled in, has to write
// it to a buffer of its own.
MERIX_API extern const char *Para[LANG_PARA_SIZE];
MERIX_API extern const char *Gsm_[LANG_GSM_SIZE];
MERIX_API extern const char *Setu[LANG_SETU_SIZE];
MERIX_API extern const char *Tara[LANG_TARA_SIZE];
MERIX_API extern const char *Term[LANG_TERM_SIZE];
// Stands near the end here, at place 12 for lang_table, although its enum is the second in this
// header. Take the place from this list when calling lang_table by number.
MERIX_API extern const char *Pro_[LANG_PRO_SIZE];
// The last of the fourteen numbered tables. The sizes are compiled into each program that uses the
// arrays, so after a table grows, a program built with the earlier header still has the smaller
// bound; rebuild the programs together with the library. The size that lang_table reports comes
// from the library itself.
MERIX_API extern const char *View[LANG_VIEW_SIZE];
// Many of these texts are printf formats, so a replacement has to keep the conversions in type,
// number and order: DESK_PX_STAT_ALARM takes a name and then value, unit and limit twice, seven
// arguments in all. A %s moved to the place of a %g would read the wrong argument. DESK_LEFT_MIN
// with 2 and 5 gives "2 min 05 s left". In button and menu texts the character after "&" is the
// keyboard shortcut in Qt, so "O&K" reacts to Alt+K; letters within one window should differ.
MERIX_API extern const char *Desk[LANG_DESK_SIZE];

/* Replaces table entries from gl_path + language + ".lng". "english" (any case) or a null
 * language reads nothing.
 * 0 = done (also when nothing was loaded); -1 = the file can't be opened or has an error, after
 * an error box naming the line. Entries replaced before an error keep their new texts. */
MERIX_API int set_lang(const char *language);

/* The i-th table set_lang reads (the fourteen in the order above from 0, then Desk): its name,
 * and through entries and size (either may be NULL) its texts; NULL when i is past the last. */
MERIX_API const char *lang_table(int i, const char ***entries, int *size);

// Closes the block opened by MERIX_BEGIN_DECLS. A new table or function belongs above this line,
// so that C and C++ callers, such as identify_report.hpp, refer to it by the same linkage as the
// rest.
MERIX_END_DECLS

#endif
