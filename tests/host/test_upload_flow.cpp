// The one upload flow with the engine's part played by the test: what is refused before the
// radio is used, the history lines of each end, what becomes of a stopped upload's part, and the
// step per stored file with the logger's record kept.
#include <host/data_folder.h>
#include <host/upload_flow.h>

#include <merix/bk.h>
#include <merix/gl.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include "msg_recorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The serial as it appears in paths, without the upper byte that SetUp() puts into the device
// record.
constexpr unsigned kSerial = 0x1A2B3;

// The flow reads its paths and the logger's state from global variables, so the fixture points
// them all into a folder of its own and fills in a device record by hand.
class UploadFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("upload_flow_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The path globals are plain character buffers, so they are filled with snprintf, bounded
        // by their size.
        std::snprintf(gl_path, sizeof gl_path, "%s/", dir.c_str());
        std::snprintf(gl_workd, sizeof gl_workd, "%s/workd.tmp", dir.c_str());
        std::snprintf(global_datapath, sizeof global_datapath, "%s/DATA", dir.c_str());
        global_miniupload_flag = 0;
        vp_dinfo_init();
        vp_dinfo.osdata.sno = 0x12000000 | kSerial;  // the word above the 24-bit serial is no part of it
        vp_dinfo.osdata.anz_lkan = 1;
        vp_dinfo.osdata.size_lkan = 32;
        // 5000 bytes are in use and 3000 of them were read before, so a full upload covers 5000
        // bytes and one of the new data 2000.
        vp_dinfo.dyn.flash_sapos = 5000;
        vp_dinfo.dyn.rtc_incpos = 3000;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The size of the device image in front of the memory bytes: the fixed part and one channel
    // record of 32 bytes, matching the anz_lkan and size_lkan set above.
    static long long image() { return VP_MAP_SENSORDATA + 32; }

    // The engine's work file: the device image and that many memory bytes.
    void work_file(long long memory)
    {
        // The content is filler, as the tests look only at the file's length. With 700 memory
        // bytes the file is image() + 700 long.
        std::ofstream(gl_workd, std::ios::binary) << std::string(image() + memory, 'x');
    }

    fs::path dir;
};

