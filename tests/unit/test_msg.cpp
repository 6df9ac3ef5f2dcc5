/*
 * Checks message boxes, the single pending message, and questions. Message shows a box at once,
 * while MainMessageSet stores a formatted text that MainMessageDisplay shows later and then
 * forgets. MsgRecorder catches boxes, beeps and questions so that nothing waits for a user. The
 * pending text and MainMessageDisplayFlag are global, so tests set them to a known state before
 * relying on them and put the flag back after changing it.
 */
#include "msg_recorder.h"

#include <merix/lang.h>
#include <merix/msg.h>

#include <gtest/gtest.h>
#include <string>

namespace {

bool ends_with(const std::string &s, const std::string &tail)
{
    // The size is compared first, because the unsigned subtraction would wrap around for a shorter
    // string.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Message, CaptionIsProgramPathAndLevelSuffix)
{
    MsgRecorder rec;
    struct {
        int level;
        // Level 3 is left out since it ends the process; it has its own test. Level 7 shows that
        // an unknown level gets the plain message suffix.
        const char *suffix;
    } cases[] = {
        {0, " - Message: "}, {1, " - Warning: "}, {2, " - Error: "}, {4, "$DEBUG"}, {7, " - Message: "},
    };
    for (auto &c : cases) {
        EXPECT_EQ(Message(c.level, "x%d", c.level), MSG_ID_OK);
        auto box = rec.boxes().back();
        EXPECT_EQ(box.level, c.level);
        EXPECT_TRUE(ends_with(box.caption, c.suffix)) << box.caption;
        EXPECT_EQ(box.caption.find('/'), 0u) << "caption starts with the program's full path";
    }
}

TEST(Message, TextIsCutAtItsLimit)
{
    MsgRecorder rec;
    std::string longtext(1000, 'a');
    Message(0, "%s", longtext.c_str());
    EXPECT_EQ(rec.last_text().size(), size_t(MSG_TEXT_MAX));
}

TEST(MessageDeath, FatalAndAssertEndTheProcess)
{
    // EXPECT_EXIT runs the statement in a child process and matches the pattern against its
    // standard error, so the test program itself survives. The assertion text quotes the second
    // argument of MX_ASSERT, not the condition.
    EXPECT_EXIT(Message(3, "bye"), testing::ExitedWithCode(255), "Fatal Error");
    EXPECT_EXIT(MX_ASSERT(1 == 2, "len<=maxsize"), testing::ExitedWithCode(255),
                "ASSERTION FAILED: 'len<=maxsize': .*test_msg.cpp [0-9]+");
}

TEST(PendingMessage, FirstRecordedWinsAndIsShownOnce)
{
    MsgRecorder rec;
    MainMessageDisplayFlag = 1;
    // A null format clears what an earlier test may have left pending.
    MainMessageSet(nullptr);
    MainMessageDisplay();
    EXPECT_TRUE(rec.boxes().empty());
    EXPECT_TRUE(rec.beeps().empty()) << "nothing pending: no box, no beep";

    MainMessageSet("Lost connection, try again... (RCF-%d)", 1);
    MainMessageSet("second");
    EXPECT_TRUE(msg_pending());
    MainMessageDisplay();
    ASSERT_EQ(rec.boxes().size(), 1u);
    EXPECT_EQ(rec.boxes()[0].level, MSG_ERROR);
    EXPECT_EQ(rec.boxes()[0].text, "Lost connection, try again... (RCF-1)");
    // The first display emptied the store, so the count stays at one.
    MainMessageDisplay();
    EXPECT_EQ(rec.boxes().size(), 1u);

    // The pending text is shown as it stands, not used as a format.
    MainMessageSet("%s", "100%d done");
    MainMessageDisplay();
    EXPECT_EQ(rec.last_text(), "100%d done");
}

TEST(PendingMessage, ClearedStateAndBeepOnlyFlag)
{
    MsgRecorder rec;
    MainMessageSet("dropped");
    MainMessageSet(nullptr);
    MainMessageDisplay();
    EXPECT_TRUE(rec.boxes().empty());

    MainMessageDisplayFlag = 0;
    // With the flag at 0 the message only beeps, but it still counts as shown and is no longer
    // pending afterwards.
    MainMessageSet("beep only");
    MainMessageDisplay();
    MainMessageDisplayFlag = 1;
    EXPECT_TRUE(rec.boxes().empty());
    EXPECT_EQ(rec.beeps(), std::vector<int>{MSG_BEEP_ERROR});
    EXPECT_FALSE(msg_pending());

    std::string longtext(1000, 'b');
    MainMessageSet("%s", longtext.c_str());
    MainMessageDisplay();
    EXPECT_EQ(rec.last_text().size(), size_t(MSG_PENDING_MAX));
}

TEST(Question, DefaultAnswerIsTheSafeChoice)
{
    // These two questions are asked before a recorder exists and get the default answers, cancel
    // and no. The recorder then supplies a scripted answer instead.
    EXPECT_EQ(msg_question(MSG_Q_RETRYCANCEL, "c", "Lost connection... (TW-5)\nRetry?"), MSG_ID_CANCEL);
    EXPECT_EQ(msg_question(MSG_Q_YESNO, "c", "Sure?"), MSG_ID_NO);
    MsgRecorder rec;
    rec.answers({MSG_ID_RETRY});
    EXPECT_EQ(msg_question(MSG_Q_RETRYCANCEL, "c", "again?"), MSG_ID_RETRY);
    EXPECT_EQ(rec.questions(), std::vector<std::string>{"again?"});
}

}  // namespace
