// Texts of the viewer that the language tables do not hold (the program's name and version,
// the print page, the statistics and the autoprint dialog). Every other text comes from View.
#pragma once

#include "qt_text.h"

#include <QString>

#include <cstdarg>
#include <cstring>

namespace px::text {

inline constexpr char kProgram[] = "Plotix V2.03";
inline constexpr char kChartTitle[] = "Plotix";
inline constexpr char kAutoprintAsk[] = "Autoprint Graphics on Printer '%s'?";
inline constexpr char kAutoprintTitle[] = "Autoprint";
inline constexpr char kNoPrinter[] = "Can't find default Printer:\n'%s'";
inline constexpr char kPrintAsk[] = "%s\n(Printer: '%s')";
inline constexpr char kGenerator[] = "Generator: '%s'  -  Printer: '%s'  -  Date/Time: %s";
inline constexpr char kOriginal[] = "Original Data: '%s'";
inline constexpr char kNoName[] = "(noname)";
inline constexpr char kAlarmHead[] = "*** ALARM (%d Channel%s) ***";
inline constexpr const char *kTableHead[6] = {"Channel", "Minimum", "Maximum", "Alarm Low", "Alarm High", "State"};
inline constexpr char kAlarm[] = "Alarm";
inline constexpr char kLovesong[] = "This is not a Lovesong!";
inline constexpr char kStatShort[] = "Channel %s:\n\nMinimum: %g %s\nMaximum: %g %s";
inline constexpr char kStatAlarm[] =
    "Channel %s: ***ALARM***\n\nMinimum: %g %s (Alarm Low: %g)\nMaximum: %g %s (Alarm High: %g)";
inline constexpr char kStatLimits[] =
    "Channel %s:\n\nMinimum: %g %s (Alarm Low: %g)\nMaximum: %g %s (Alarm High: %g)";
inline constexpr char kSetupCaption[] = "Autoprint Setup";
inline constexpr char kSetupCheck[] = "Automatic Print on Load";
inline constexpr char kSetupPrinter[] = "Selected Printer:";
inline constexpr char kSetupChange[] = "Change Printer";
inline constexpr char kReplaceAsk[] = "'%s' exists already.\nReplace it?";
inline constexpr char kNoCsvProgram[] =
    "No program is associated with .csv files.\n"
    "Choose one in the desktop's default applications, or in a terminal with:\n"
    "xdg-mime default PROGRAM.desktop text/csv";
inline constexpr char kNoOpener[] =
    "The desktop's opener (xdg-open) is missing, so no program can be started for .csv files.\n"
    "Install the package xdg-utils.";
// Instead of the language table's "Graphics copied to Windows Clipboard in Metafile format.":
// the clipboard here holds the vector picture as SVG and a PNG beside it.
inline constexpr char kClipboardCopied[] = "Graphics copied to the Clipboard as SVG and PNG.";
inline constexpr char kUsage[] = "Usage: plotix [FILE]\n  FILE   the file to be viewed (.z2d, .csv or .txt)\n";
inline constexpr char kChartKeys[] =
    "Zoom: drag with the left button, mouse wheel (Ctrl: both axes), + and - keys\n"
    "Pan: drag with the right button, arrow keys\n"
    "Undo zoom: Home";
inline constexpr char kUndoZoomKey[] = " (Home)";
inline constexpr char kAxisPerUnit[] = "One Value Axis per Unit";
inline constexpr char kTimeAxis[] = "True Time Axis";
inline constexpr char kLegend[] = "Legend";
inline constexpr char kErrorsAsGaps[] = "Errors as Gaps";
inline constexpr char kChartMenu[] = "&Chart";
inline constexpr char kAddFile[] = "&Add File...";
inline constexpr char kRecent[] = "&Recent Files";
inline constexpr char kReload[] = "Re&load";
inline constexpr char kFollow[] = "&Follow File";
inline constexpr char kSaveChart[] = "Save &Chart As...";
inline constexpr char kChartSize[] = "Chart Size";
inline constexpr char kChartWidth[] = "Width:";
inline constexpr char kChartHeight[] = "Height:";
inline constexpr const char *kRangeHead[4] = {"Channel", "Minimum", "Maximum", "Mean"};
inline constexpr char kRangeTip[] = "Minimum, maximum and mean of the values in view";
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
