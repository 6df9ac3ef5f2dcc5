/*
 * Checks the loading of translations, where set_lang reads a .lng file from the folder in gl_path
 * and replaces entries of global text tables. Each test writes small files into a temporary
 * folder, calls set_lang, and looks at the tables and at the message boxes that MsgRecorder
 * caught. The tables are shared by the whole process, so the fixture saves and restores those that
 * most tests change.
 */
#include "msg_recorder.h"

#include <merix/gl.h>
#include <merix/lang.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Covers all of Echo but just the first entry of View. A test that changes another table has to
// put the entry back itself, as those for Tavo and Desk do.
class LanguageFile : public testing::Test {
protected:
    fs::path dir;
    // The pointers are saved, not the texts: loading a translation makes an entry point elsewhere
    // and leaves the built-in text as it was.
    const char *saved_echo[LANG_ECHO_SIZE];
    const char *saved_view0;

    void SetUp() override
    {
        char tmpl[] = "/tmp/tavo_lang_XXXXXX";
        dir = mkdtemp(tmpl);
        // The slash at the end belongs to gl_path, since the file name is put directly behind it.
        snprintf(gl_path, GL_PATH_SIZE, "%s/", dir.c_str());
        std::copy(Echo, Echo + LANG_ECHO_SIZE, saved_echo);
        saved_view0 = View[0];
    }
    void TearDown() override
    {
        std::copy(saved_echo, saved_echo + LANG_ECHO_SIZE, Echo);
        View[0] = saved_view0;
        fs::remove_all(dir);
    }
    void write(const std::string &name, const std::string &content)
    {
        std::ofstream(dir / (name + ".lng"), std::ios::binary) << content;
    }
};

TEST_F(LanguageFile, TablesHaveTheirSizesAndTexts)
{
    EXPECT_STREQ(Mess[0], " - Warning: ");
    EXPECT_STREQ(Tavo[0], "%s %d%%...");
    EXPECT_STREQ(Bk_u[27], "Dongle Download error! (%d:%04X)");
    EXPECT_STREQ(Tavo[40], "") << "entries not used are empty";
    EXPECT_EQ(sizeof(Tavo) / sizeof(Tavo[0]), 138u);
    EXPECT_EQ(sizeof(View) / sizeof(View[0]), 50u);
}

TEST_F(LanguageFile, EnglishReadsNothing)
{
    MsgRecorder rec;
    // The folder holds no English.lng, so an attempt to open one would show up as a recorded box.
    EXPECT_EQ(set_lang("English"), 0);
    EXPECT_EQ(set_lang("ENGLISH"), 0);
    EXPECT_TRUE(rec.boxes().empty());
}

TEST_F(LanguageFile, EntriesAreReplaced)
{
    MsgRecorder rec;
    // Shows what the reader tolerates: comments and blank lines before a table, entries in any
    // order, no space after the index, text behind the closing quote, both kinds of line end,
    // several tables in one file.
    write("Deutsch",
          "// comment\n\nchar *Echo[]={\n/* 5 */ \"Signal:\"\n/*4*/\"Zeile\\n\\\"zwei\\\" \\\\\" rest\n};\r\n"
          "char *View[]={\r\n/* 0 */ \"Ansicht\"\r\n};");
    EXPECT_EQ(set_lang("Deutsch"), 0);
    EXPECT_TRUE(rec.boxes().empty()) << rec.last_text();
    EXPECT_STREQ(Echo[5], "Signal:");
    EXPECT_STREQ(Echo[4], "Zeile\n\"zwei\" \\");
    EXPECT_STREQ(View[0], "Ansicht");
}

TEST_F(LanguageFile, ErrorsNameTheLine)
{
    // The unknown escape comes after 300 filler characters. The message quotes the first 256
    // characters of the line, 9 of prefix and 247 x, then three dots, so the offending spot itself
    // is not shown.
    std::string longline = "/* 1 */ \"" + std::string(300, 'x') + "\\t\"";
    struct Case {
        const char *content;
        std::string message;
    } cases[] = {
        {"char *Echo[] = {\n", "L.lng, 1: 'char *Echo[] = {' <-Syntax 1"},
        {"char *Nope[]={\n", "L.lng, 1: 'char *Nope[]={' <-ID?"},
        {"\nhello\n", "L.lng, 2: 'hello' <-Not expected"},
        {"char *Echo[]={\n/* 1 */ \"a\"\n};\n/* 2 */ \"b\"\n", "L.lng, 4: '/* 2 */ \"b\"' <-Not expected"},
        {"char *Echo[]={\nxx\n", "L.lng, 2: 'xx' <-Syntax 2"},
        {"char *Echo[]={\n/* 6 */ \"x\"\n", "L.lng, 2: '/* 6 */ \"x\"' <-Index (6 6)"},
        {"char *Echo[]={\n/* 1 x\n", "L.lng, 2: '/* 1 x' <-Syntax 3"},
        {"char *Echo[]={\n/* 1 */ x\n", "L.lng, 2: '/* 1 */ x' <-Syntax 4"},
        {"char *Echo[]={\n/* 1 */ \"a\\tb\"\n", "L.lng, 2: '/* 1 */ \"a\\tb\"' <-Syntax 5"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.content);
        // A new recorder for each case, so that exactly one box can be expected.
        MsgRecorder rec;
        write("L", c.content);
        EXPECT_EQ(set_lang("L"), -1);
        ASSERT_EQ(rec.boxes().size(), 1u);
        EXPECT_EQ(rec.boxes()[0].level, MSG_ERROR);
        EXPECT_EQ(rec.boxes()[0].text, c.message);
    }

    MsgRecorder rec;
    write("L", "char *Echo[]={\n" + longline + "\n");
    EXPECT_EQ(set_lang("L"), -1);
    EXPECT_EQ(rec.last_text(), "L.lng, 2: '" + longline.substr(0, 256) + "...' <-Syntax 5");

    rec.clear();
    EXPECT_EQ(set_lang("Missing"), -1);
    EXPECT_EQ(rec.last_text(), "Can't open language file '" + dir.string() + "/Missing.lng'");
}

