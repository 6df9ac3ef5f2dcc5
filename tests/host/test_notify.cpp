// Notices delivered to real peers started by the test: a mail to an SMTP server (Debian's aiosmtpd)
// read back from its mailbox, a webhook to PHP's web server that fails and then takes it, a
// command with the notice on its stdin; the rules file and what it refuses; a logger name that
// tries to add a mail header.
#include "loopback_port.h"
#include "program_run.h"

#include <host/notify.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;

const char kPython[] = "/usr/bin/python3";
const char kPhp[] = "/usr/bin/php";

class Notify : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::path(testing::TempDir()) / ("notify_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A server on a free port; false when it does not accept within 10 s.
    static bool wait_for(int port)
    {
        for (int i = 0; i < 1000; ++i) {
            if (loopback::accepts(port)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    static std::vector<host::AlarmNews> news(const std::string &name)
    {
        host::AlarmState a;
        a.key = "limit:01B004:1";
        a.serial = 0x01B004;
        a.logger = name;
        a.channel = 1;
        a.unit = "oC";
        a.value = -3.2;
        a.limit = -5;
        a.since = "2027-01-04 12:00:05";
        a.text = name + " (#01B004), channel 1: -3.2 oC above its limit -5 oC";
        return {{host::AlarmNews::Raised, a}};
    }

    fs::path dir_;
};

TEST_F(Notify, AMailReachesEveryRecipientWithNoForgedHeader)
{
    if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "python3 not installed";
    const fs::path box = dir_ / "mailbox";
    for (const char *sub : {"tmp", "new", "cur"}) fs::create_directories(box / sub);
    const int port = loopback::free_port();
    progrun::Process smtp({kPython, "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(port), "-c",
                           "aiosmtpd.handlers.Mailbox", box.string()},
                          dir_ / "smtp.out", dir_ / "smtp.err");
    if (!wait_for(port)) GTEST_SKIP() << "aiosmtpd does not start (./tavo deps installs python3-aiosmtpd)";

    host::Route r;
    std::string error;
    ASSERT_TRUE(host::smtp_route("smtp://127.0.0.1:" + std::to_string(port),
                                 "office@example.net,night@example.net", r, error))
        << error;
    const host::Notice n = host::compose("cold-a", news("Cold Room\r\nBcc: thief@example.net"), {});
    ASSERT_TRUE(host::deliver(r, n, error)) << error;

    std::string mail;
    for (int i = 0; i < 300 && mail.empty(); ++i) {
        for (const auto &f : fs::directory_iterator(box / "new")) mail = progrun::slurp(f.path());
        if (mail.empty()) std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(mail.empty()) << progrun::slurp(dir_ / "smtp.err");
    EXPECT_NE(mail.find("To: office@example.net, night@example.net"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Subject: [TAVO cold-a] 1 alarm: Cold Room\\x0D\\x0ABcc: thief@example.net (#01B004)"),
              std::string::npos)
        << mail;
    EXPECT_EQ(mail.find("\nBcc:"), std::string::npos) << mail;
    EXPECT_NE(mail.find("ALARM    Cold Room"), std::string::npos) << mail;
    EXPECT_NE(mail.find("X-RcptTo: office@example.net, night@example.net"), std::string::npos) << mail;
}

TEST_F(Notify, AWebhookThatFailsSaysWhyAndTakesItLater)
{
    if (::access(kPhp, X_OK) != 0) GTEST_SKIP() << "php not installed";
    // The receiver answers with the status in status.txt and keeps the bodies it took.
    std::ofstream(dir_ / "hook.php") << "<?php $s = (int)trim(@file_get_contents(__DIR__ . '/status.txt'));\n"
                                        "http_response_code($s ?: 200);\n"
                                        "if ($s == 0 || $s == 200) file_put_contents(__DIR__ . '/got.json',"
                                        " file_get_contents('php://input') . \"\\n\", FILE_APPEND);\n";
    std::ofstream(dir_ / "status.txt") << "500";
    const int port = loopback::free_port();
    progrun::Process php({kPhp, "-n", "-S", "127.0.0.1:" + std::to_string(port), "-t", dir_.string()},
                         dir_ / "php.out", dir_ / "php.err");
    ASSERT_TRUE(wait_for(port));
    host::Route r;
    std::string error;
    ASSERT_TRUE(host::webhook_route("http://127.0.0.1:" + std::to_string(port) + "/hook.php", r, error));
    const host::Notice n = host::compose("cold-a", news("Cold Room"), {});
    EXPECT_FALSE(host::deliver(r, n, error));
    EXPECT_EQ(error, "webhook webhook: the receiver answered HTTP 500");
    std::ofstream(dir_ / "status.txt") << "200";
    ASSERT_TRUE(host::deliver(r, n, error)) << error;
    const json got = json::parse(progrun::slurp(dir_ / "got.json"));
    EXPECT_EQ(got["site"], "cold-a");
    EXPECT_NE(got["text"].get<std::string>().find("ALARM    Cold Room (#01B004)"), std::string::npos);  // Slack
    ASSERT_EQ(got["alarms"].size(), 1u);
    EXPECT_EQ(got["alarms"][0]["state"], "raised");
    EXPECT_EQ(got["alarms"][0]["serial"], "01B004");
    EXPECT_EQ(got["alarms"][0]["limit"], -5);

    php.signal(SIGKILL);
    php.wait();
    EXPECT_FALSE(host::deliver(r, n, error));
    EXPECT_NE(error.find("webhook webhook: "), std::string::npos) << error;
}

TEST_F(Notify, ACommandGetsTheNoticeOnStdinAndInItsEnvironment)
{
    host::Route r;
    r.kind = host::Route::Command;
    r.argv = {"/bin/sh", "-c",
              "cat > \"$0/in.json\"; printf '%s' \"$TAVO_SUBJECT\" > \"$0/subject\"; exit ${1:-0}", dir_.string()};
    const host::Notice n = host::compose("cold-a", news("Cold Room"), {});
    std::string error;
    ASSERT_TRUE(host::deliver(r, n, error)) << error;
    EXPECT_EQ(json::parse(progrun::slurp(dir_ / "in.json"))["alarms"][0]["kind"], "limit");
    EXPECT_EQ(progrun::slurp(dir_ / "subject"), n.subject);
    r.argv.push_back("3");
    EXPECT_FALSE(host::deliver(r, n, error));
    EXPECT_EQ(error, "command /bin/sh: exit code 3");
}

TEST_F(Notify, TheRulesFileAndWhatItRefuses)
{
    struct Case {
        const char *text;
        const char *error;  // "" = read
    };
    const Case cases[] = {
        {"site = \"cold-a\"\n[alarms]\nhysteresis = 0.5\nbattery_low = 3.3\n"
         "[[route]]\nname = \"office\"\nsmtp = \"smtp://u%40x:p%3Ass@mail.example:587\"\nto = [\"a@example.net\"]\n"
         "from = \"tavo@example.net\"\nkinds = [\"limit\", \"battery\"]\nrepeat = \"4h\"\ncleared = false\n"
         "[[route]]\nwebhook = \"https://ntfy.example/cold\"\nformat = \"ntfy\"\nloggers = [\"01B004\"]\n"
         "[[route]]\ncommand = [\"/usr/local/bin/page\", \"--now\"]\nchannels = [1, 2]\n",
         ""},
        {"[[route]]\nwebhook = \"ftp://x\"\n", "route 'route1': a webhook is an http:// or https:// URL"},
        {"[[route]]\nsmtp = \"smtp://m:25\"\nto = \"not an address\"\n",
         "route 'route1': the recipients are addresses such as office@example.net, separated by commas"},
        {"[[route]]\ncommand = [\"page\"]\n",
         "route 'route1': command is a list of texts whose first is an absolute path"},
        {"[[route]]\nwebhook = \"http://x\"\nkinds = [\"fire\"]\n",
         "route 'route1': kinds are limit, beacon, silent, battery, clock, store, trend, forecast"},
        {"[[route]]\nwebhook = \"http://x\"\nrepeat = \"soon\"\n",
         "route 'route1': repeat is a duration such as \"4h\" or \"30min\""},
        {"[[route]]\nwebhook = \"http://x\"\ncommand = [\"/bin/true\"]\n",
         "route 'route1': needs exactly one of smtp, webhook, command"},
        {"site = \n", ":1: "},  // a parse error names its line
    };
    for (const Case &c : cases) {
        const fs::path p = dir_ / "rules.toml";
        std::ofstream(p) << c.text;
        host::NotifyConfig cfg;
        std::string error;
        const bool ok = host::read_rules(p.string(), cfg, error);
        if (!*c.error) {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(cfg.site, "cold-a");
            EXPECT_EQ(cfg.settings.hysteresis, 0.5);
            ASSERT_EQ(cfg.routes.size(), 3u);
            const host::Route &mail = cfg.routes[0];
            EXPECT_EQ(mail.smtp, "smtp://mail.example:587");  // the password is kept apart
            EXPECT_EQ(mail.user, "u@x");
            EXPECT_EQ(mail.password, "p:ss");
            EXPECT_EQ(mail.repeat_s, 4 * 3600);
            EXPECT_FALSE(mail.cleared);
            host::AlarmState a;
            a.kind = host::AlarmKind::Clock;
            EXPECT_FALSE(mail.takes(a));
            a.kind = host::AlarmKind::Limit;
            a.serial = 0x01B004;
            a.channel = 3;
            EXPECT_TRUE(mail.takes(a));
            EXPECT_TRUE(cfg.routes[1].takes(a));
            EXPECT_FALSE(cfg.routes[2].takes(a));  // channels 1 and 2 only
            EXPECT_EQ(cfg.routes[1].name, "route2");
            continue;
        }
        EXPECT_FALSE(ok) << c.text;
        const std::string e = c.error;
        const std::string want = p.string() + (e[0] == ':' ? e : ": " + e);
        EXPECT_EQ(error.rfind(want, 0), 0u) << error;
    }
}

}  // namespace
