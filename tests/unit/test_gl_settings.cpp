/*
 * Checks how the settings file is read and written and which folders the program chooses, in a
 * fresh temporary folder per test. The functions under test report through global variables, so
 * SetUp puts these at known values first. A typical test writes tavoshell.ini byte for byte,
 * passes gl_readini the path of a program in the same folder and compares the globals; gl_writeini
 * then works from those globals and from the gl_path that gl_readini left. The last two tests use
 * no ini file: they build folder trees and ask gl_shared_path and gl_program_path for their
 * choice.
 */
#include "msg_recorder.h"

#include <merix/gl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Settings : public testing::Test {
protected:
    fs::path dir;
    std::string exe;

    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/tavo_gl_XXXXXX";
        dir = mkdtemp(tmpl);
        // No file is created under this name; the calls below work from the path alone.
        exe = (dir / "tavoshell").string();
        reset();
    }
    void TearDown() override { fs::remove_all(dir); }

    // Settings missing from a short ini file keep their old value, so the expected results depend
    // on these defaults. LineRules calls this before each case, or one case would show the values
    // of the one before.
    static void reset()
    {
        // -1 marks a number that was not read, which keeps it apart from the 0 that a line without
        // digits gives.
        global_comnr = global_comnr_init = -1;
        snprintf(global_datapath, GL_PATH_SIZE, "./DATA");
        snprintf(global_exportpath, GL_PATH_SIZE, "./EXPORT");
        global_germanfloat_flag = 0;
        global_extinfo_flag = 1;
        global_shellview_flag = 0;
        global_intview_flag = 0;
        global_plotix_flag = 1;
        global_miniupload_flag = 0;
        global_hf_kanal = 1;
        snprintf(gl_lang, GL_LANG_SIZE, "English");
    }
    void write_ini(const std::string &content)
    {
        // The unnamed stream is closed at the end of this statement, so the content is on file
        // before gl_readini opens it. An older file is cut to nothing first.
        std::ofstream(dir / "tavoshell.ini", std::ios::binary) << content;
    }
    std::string read_ini()
    {
        std::ifstream in(dir / "tavoshell.ini", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(Settings, FullFileIsReadAndWrittenBackTheSame)
{
    // One value per line, found by position: format 100, port, data path, export path, five flags,
    // a tenth line, language, upload flag, radio channel.
    const std::string ini = "100\n3\n/data/loggers\nOUT\n1\n0\n1\n1\n0\n77\nDeutsch\n1\n3\n";
    write_ini(ini);
    EXPECT_EQ(gl_readini(exe.c_str()), 0);
    EXPECT_EQ(std::string(gl_path), dir.string() + "/");
    EXPECT_EQ(fs::current_path(), dir);
    EXPECT_EQ(std::string(gl_workd), dir.string() + "/tavoworkd.tmp");
    EXPECT_EQ(std::string(gl_workx), dir.string() + "/tavoworkx.tmp");
    EXPECT_EQ(global_comnr, 3);
    EXPECT_EQ(global_comnr_init, 3);
    EXPECT_STREQ(global_datapath, "/data/loggers");
    EXPECT_EQ(std::string(global_exportpath), dir.string() + "/OUT");
    EXPECT_EQ(global_germanfloat_flag, 1);
    EXPECT_EQ(global_extinfo_flag, 0);
    EXPECT_EQ(global_plotix_flag, 0);
    EXPECT_STREQ(gl_lang, "Deutsch");
    EXPECT_EQ(global_miniupload_flag, 1);
    EXPECT_EQ(global_hf_kanal, 3);

    EXPECT_EQ(gl_writeini(), 0);
    // Two lines differ from the input: the relative OUT comes back as the full path it was turned
    // into, and the tenth line returns as 0, not 77.
    std::string expect = "100\n3\n/data/loggers\n" + dir.string() + "/OUT\n1\n0\n1\n1\n0\n0\nDeutsch\n1\n3\n";
    EXPECT_EQ(read_ini(), expect);
}

TEST_F(Settings, LineRules)
{
    struct Case {
        const char *name;
        std::string content;
        int result;
        int comnr;
        std::string datapath;  // relative to the program folder when not absolute
        int hf;
    };
    // 301 characters. A read takes 258 of them, the slash and 257 p, which leaves 43 for the next
    // line.
    std::string longpath = "/" + std::string(300, 'p');
    // A first line other than 100, or none at all, gives -3 and leaves the defaults. A file that
    // stops early is accepted. In "CR LF and junk" the path ends at the control character, so "yz"
    // is lost. The length 9 in "binary" keeps the zero byte inside and also takes the literal's
    // closing zero, which forms a third line and reads as an empty path.
    Case cases[] = {
        {"foreign format", "99\n5\n/x\n", -3, -1, "DATA", 1},
        {"three lines", "100\n5\n/x", 0, 5, "/x", 1},
        {"no final line feed", "100\n5\n/x\n/y\n0\n1\n0\n0\n1\n0\nEnglish\n0\n2", 0, 5, "/x", 2},
        {"CR LF and junk", "100\r\n7\r\n/x\x01yz\r\n", 0, 7, "/x", 1},
        {"no digits", "100\nabc\n", 0, 0, "DATA", 1},
        {"binary", std::string("100\n\xff\xfe\0\n", 9), 0, 0, "", 1},
        {"empty file", "", -3, -1, "DATA", 1},
        // The cut part of a long path is read as the next value (the export path).
        {"long data path", "100\n1\n" + longpath + "\n", 0, 1, longpath.substr(0, 258), 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        write_ini(c.content);
        EXPECT_EQ(gl_readini(exe.c_str()), c.result);
        EXPECT_EQ(global_comnr, c.comnr);
        // Mirrors the path rule: empty means the program folder without a slash at the end, an
        // absolute path stays, anything else is joined to the folder.
        std::string want = c.datapath.empty()     ? dir.string()
                           : c.datapath[0] == '/' ? c.datapath
                                                  : dir.string() + "/" + c.datapath;
        EXPECT_EQ(std::string(global_datapath), want);
        EXPECT_EQ(global_hf_kanal, c.hf);
    }
    // Looks at what the last case left, so the long path has to stay last in the table.
    EXPECT_EQ(std::string(global_exportpath), dir.string() + "/" + std::string(300 - 257, 'p'));
}

TEST_F(Settings, MissingFileAndPathWithoutFolder)
{
    // Even when the read fails, the default paths are made absolute.
    EXPECT_EQ(gl_readini(exe.c_str()), -3);
    EXPECT_EQ(std::string(global_datapath), dir.string() + "/DATA");
    EXPECT_EQ(std::string(global_exportpath), dir.string() + "/EXPORT");
    // Without a slash there is no folder to take; the call gives -1, yet gl_path already holds the
    // name.
    EXPECT_EQ(gl_readini("tavoshell"), -1);
    EXPECT_STREQ(gl_path, "tavoshell");
}

TEST_F(Settings, UnwritableFileIsAnError)
{
    MsgRecorder rec;
    // A folder that does not exist makes the write fail for root too, which a missing write
    // permission would not.
    snprintf(gl_path, GL_PATH_SIZE, "%s/missing/", dir.c_str());
    EXPECT_EQ(gl_writeini(), -2);
    ASSERT_EQ(rec.boxes().size(), 1u);
    EXPECT_EQ(rec.boxes()[0].level, MSG_ERROR);
    EXPECT_EQ(rec.boxes()[0].text, "Can't write '" + dir.string() + "/missing/tavoshell.ini'!");
}

// An installed program (PREFIX/bin beside PREFIX/share/tavoshell) finds its shipped files in the
// share folder and keeps the user's files in the user's folder, even where it could write into
// PREFIX/bin (root); a copy without the share folder keeps everything beside itself.
TEST_F(Settings, InstalledProgramUsesShareAndTheUsersFolder)
{
    fs::create_directories(dir / "usr" / "bin");
    const std::string installed = (dir / "usr" / "bin" / "tavocli").string();
    char out[GL_PATH_SIZE];
    ASSERT_EQ(gl_shared_path(installed.c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), (dir / "usr" / "bin").string() + "/");
    ASSERT_EQ(gl_program_path(installed.c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), installed);

    fs::create_directories(dir / "usr" / "share" / "tavoshell");
    // The share folder now exists and switches the result. The detour through ".." must not show
    // up in the answer.
    ASSERT_EQ(gl_shared_path((dir / "usr" / "bin" / ".." / "bin" / "tavocli").c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), (dir / "usr" / "share" / "tavoshell").string() + "/");
    setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    // The result is kept and checked later, because a failing ASSERT_EQ leaves the function and
    // would leave XDG_DATA_HOME set for later tests.
    int rc = gl_program_path(installed.c_str(), out, sizeof out);
    unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(std::string(out), (dir / "xdg" / "tavoshell" / "tavocli").string());

    EXPECT_EQ(gl_shared_path(installed.c_str(), out, 4), -1);
    EXPECT_EQ(gl_shared_path(nullptr, out, sizeof out), -1);
}

TEST_F(Settings, ProgramPathFallsBackToTheUsersDataFolder)
{
    char out[GL_PATH_SIZE];
    ASSERT_EQ(gl_program_path(exe.c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), exe);

    fs::path ro = dir / "ro";
    fs::create_directory(ro);
    // Read and execute without write: the folder can be entered, but an ordinary user can create
    // nothing in it.
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    std::string ro_exe = (ro / "plotix").string();
    int rc = gl_program_path(ro_exe.c_str(), out, sizeof out);
    unsetenv("XDG_DATA_HOME");
    fs::permissions(ro, fs::perms::owner_all);
    // The permissions have been put back by now, so it is the user id that tells root apart here.
    if (access(ro.c_str(), W_OK) == 0 && geteuid() == 0) {
        // root writes everywhere: the executable's folder stays the program folder
        EXPECT_EQ(std::string(out), ro_exe);
        return;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(std::string(out), (dir / "xdg" / "tavoshell" / "plotix").string());
    // Nothing in the test creates this folder, so gl_program_path must have made it, parents
    // included.
    EXPECT_TRUE(fs::is_directory(dir / "xdg" / "tavoshell"));
}

}  // namespace
