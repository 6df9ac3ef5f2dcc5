// The host layer's pure rules as tables: the terminal escape of outside text, the list markers,
// the report's thresholds and the export file names.
#include <host/data_folder.h>
#include <host/identify_report.h>
#include <host/list_markers.h>
#include <host/terminal_text.h>

#include <merix/lang.h>
#include <merix/pro.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks small host functions that turn bytes, flags and numbers into text or a yes or no. Most
// tests walk a table of inputs and expected outputs and name the failing row. Only the test of
// take_marker changes shared state: it borrows an entry of the library's global list and puts it
// back, so the tests can run in any order.
TEST(TerminalText, ControlCharactersBecomeVisible)
{
    struct Case {
        const char *name;
        std::string in;
        host::LineBreaks breaks;
        std::string out;
    };
    // A hex escape takes in every hex digit that follows, so literals are split before text such
    // as C or 31m. The NUL row needs the length 3, or the string would end after the a. C2 9B is
    // the UTF-8 form of the control character U+009B and is escaped as two bytes, while a lone B0
    // stays.
    const Case cases[] = {
        {"plain", "Keller 3", host::LineBreaks::Escape, "Keller 3"},
        {"title and colour", "\x1b]0;PWN\x07\x1b[31m", host::LineBreaks::Escape, "\\x1B]0;PWN\\x07\\x1B[31m"},
        {"tab is a blank", "a\tb", host::LineBreaks::Escape, "a b"},
        {"line feed escaped", "a\nb", host::LineBreaks::Escape, "a\\x0Ab"},
        {"line feed kept", "a\nb\rc", host::LineBreaks::Keep, "a\nb\\x0Dc"},
        {"delete", "x\x7fy", host::LineBreaks::Escape, "x\\x7Fy"},
        {"utf-8 letters stay",
         "K\xc3\xbchlraum \xc2\xb0"
         "C",
         host::LineBreaks::Escape,
         "K\xc3\xbchlraum \xc2\xb0"
         "C"},
        {"utf-8 C1 CSI",
         "a\xc2\x9b"
         "31m",
         host::LineBreaks::Escape, "a\\xC2\\x9B31m"},
        {"code page byte stays",
         "23\xb0"
         "C",
         host::LineBreaks::Escape,
         "23\xb0"
         "C"},
        {"NUL", std::string("a\0b", 3), host::LineBreaks::Escape, "a\\x00b"},
        {"empty", "", host::LineBreaks::Keep, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(host::visible(c.in, c.breaks), c.out) << c.name;
}

TEST(ListMarkers, FirstMatchingFlagWins)
{
    struct Case {
        uint32_t flags;
        const char *padded, *compact, *alarm;
    };
    // Message beats ours, ours beats other, other beats connected. The alarm text is chosen apart
    // from the marker, and there HELLO_ALARM beats HELLO_ALARM_DATA.
    const Case cases[] = {
        {0, "  ", " ", ""},
        {HELLO_MSG | HELLO_OURS | HELLO_ALARM, "MSG", "MSG", "<ALARM>"},
        {HELLO_OURS | HELLO_OTHER, "* ", "*", ""},
        {HELLO_OTHER | HELLO_CONNECTED | HELLO_ALARM_DATA, "(*) ", "(*)", "(Alarm)"},
        {HELLO_CONNECTED | HELLO_ALARM | HELLO_ALARM_DATA, "^ ", "^", "<ALARM>"},
    };
    for (const Case &c : cases) {
        const host::Marker m = host::marker_of(c.flags);
        EXPECT_STREQ(host::marker_text(m, host::MarkerStyle::Padded), c.padded) << c.flags;
        EXPECT_STREQ(host::marker_text(m, host::MarkerStyle::Compact), c.compact) << c.flags;
        EXPECT_STREQ(host::alarm_text(host::alarm_of(c.flags)), c.alarm) << c.flags;
    }
}

TEST(ListMarkers, AMessageMarkerShowsOnce)
{
    hello_entry &e = hello_list[0];  // the library clears bits of its own entries only
    const hello_entry kept = e;
    e.flags = HELLO_MSG | HELLO_OURS;
    // Taking the marker clears the message flag, so the second call falls through to the next flag
    // that matches.
    EXPECT_EQ(host::take_marker(&e), host::Marker::Message);
    EXPECT_EQ(host::take_marker(&e), host::Marker::Ours);
    e = kept;
}

TEST(IdentifyReport, Thresholds)
{
    struct Words {
        int channels;
        const char *word;
    };
    for (const Words &w : {Words{0, Tavo[60]}, Words{1, Tavo[60]}, Words{2, Tavo[59]}, Words{48, Tavo[59]}})
        EXPECT_STREQ(host::channel_word(w.channels), w.word) << w.channels;
    struct Flash {
        uint32_t size;
        bool corrupt;
    };
    // The limits from both sides: 255 is corrupt and 256 is not; 16777214 is not and 16777215, 24
    // one bits, is.
    for (const Flash &f :
         {Flash{0, true}, Flash{255, true}, Flash{256, false}, Flash{16777214, false}, Flash{16777215, true}})
        EXPECT_EQ(host::flash_corrupt(f.size), f.corrupt) << f.size;
    EXPECT_TRUE(host::clock_was_reset(host::kClockResetLimit - 1));
    EXPECT_FALSE(host::clock_was_reset(host::kClockResetLimit));
    EXPECT_DOUBLE_EQ(host::percent_of(5, 0), 0.0);
    EXPECT_DOUBLE_EQ(host::percent_of(256, 1024), 25.0);
}

TEST(DataFolder, ExportNames)
{
    struct Case {
        const char *raw, *csv;
    };
    // Folders are cut off at either kind of slash, and a dot in a folder name is no extension.
    // Only the last [ and the last ] become _, so a[b[c]d] turns into a[b_c]d_.
    const Case cases[] = {
        {"/d/1A2B/raw/1A2B_20240101120000.z2d", "1A2B_20240101120000.csv"},
        {"C:\\data\\x[1].z2d", "x_1_.csv"},
        {"a[b[c]d].z2d", "a[b_c]d_.csv"},
        {"noext", "noext.csv"},
        {"dir.v2/file", "file.csv"},
    };
    for (const Case &c : cases) EXPECT_EQ(host::export_name(c.raw), c.csv) << c.raw;
    EXPECT_EQ(host::serial_text(0x0A1B2C), "A1B2C");
}

}  // namespace
