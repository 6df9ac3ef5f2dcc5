// Records what the library shows, beeps and asks, and answers questions as the test says.
#ifndef TAVO_TEST_MSG_RECORDER_H
#define TAVO_TEST_MSG_RECORDER_H

#include <merix/msg.h>

#include <mutex>
#include <string>
#include <vector>

// Installs static handlers in the message library for as long as it lives; they reach the recorder
// through one static pointer, so only one may exist at a time. Handlers and accessors share one
// mutex, and the accessors return copies, so a test can read them while other threads still
// report.
struct MsgRecorder {
    struct Box {
        int level;
        std::string caption;
        std::string text;
    };

    MsgRecorder()
    {
        // Set before the handlers are installed, because they use the pointer without a null
        // check; the destructor goes in the reverse order.
        instance() = this;
        msg_set_box_handler(&on_box);
        msg_set_beep_handler(&on_beep);
        msg_set_question_handler(&on_question);
    }
    ~MsgRecorder()
    {
        msg_set_box_handler(nullptr);
        msg_set_beep_handler(nullptr);
        msg_set_question_handler(nullptr);
        instance() = nullptr;
    }
    MsgRecorder(const MsgRecorder &) = delete;
    MsgRecorder &operator=(const MsgRecorder &) = delete;

    std::vector<Box> boxes() const
    {
        std::lock_guard<std::mutex> l(mu);
        return boxes_;
    }
    std::vector<int> beeps() const
    {
        std::lock_guard<std::mutex> l(mu);
        return beeps_;
    }
    std::vector<std::string> questions() const
    {
        std::lock_guard<std::mutex> l(mu);
        return questions_;
    }
    void answer(int id)
    {
        std::lock_guard<std::mutex> l(mu);
        // A single id that on_question does not use up, so it answers every question until the
        // next answer() or answers().
        answers_.assign(1, id);
        repeat_ = true;
    }
    void answers(std::vector<int> ids)
    {
        std::lock_guard<std::mutex> l(mu);
        answers_ = std::move(ids);
        repeat_ = false;
    }
    // Forgets only what was recorded; the prepared answers stay.
    void clear()
    {
        std::lock_guard<std::mutex> l(mu);
        boxes_.clear();
        beeps_.clear();
        questions_.clear();
    }
    std::string last_text() const
    {
        std::lock_guard<std::mutex> l(mu);
        // Empty both when no box was shown and when the last one had no text.
        return boxes_.empty() ? std::string() : boxes_.back().text;
    }

private:
    static MsgRecorder *&instance()
    {
        static MsgRecorder *r = nullptr;
        return r;
    }
    static int on_box(int level, const char *caption, const char *text)
    {
        MsgRecorder *r = instance();
        std::lock_guard<std::mutex> l(r->mu);
        // The strings are copied into the Box, so the caller's buffers need not outlive the call.
        r->boxes_.push_back({level, caption, text});
        return MSG_ID_OK;
    }
    static void on_beep(int kind)
    {
        MsgRecorder *r = instance();
        std::lock_guard<std::mutex> l(r->mu);
        r->beeps_.push_back(kind);
    }
    static int on_question(int kind, const char *caption, const char *text)
    {
        MsgRecorder *r = instance();
        std::lock_guard<std::mutex> l(r->mu);
        r->questions_.push_back(text);
        // With no answer prepared, or the list used up, the reply is No to a yes/no question and
        // Cancel to others. After answers() with two ids, the third question gets this.
        if (r->answers_.empty()) return kind == MSG_Q_YESNO ? MSG_ID_NO : MSG_ID_CANCEL;
        int a = r->answers_.front();
        if (!r->repeat_) r->answers_.erase(r->answers_.begin());
        return a;
    }

    mutable std::mutex mu;
    std::vector<Box> boxes_;
    std::vector<int> beeps_;
    std::vector<std::string> questions_;
    std::vector<int> answers_;
    bool repeat_ = false;
};

#endif
