// Why an upload, a raw file, an export or an internet transfer did not end well, in the language
// the program folder's language file gives: under each shipped language no reason is left in
// English, and each still names what it is about.
#include <host/export_step.h>
#include <host/upload_flow.h>
#include <host/web_transfer.h>

#include <merix/gl.h>
#include <merix/lang.h>

#include "msg_recorder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Reason {
    const char *name;
    // A function rather than a string, because the text has to be made under the language in force
    // at the time of the call.
    std::function<std::string()> text;
    std::string named;  // what the text names, in every language
};

class HostTexts : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("host_texts_" + std::to_string(::getpid()));
        // Clears what an earlier process with the same id may have left behind.
        fs::remove_all(dir);
        fs::create_directories(dir / "folder");
        // The trailing slash belongs to the value. The test later copies the language file into
        // this same folder, where set_lang is to find it.
        std::snprintf(gl_path, sizeof gl_path, "%s/", dir.c_str());
        std::snprintf(gl_workd, sizeof gl_workd, "%s/workd.tmp", dir.c_str());
        // These 16 bytes make a file that exists but is too short for a raw file, which the "raw
        // file short" reason relies on. The folder has to be created first.
        std::ofstream(raw) << "no raw data file";
        const char **entries = nullptr;
        int size = 0;
        // Keeps the pointers of every table, not the texts, until lang_table reports that there
        // are no more.
        for (int t = 0; lang_table(t, &entries, &size); ++t) saved.emplace_back(entries, entries + size);
    }
    void TearDown() override
    {
        const char **entries = nullptr;
        int size = 0;
        // Puts the pointers back in place, so the next language starts from English again.
        for (int t = 0; lang_table(t, &entries, &size); ++t) std::copy(saved[t].begin(), saved[t].end(), entries);
        fs::remove_all(dir);
    }

    std::vector<Reason> reasons()
    {
        // The outcome is captured by value, since the locals below are gone by the time the text
        // is asked for.
        const auto upload = [](host::UploadOutcome o) { return [o] { return host::upload_problem(o); }; };
        host::UploadOutcome large;
        large.end = host::UploadEnd::TooLarge;
        // Shown as six hex digits with a leading zero, hence "#01A2B3" in the list.
        large.serial = 0x1A2B3;
        large.bytes = 9999999;
        host::UploadOutcome folder;
        folder.end = host::UploadEnd::NoFolder;
        folder.folder = "/ro/DATA/01A2B3";
        host::UploadOutcome stopped;
        stopped.removed = "/work/zq_workd.tmp";
        stopped.disk_full = true;
        host::UploadOutcome unstored;
        unstored.end = host::UploadEnd::NotStored;
        unstored.kept = "/kept/01A2B3.z2d";
        host::UploadOutcome uncopied;
        uncopied.end = host::UploadEnd::CopyFailed;
        uncopied.raw = "/data/01A2B3.z2d";
        const auto exported = [](std::string from, std::string to) {
            return [from, to] { return host::export_raw(from, to, false, {}).problem; };
        };
        const auto sent = [this](int port) {
            return [this, port] {
                return host::send_web_job({"127.0.0.1", "/upload.php", raw, port}, {}, {}).error;
            };
        };
        const auto unread = [](std::string path) {
            return [path] {
                std::string why;
                host::load_raw(path, {}, &why);
                return why;
            };
        };
        // An existing folder, used both as source and as target where a file is needed.
        const std::string sub = (dir / "folder").string();
        // The named parts are paths, numbers or system texts that no translation changes. " 66 "
        // and " 0 " carry their spaces so that they match only as numbers standing alone.
        return {
            {"header corrupt", upload(large), "#01A2B3"},
            {"no data folder", upload(folder), folder.folder},
            {"stopped", upload(stopped), stopped.removed},
            {"not stored", upload(unstored), unstored.kept},
            {"copy failed", upload(uncopied), uncopied.raw},
            {"raw no file", exported(sub, sub + ".csv"), sub},
            {"replaces raw", exported(raw, raw), raw},
            {"out no file", exported(raw, sub), sub},
            {"no folder", exported(raw, sub + "/missing/t.csv"), sub + "/missing"},
            {"raw file short", unread(raw), " 66 "},
            {"raw file missing", unread(sub + "/none.z2d"), std::strerror(ENOENT)},
            {"no raw file",
             [this] {
                 host::WebJob job;
                 return host::raw_file_job(raw, job);
             },
             raw},
            {"bad port", sent(0), " 0 "},
            {"unreachable", sent(1), "127.0.0.1"},  // nobody listens on port 1 of the loopback
        };
    }

    fs::path dir;
    // Has to spell the same folder as dir in SetUp. It cannot be built from dir, which is still
    // empty when the members are initialised.
    std::string raw =
        (fs::temp_directory_path() / ("host_texts_" + std::to_string(::getpid())) / "a.z2d").string();
    std::vector<std::vector<const char *>> saved;
};

TEST_P(HostTexts, NoReasonIsLeftInEnglish)
{
    std::vector<std::string> english;
    // Has to run before set_lang, while the tables still hold the English texts.
    for (const Reason &r : reasons()) english.push_back(r.text());

    const std::string language = GetParam();
    fs::copy_file(fs::path(TAVO_SOURCE_DIR) / "lang" / (language + ".lng"), dir / (language + ".lng"));
    MsgRecorder rec;
    ASSERT_EQ(set_lang(language.c_str()), 0) << rec.last_text();
    const std::vector<Reason> all = reasons();
    // reasons() gives the same order each time, so index i pairs a reason with its English text.
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string shown = all[i].text();
        // Checks the expected part against the English text too, so a wrong entry in the list is
        // not taken for a bad translation.
        EXPECT_NE(english[i].find(all[i].named), std::string::npos) << all[i].name << ": " << english[i];
        EXPECT_NE(shown, english[i]) << all[i].name;
        EXPECT_NE(shown.find(all[i].named), std::string::npos) << all[i].name << ": " << shown;
    }
}

// Each name is both the argument of set_lang and the file name, as in lang/German.lng. Each runs
// as its own test with its own SetUp and TearDown.
INSTANTIATE_TEST_SUITE_P(Shipped, HostTexts, ::testing::Values("German", "French", "Spanish"));

}  // namespace