// Each case gives a request, the engine's answer and the bytes it leaves behind, then checks the
// end reported, the history lines, the files on disk and the logger's record.
TEST_F(UploadFlow, EachEndWithItsHistory)
{
    // With sapos at 3000 nothing is new, since SetUp() puts the last position read at 3000 too.
    // skip_empty then decides whether the flow ends silently or still asks the engine with 0
    // bytes.
    struct Case {
        const char *name;
        uint32_t sapos;
        bool only_new, skip_empty, name_first;
        host::PartialUpload partial;
        int bk;          // what the engine says; -1: the flow must not post
        long long work;  // memory bytes the engine leaves in the work file; -1 none
        host::UploadEnd end;
        std::vector<std::string> history;  // "RAW" stands for the raw file, "PART" for the kept part
    } cases[] = {
        {"corrupt header",
         0x1000000,
         false,
         false,
         true,
         host::PartialUpload::Keep,
         -1,
         -1,
         host::UploadEnd::TooLarge,
         {"-> Upload failed"}},
        {"nothing new, not asked",
         3000,
         true,
         true,
         false,
         host::PartialUpload::Remove,
         -1,
         -1,
         host::UploadEnd::NoData,
         {}},
        {"nothing new, asked",
         3000,
         true,
         false,
         true,
         host::PartialUpload::Keep,
         BK_NO_DATA,
         -1,
         host::UploadEnd::NoData,
         {"-> No new Data on the Logger"}},
        {"lost logger, part kept",
         5000,
         false,
         false,
         true,
         host::PartialUpload::Keep,
         BK_NO_CONNECTION,
         700,
         host::UploadEnd::NoReply,
         {"-> Uploading File: 'RAW'", "-> No Reply",
          "-> 700 Bytes read before the upload stopped are kept in 'PART'"}},
        {"cancelled, part removed",
         5000,
         false,
         false,
         false,
         host::PartialUpload::Remove,
         BK_CANCELLED,
         700,
         host::UploadEnd::Cancelled,
         {"-> Upload failed"}},
        {"stored, named once stored",
         5000,
         true,
         false,
         false,
         host::PartialUpload::Remove,
         BK_OK,
         2000,
         host::UploadEnd::Stored,
         {"-> Uploading File: 'RAW'"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand for each case, with TearDown() at the end of the loop, because a run
        // changes both the globals and the folder. The framework's own calls around the test do no
        // harm, as both can be repeated.
        SetUp();
        MsgRecorder rec;
        vp_dinfo.dyn.flash_sapos = c.sapos;
        host::UploadRequest rq;
        rq.only_new = c.only_new;
        rq.skip_empty = c.skip_empty;
        rq.name_first = c.name_first;
        rq.partial = c.partial;
        std::vector<std::string> history, stepped;
        int posted = 0;
        host::UploadSteps st;
        // Plays the engine: it checks the command and the byte count, leaves a work file if the
        // case has one, and answers with the case's code. For new data only, the count is the
        // distance from 3000 to sapos.
        st.run = [&](int command, uint32_t bytes) {
            ++posted;
            EXPECT_EQ(command, c.only_new ? BK_UPLOAD_NEW : BK_UPLOAD_FULL);
            EXPECT_EQ(bytes, c.only_new ? c.sapos - 3000 : c.sapos);
            if (c.work >= 0) work_file(c.work);
            return c.bk;
        };
        st.history = [&](const char *line) { history.emplace_back(line); };
        // The flow may take back a line it has already written, but only the latest one. "Nothing
        // new, asked" wants the file named first, yet its history must end up with the "No new
        // Data" line alone.
        st.withdraw = [&](const std::string &line) {
            ASSERT_FALSE(history.empty());
            EXPECT_EQ(history.back(), line);
            history.pop_back();
        };
        st.each_file = [&](const std::string &raw) {
            stepped.push_back(raw);
            // Spoils the serial in the global record, so the check after the run shows whether the
            // flow puts the logger's own record back.
            vp_dinfo.osdata.sno = 0x777;  // an export loads the file's record
            return true;
        };
        const host::UploadOutcome out = host::run_upload(rq, st);
        EXPECT_EQ(out.end, c.end);
        EXPECT_EQ(posted, c.bk < 0 ? 0 : 1);
        // The outcome names the raw file even if none was stored. Its path is built from the
        // 24-bit serial, not from the full word in the record.
        EXPECT_EQ(out.raw, host::raw_path(kSerial, out.stamp));
        std::vector<std::string> expected;
        // Taken by value, since the placeholders are replaced in the copy. The real paths contain
        // the stamp of this run and are known only now.
        for (std::string line : c.history) {
            if (const size_t at = line.find("RAW"); at != std::string::npos) line.replace(at, 3, out.raw);
            if (const size_t at = line.find("PART"); at != std::string::npos) line.replace(at, 4, out.kept);
            expected.push_back(line);
        }
        EXPECT_EQ(history, expected);
        // Compares the whole word, upper byte included, in the cases without a step as well.
        EXPECT_EQ(vp_dinfo.osdata.sno, 0x12000000 | kSerial) << "the logger's record after the steps";
        if (c.end == host::UploadEnd::Stored) {
            EXPECT_EQ(stepped, std::vector<std::string>{out.raw});
            EXPECT_EQ(fs::file_size(out.raw), static_cast<uintmax_t>(image() + c.work));
            // After a stored upload the position moves from 3000 to 5000, so asking for new data
            // again would find nothing.
            EXPECT_EQ(vp_dinfo.dyn.rtc_incpos, c.sapos) << "the next offer starts after what was read";
        } else {
            // An upload that did not finish may neither run the steps nor leave a file under the
            // raw name, where it would pass for a complete one.
            EXPECT_TRUE(stepped.empty());
            EXPECT_FALSE(fs::exists(out.raw));
        }
        if (c.partial == host::PartialUpload::Keep && c.work > 0) {
            EXPECT_EQ(out.kept, host::partial_path(kSerial, out.stamp));
            // The kept part is the whole work file, device image included, though the history line
            // counts only the 700 memory bytes.
            EXPECT_EQ(fs::file_size(out.kept), static_cast<uintmax_t>(image() + c.work));
            // An ASSERT, because back() on an empty list is undefined.
            ASSERT_FALSE(rec.boxes().empty());
            EXPECT_EQ(rec.boxes().back().level, MSG_MESSAGE);
        }
        // The part is gone, so the problem text has to tell the user so and name the place it was
        // removed from.
        if (c.partial == host::PartialUpload::Remove && c.work > 0 && c.bk != BK_OK) {
            const std::string problem = host::upload_problem(out);
            EXPECT_NE(problem.find("the part transferred was removed from '" + std::string(gl_workd) + "'"),
                      std::string::npos)
                << problem;
        }
        // Holds for every end: the work file was stored, kept under another name, removed, or
        // never written.
        EXPECT_FALSE(fs::exists(gl_workd));
        TearDown();
    }
}

TEST_F(UploadFlow, AFolderThatCannotBeWrittenIsToldBeforeTheTransfer)
{
    // A plain file in the folder's place makes creating the folder fail for any user, even one
    // whom missing write permission would not stop.
    std::ofstream(global_datapath) << "a file where the data folder belongs";
    // Only run is given; the history, withdraw and each_file steps stay empty.
    host::UploadSteps st;
    int posted = 0;
    // Counts the call and would report success, so a flow that went on to the transfer would show
    // up both in the count and in the end reported.
    st.run = [&](int, uint32_t) { return ++posted, BK_OK; };
    const host::UploadOutcome out = host::run_upload({}, st);
    EXPECT_EQ(out.end, host::UploadEnd::NoFolder);
    EXPECT_EQ(posted, 0);
    EXPECT_NE(host::upload_problem(out).find("the data folder '" + host::raw_folder(kSerial) +
                                             "' cannot be created or written"),
              std::string::npos)
        << host::upload_problem(out);
}

}  // namespace