TEST_F(LanguageFile, TranslationWithOtherPlaceholdersKeepsTheBuiltInText)
{
    MsgRecorder rec;
    const char *view0 = View[0];
    // Entries are used as printf formats, and a placeholder without a matching argument would read
    // or, with %n, write through garbage. Such an entry is skipped without a message and the load
    // still succeeds.
    write("L", "char *Echo[]={\n/* 2 */ \"kept %s\"\n};\nchar *View[]={\n/* 0 */ \"%s%n\"\n};\n");
    EXPECT_EQ(set_lang("L"), 0);
    EXPECT_STREQ(Echo[2], saved_echo[2]) << "Echo[2] has no placeholder";
    // Compares addresses: the entry must still be the built-in pointer, not a copy with equal
    // text.
    EXPECT_EQ(View[0], view0);
    EXPECT_TRUE(rec.boxes().empty());
    write("L", "char *Tavo[]={\n/* 0 */ \"%s: %d%% ...\"\n};\n");
    const char *tavo0 = Tavo[0];
    EXPECT_EQ(set_lang("L"), 0);
    EXPECT_STREQ(Tavo[0], "%s: %d%% ...") << "same placeholders: taken";
    Tavo[0] = tavo0;
}

TEST_F(LanguageFile, EntriesBeforeAnErrorStay)
{
    MsgRecorder rec;
    // Loading stops at index 9 and undoes nothing, so entry 4 keeps its new text although the call
    // reports failure.
    write("L", "char *Echo[]={\n/* 4 */ \"kept\"\n/* 9 */ \"bad\"\n");
    EXPECT_EQ(set_lang("L"), -1);
    EXPECT_STREQ(Echo[4], "kept");
}

// The desk's own table reads like the fourteen, and a file written before it existed still loads;
// lang_table lists every table set_lang knows, so no test keeps a copy of that list.
TEST_F(LanguageFile, TheDesksTableReadsLikeTheOthersAndAllAreListed)
{
    const char *saved = Desk[DESK_COEFFICIENTS];
    MsgRecorder rec;
    // The 2 in the file must match DESK_COEFFICIENTS, since a language file knows entries by
    // number alone.
    write("L", "char *Desk[]={\n/* 2 */ \"&Koeffizienten...\"\n};\n");
    EXPECT_EQ(set_lang("L"), 0);
    EXPECT_STREQ(Desk[DESK_COEFFICIENTS], "&Koeffizienten...");
    Desk[DESK_COEFFICIENTS] = saved;
    write("L", "char *Echo[]={\n/* 5 */ \"Signal:\"\n};\n");
    EXPECT_EQ(set_lang("L"), 0);
    EXPECT_TRUE(rec.boxes().empty()) << rec.last_text();

    const char *names[] = {"SPool", "Bk_u", "Tavo", "Web_", "Echo", "Dssc", "Mess", "Para",
                           "Gsm_",  "Setu", "Tara", "Term", "Pro_", "View", "Desk"};
    const char **entries = nullptr;
    int size = 0, count = 0;
    // lang_table returns null behind the last table, which ends the loop. The assertion inside
    // stops a longer list from reading past names.
    for (const char *name; (name = lang_table(count, &entries, &size)); ++count) {
        ASSERT_LT(count, 15);
        EXPECT_STREQ(name, names[count]);
        EXPECT_GT(size, 0);
    }
    EXPECT_EQ(count, 15);
    EXPECT_STREQ(lang_table(14, &entries, &size), "Desk");
    EXPECT_EQ(entries, Desk);
    EXPECT_EQ(size, LANG_DESK_SIZE);
    // A negative index is refused too, and the output pointers may then be null.
    EXPECT_EQ(lang_table(-1, nullptr, nullptr), nullptr);
}

}  // namespace
