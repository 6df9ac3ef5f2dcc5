// Texts of the viewer beyond the table View: the program's name, file and setting names, and, as
// entries of the desk programs' table Desk (the print page, the statistics, the autoprint dialog,
// the chart menu), the texts that language files translate.
#pragma once

#include "qt_text.h"

#include <QString>

#include <merix/lang.h>

#include <cstdarg>
#include <cstring>
#include <span>

namespace px::text {

inline constexpr char kProgram[] = "Plotix V2.03";
inline constexpr char kChartTitle[] = "Plotix";
inline const char *const &kAutoprintAsk = Desk[DESK_PX_AUTOPRINT_ASK];
inline const char *const &kAutoprintTitle = Desk[DESK_PX_AUTOPRINT_TITLE];
inline const char *const &kNoPrinter = Desk[DESK_PX_NO_PRINTER];
inline const char *const &kPrintAsk = Desk[DESK_PX_PRINT_ASK];
inline const char *const &kGenerator = Desk[DESK_PX_GENERATOR];
inline const char *const &kOriginal = Desk[DESK_PX_ORIGINAL];
inline constexpr char kNoName[] = "(noname)";
inline const char *const &kAlarmHead = Desk[DESK_PX_ALARM_HEAD];
inline const std::span<const char *const> kTableHead{&Desk[DESK_PX_TABLE_HEAD_0], 6};
inline const char *const &kAlarm = Desk[DESK_PX_ALARM];
inline constexpr char kLovesong[] = "This is not a Lovesong!";
inline const char *const &kStatShort = Desk[DESK_PX_STAT_SHORT];
inline const char *const &kStatAlarm = Desk[DESK_PX_STAT_ALARM];
inline const char *const &kStatLimits = Desk[DESK_PX_STAT_LIMITS];
inline const char *const &kSetupCaption = Desk[DESK_PX_SETUP_CAPTION];
inline const char *const &kSetupCheck = Desk[DESK_PX_SETUP_CHECK];
inline const char *const &kSetupPrinter = Desk[DESK_PX_SETUP_PRINTER];
inline const char *const &kSetupChange = Desk[DESK_PX_SETUP_CHANGE];
inline const char *const &kReplaceAsk = Desk[DESK_PX_REPLACE_ASK];
inline const char *const &kNoCsvProgram = Desk[DESK_PX_NO_CSV_PROGRAM];
inline const char *const &kNoOpener = Desk[DESK_PX_NO_OPENER];
// Instead of the language table's "Graphics copied to Windows Clipboard in Metafile format.":
// the clipboard here holds the vector picture as SVG and a PNG beside it.
inline const char *const &kClipboardCopied = Desk[DESK_PX_CLIPBOARD_COPIED];
inline const char *const &kUsage = Desk[DESK_PX_USAGE];
inline const char *const &kChartKeys = Desk[DESK_PX_CHART_KEYS];
inline const char *const &kUndoZoomKey = Desk[DESK_PX_UNDO_ZOOM_KEY];
inline const char *const &kAxisPerUnit = Desk[DESK_PX_AXIS_PER_UNIT];
inline const char *const &kTimeAxis = Desk[DESK_PX_TIME_AXIS];
inline const char *const &kLegend = Desk[DESK_PX_LEGEND];
inline const char *const &kErrorsAsGaps = Desk[DESK_PX_ERRORS_AS_GAPS];
inline const char *const &kChartMenu = Desk[DESK_PX_CHART_MENU];
inline const char *const &kAddFile = Desk[DESK_PX_ADD_FILE];
inline const char *const &kRecent = Desk[DESK_PX_RECENT];
inline const char *const &kReload = Desk[DESK_PX_RELOAD];
inline const char *const &kFollow = Desk[DESK_PX_FOLLOW];
inline const char *const &kSaveChart = Desk[DESK_PX_SAVE_CHART];
inline const char *const &kChartSize = Desk[DESK_PX_CHART_SIZE];
inline const char *const &kChartWidth = Desk[DESK_PX_CHART_WIDTH];
inline const char *const &kChartHeight = Desk[DESK_PX_CHART_HEIGHT];
inline const std::span<const char *const> kRangeHead{&Desk[DESK_PX_RANGE_HEAD_0], 4};
inline const char *const &kRangeTip = Desk[DESK_PX_RANGE_TIP];
inline constexpr char kNoValue[] = "-";
// The viewer's own settings (Plotix.ini keeps the described format): "key=value" lines.
inline constexpr char kViewIni[] = "Plotix_view.ini";
inline constexpr char kAxisPerUnitKey[] = "axis_per_unit";
inline constexpr char kTimeAxisKey[] = "time_axis";
inline constexpr char kLegendKey[] = "legend";
inline constexpr char kGeometryKey[] = "geometry";
inline constexpr char kErrorsAsGapsKey[] = "errors_as_gaps";

// Bytes of a file or a logger, and the tables' formats filled with them, read as the desk
// program reads them.
using qtbridge::decode;

// The unit of a column: its name after the first ':', the whole name without one.
inline QString unit_of(const char *name)
{
    const char *colon = std::strchr(name, ':');
    return decode(colon ? colon + 1 : name);
}

inline QString fmt(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    QString s = qtbridge::vformat(format, ap);
    va_end(ap);
    return s;
}

}  // namespace px::text
