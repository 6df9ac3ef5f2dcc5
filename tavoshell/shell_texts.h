// The desk's own texts: those its windows show beyond the library's fourteen tables. They form
// the table "Desk", which language files translate in a section of that name ("char *Desk[]={")
// like the fourteen; a file without the section keeps these English texts.
//
// An entry's number is its place in the list: new texts go at the end, so that the numbers in
// the language files stay valid.
#ifndef TAVOSHELL_SHELL_TEXTS_H
#define TAVOSHELL_SHELL_TEXTS_H

#include <QString>
#include <QStyledItemDelegate>

class QFileSystemModel;
class QTreeView;

// clang-format off
#define SHELL_DESK_TEXTS(X)                                                                                        \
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
    X(DESK_TYPE_UNKNOWN, "(Unknown)")
// clang-format on

enum DeskText {
#define SHELL_DESK_NAME(name, text) name,
    SHELL_DESK_TEXTS(SHELL_DESK_NAME)
#undef SHELL_DESK_NAME
        DESK_SIZE
};

// The table set_lang reads under the name "Desk"; it is known to the library before main runs.
extern const char *Desk[DESK_SIZE];

namespace shell {

// An entry of the desk's table, as the windows show it.
QString desk(DeskText entry);

// Loads Qt's own translation of the language the desk's table names (DESK_LOCALE), for Qt's
// standard buttons, dialogs and headers, and makes it the locale of dates and numbers shown; and
// from then on gives the labels and buttons of every window that shows keys of their own
// (assign_mnemonics). Call after set_lang, with the QApplication made; a later call replaces the
// translation.
void install_language_support();

// Gives the buttons and the labels with a buddy of window keys (Alt+letter) that no other control
// of the window has: a key a text already marks stays unless an earlier control has it, the
// others take the first free letter that begins a word, else any free letter of their text.
// Visible push buttons choose first, then labels, then check and radio boxes; a control whose
// letters are all taken gets none rather than one it would share. Texts are the language's, so
// the keys are found when a window shows.
void assign_mnemonics(QWidget *window);

// The date column of a file view in the language's own format: the model writes the desktop
// locale's dates, which need not be the language the user chose.
class DateDelegate : public QStyledItemDelegate {
public:
    DateDelegate(QFileSystemModel *model, QObject *parent) : QStyledItemDelegate(parent), model_(model) {}
    // The text shown for index: its file's date in the default locale's short format.
    QString text(const QModelIndex &index) const;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    QFileSystemModel *model_;
};
void localize_dates(QTreeView *view, QFileSystemModel *model, int column);

// The name of a channel type of the library's catalogue in the user's language.
QString channel_type_name(int type, int src_index);

// A time text of the library with its English weekday "(MON)" in the language's words.
QString local_weekday(const QString &time_text);

}  // namespace shell

#endif
