// One file to an internet server: the parameter script beside an upload script, the job a raw
// data file names, a server that is not there, and the client of the upload thread.
#include <host/web_client.h>
#include <host/web_transfer.h>

#include <merix/vp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(WebTransfer, TheParameterScriptLiesBesideTheUploadScript)
{
    const std::pair<const char *, const char *> cases[] = {
        {"/data/upload.php", "/data/cmd2.php"},
        {"upload.php", "cmd2.php"},
        {"upload", "cmd2.php"},
        {"/tavo/in.cgi", "/tavo/cmd2.cgi"},
        {"data\\upload.asp", "data\\cmd2.asp"},
        {"/v1.2/upload", "/v1.2/cmd2.php"},  // only a dot in the name starts the extension
        {"", "cmd2.php"},
    };
    for (const auto &[script, expected] : cases) EXPECT_EQ(host::parameter_script(script), expected) << script;
}

TEST(WebTransfer, AFileWithoutServerOrRecordIsNoJob)
{
    const fs::path junk = fs::temp_directory_path() / (std::to_string(::getpid()) + "_junk.z2d");
    std::ofstream(junk) << "no raw data file";
    host::WebJob job;
    vp_dinfo.osdata.sno = 0x123;
    EXPECT_NE(host::raw_file_job(junk.string(), job).find("is no readable raw data file"), std::string::npos);
    EXPECT_NE(host::raw_file_job("/nonexistent/a.z2d", job).find("is no readable raw data file"),
              std::string::npos);
    EXPECT_EQ(vp_dinfo.osdata.sno, 0x123u) << "the current logger's record is put back";
    fs::remove(junk);
}

TEST(WebTransfer, AServerThatIsNotThereIsNoConfirmation)
{
    const fs::path file = fs::temp_directory_path() / (std::to_string(::getpid()) + "_data.z2d");
    std::ofstream(file) << "payload";
    // Port 1 of the loopback: nobody listens there.
    const host::WebOutcome out = host::send_web_job({"127.0.0.1", "/upload.php", file.string(), 1}, {}, {});
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(out.sent);
    EXPECT_NE(out.error.find("could not be reached"), std::string::npos) << out.error;
    EXPECT_FALSE(host::send_web_job({"127.0.0.1", "/upload.php", file.string(), 0}, {}, {}).ok) << "no port 0";
    fs::remove(file);
}

// The client starts the thread on the way; an ended thread comes back for the next job, and a
// cancel that finds nothing running leaves the mailbox idle.
TEST(WebClient, JobsPostAndEndWithoutWaitingForTheThread)
{
    using namespace std::chrono_literals;
    const fs::path file = fs::temp_directory_path() / (std::to_string(::getpid()) + "_client.z2d");
    std::ofstream(file) << "payload";
    EXPECT_EQ(host::post_web_job({"127.0.0.1", "/upload.php", file.string(), 0}), host::WebPost::BadPort);
    EXPECT_EQ(host::post_web_job({"127.0.0.1", "/upload.php", "/nonexistent/a.z2d", 80}), host::WebPost::BadFile);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(host::end_web_thread(10s));
        EXPECT_FALSE(host::web_busy());
        ASSERT_EQ(host::post_web_job({"127.0.0.1", "/upload.php", file.string(), 1}), host::WebPost::Ok);
        const host::WebResult r = host::wait_web();
        EXPECT_FALSE(r.completed) << "nobody listens on port 1";
        EXPECT_FALSE(r.cancelled);
    }
    host::WebWatch idle;
    idle.cancel();
    EXPECT_TRUE(idle.poll());
    EXPECT_FALSE(host::web_busy()) << "no stray command";
    // The thread is left running: one that ended is joined only by the next start.
    fs::remove(file);
}

}  // namespace
