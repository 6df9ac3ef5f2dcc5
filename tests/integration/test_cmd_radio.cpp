// The radio link test between two simulated dongles. The library drives one dongle per
// process, so a child process answers the test on the second dongle while this one sends.
// Forked before either process starts a thread of the library.
#include "test_cmd_fixture.h"

#include <sys/wait.h>

namespace {

using namespace cmdtest;

// Child: answers radio tests on dongle url until told to stop; reports its count.
[[noreturn]] void answer_tests(const std::string &url, const std::string &dir, int ready_fd, int stop_fd)
{
    setenv("TAVO_DONGLE", url.c_str(), 1);
    std::string program = dir + "/answerer";
    gl_readini(program.c_str());
    int count = -1;
    if (bk_start(0, 0) != 1) {
        bk_set_command(BK_RADIO_TEST_ANSWER);
        char ok = 1;
        if (write(ready_fd, &ok, 1) != 1) _exit(2);
        char stop;
        if (read(stop_fd, &stop, 1) < 0) _exit(2);
        bk_set_command(BK_CANCEL);
        Session::wait_idle(15000);  // one answer wait lasts up to 10 s
        count = mx::load(bk_transfer_ok);
        bk_set_command(BK_EXIT);
        Session::wait_idle(5000);
    }
    if (write(ready_fd, &count, sizeof count) != sizeof count) _exit(2);
    _exit(0);
}

TEST(CmdRadioTest, TwoDonglesEchoEachOthersPackets)
{
    Session s;
    std::string json = R"({
  "name": "radio test", "seed": 3,
  "dongles": [ { "address": "0xA00001", "band": "868MHz" }, { "address": "0xA00002", "band": "868MHz" } ],
  "loggers": [ { "serial": "0x1A2B3C" } ]
})";
    std::string path = s.put("two.json", Bytes(json.begin(), json.end()));
    SimRunner sim(path, {"--fast"}, 2);
    ASSERT_TRUE(sim.start()) << sim.error();

    int to_parent[2], to_child[2];
    ASSERT_EQ(pipe(to_parent), 0);
    ASSERT_EQ(pipe(to_child), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) answer_tests(sim.url(1), s.dir().string(), to_parent[1], to_child[0]);

    char ready = 0;
    ASSERT_EQ(read(to_parent[0], &ready, 1), 1);
    sim.use(0);
    std::string program = (s.dir() / "sender").string();
    gl_readini(program.c_str());
    ASSERT_NE(bk_start(0, 0), 1);
    bk_set_command(BK_RADIO_TEST);
    Session::wait_for([] { return mx::load(bk_transfer_ok) >= 20; }, 10000);
    bk_set_command(BK_CANCEL);
    ASSERT_TRUE(Session::wait_idle(5000));
    int ok = bk_transfer_ok, fail = bk_transfer_fail, rssi = bk_rssi;
    bk_set_command(BK_EXIT);
    Session::wait_idle(5000);

    char stop = 1;
    ASSERT_EQ(write(to_child[1], &stop, 1), 1);
    int answered = -1;
    ASSERT_EQ(read(to_parent[0], &answered, sizeof answered), ssize_t(sizeof answered));
    int status = 0;
    waitpid(child, &status, 0);

    EXPECT_EQ(bk_result, BK_OK);
    EXPECT_GE(ok, 20);
    EXPECT_EQ(fail, 0);
    EXPECT_GT(rssi, 0);
    EXPECT_GE(answered, ok);  // every echo that came back was answered by the other side
}

}  // namespace
