// The command engine: the worker thread behind the one-slot mailbox, the command table, and
// the steps every logger command shares (connect, disconnect, block and header reads, finish).
// Only this thread sends on the dongle line once bk_start has returned.
#include "bk_routines.h"
#include "pro_codes.h"
#include "pro_internal.h"
#include "pro_link.h"

#include <merix/atomic.hpp>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/vp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

int bk_command = 0;
int bk_result = 0;
int bk_transfer_percent = 0;
int bk_transfer_total = 0;
int bk_transfer_ok = 0;
int bk_transfer_fail = 0;
int bk_rssi = 0;
int bk_livecnt = 0;
int bk_energyscan[BK_MAXEKANAL][3];
char *bk_pascii = nullptr;
int bk_kanal = 0;
const char *bk_version = "2.06.00";
int auto_wake_bit = 1;

namespace {

constexpr int kIdleWakeMs = 500;
constexpr int kWaitStepMs = 100;
// A logger answers a wake from its sleep, later than a request once it is awake.
constexpr int kWakeMs = 2200;
constexpr int kReplyMs = 500;

// Not in the text tables: a command posted while the dongle is away.
constexpr const char *kLinkLost =
    "The dongle is lost: the command was not run.\nIt is used again as soon as it is back.";

// Not in the text tables either: the boot loader's verdicts after a boot-mode session, by its
// firmware state (boot_state).
constexpr const char *kBootVerdict[4] = {nullptr, "No Firmware on Logger #%06X!",
                                         "OS defect (but Firmware OK) on Logger #%06X!",
                                         "OS defect and no Firmware on Logger #%06X!"};

// The boot loader's firmware state: bits 7 and 6 of the status byte of its wake answer.
int boot_state(int status) { return (status >> 6) & 3; }

// Auto-reset event: a set wakes one wait and is consumed by it.
class Event {
public:
    void set()
    {
        {
            std::lock_guard lock(mx_);
            set_ = true;
        }
        cv_.notify_one();
    }
    void wait_for(int ms)
    {
        std::unique_lock lock(mx_);
        cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; });
        set_ = false;
    }

private:
    std::mutex mx_;
    std::condition_variable cv_;
    bool set_ = false;
};

// Like the thread object below, never destroyed: a thread still running at exit may use it.
Event &wake = *new Event;
// Never destroyed: a thread ended by BK_EXIT but not yet joined would terminate the process at exit.
std::thread &engine = *new std::thread;
// True from bk_start's start of the thread until the engine has taken BK_EXIT: a command posted
// while it is false is never served (the thread object itself is the engine's to detach).
std::atomic<bool> alive{false};

// The command bk_set_command accepted and the engine has not taken yet. A cancel (or an exit
// written over it) that reaches the engine before its command did cancels that command
// (result 4); only a cancel with nothing posted is a command of its own, the rejected -1.
std::atomic<int> posted{0};

struct Command {
    int number;
    void (*routine)();
    bool needs_record;  // addresses osdata.sno of a decoded record
};

const Command commands[] = {
    {BK_BEEP, bk_cmd_beep, false},
    {BK_ECHO_OS, bk_cmd_echo_os, false},
    {BK_ECHO, bk_cmd_echo, false},
    {BK_IDENTIFY, bk_cmd_identify, false},
    {BK_FIRMWARE, bk_cmd_firmware, false},
    {BK_SYNC, bk_cmd_sync, true},
    {BK_CLEAR, bk_cmd_clear, true},
    {BK_MEASURE, bk_cmd_measure, true},
    {BK_UPLOAD_FULL, bk_cmd_upload_full, true},
    {BK_UPLOAD_NEW, bk_cmd_upload_new, true},
    {BK_ASCII, bk_cmd_ascii, true},
    {BK_PARAM_WRITE, bk_cmd_param_write, false},
    {BK_RADIO_TEST, bk_cmd_radio_test, false},
    {BK_DONGLE_FIRMWARE, bk_cmd_dongle_firmware, false},
    {BK_RADIO_TEST_ANSWER, bk_cmd_radio_test_answer, false},
    {BK_UPLOAD_DUMP, bk_cmd_upload_dump, true},
    {BK_WAKE_MODE, bk_cmd_wake_mode, false},
    {BK_RADIO_OFF, bk_cmd_radio_off, false},
    {BK_RADIO_ON, bk_cmd_radio_on, false},
    {BK_HF_CHANNEL, bk_cmd_hf_channel, false},
    {BK_ENERGY_SCAN, bk_cmd_energy_scan, false},
    {BK_DONGLE_ASCII, bk_cmd_dongle_ascii, false},
};

const Command *find_command(int number)
{
    for (auto &c : commands)
        if (c.number == number) return &c;
    return nullptr;
}

int set_mode() { return pro_set_mode(mx::load(bk_kanal)); }

bool set_mode_tries(int tries)
{
    for (int i = 0; i < tries; ++i)
        if (set_mode() == mx::pro::sent::kOk) return true;
    return false;
}

// The recovery of a failed connect: the dongle forgets the logger and takes its mode again.
int give_up(int result)
{
    mx::bk::set_result(result);
    pro_reset(0);
    set_mode();
    return result;
}

void run(int number)
{
    const Command *c = find_command(number);
    if (!c) {
        mx::bk::set_result(BK_ERROR);
        return;
    }
    if (!mx::pro::link_up()) {
        mx::bk::set_result(BK_ERROR);
        MainMessageSet("%s", kLinkLost);
        // As for a cancelled one: an earlier run's work file must not pass for this one's.
        if (bk_is_upload(number)) std::remove(gl_workd);
        return;
    }
    bool valid = vp_dinfo.nodeinfo.valid != 0;
    if (c->needs_record) MX_ASSERT(valid, "vp_dinfo.nodeinfo.valid");
    mx::pro::set_current_logger(mx::bk::target_serial(), valid ? int(vp_dinfo.osdata.sno) : 0);
    c->routine();
}

// A posted command cancelled before it ran ends as a cancelled run of it would, and an upload's
// work file of an earlier run must not pass for the result of this one.
void cancel_unstarted(int cmd)
{
    mx::bk::set_result(BK_CANCELLED);
    if (bk_is_upload(cmd)) std::remove(gl_workd);
}

void engine_main(std::promise<void> *started)
{
    bk_finish();
    started->set_value();
    for (;;) {
        // An exit written over the command that just ended is served at once.
        if (mx::load(bk_command) != BK_EXIT) wake.wait_for(kIdleWakeMs);
        mx::fetch_add(bk_livecnt, 1);
        int cmd = mx::load(bk_command);
        if (cmd == 0) {
            mx::pro::link_recover();  // a lost dongle is looked for while nothing else runs
            continue;
        }
        int unstarted = posted.exchange(0);
        if (cmd == BK_EXIT) {
            if (unstarted > 0 && unstarted != BK_EXIT) cancel_unstarted(unstarted);
            pro_close();
            // Nobody joins an ended engine; bk_start only needs the object free again, which the
            // caller learns from bk_command = 0.
            engine.detach();
            alive.store(false);  // before the mailbox: whoever sees it idle sees the engine gone
            mx::store(bk_command, 0);
            return;
        }
        if (cmd == BK_CANCEL && unstarted > 0) cancel_unstarted(unstarted);
        else run(cmd);
        bk_finish();
    }
}

}  // namespace

namespace mx::bk {

bool engine_running() { return alive.load(); }

int target_serial() { return int(vp_dinfo.nodeinfo.valid ? vp_dinfo.osdata.sno : vp_dinfo.nodeinfo.sel_sno); }

int valid_serial()
{
    MX_ASSERT(vp_dinfo.nodeinfo.valid, "vp_dinfo.nodeinfo.valid");
    return int(vp_dinfo.osdata.sno);
}

int command() { return mx::load(bk_command); }
bool still(int cmd) { return command() == cmd; }

void set_result(int value) { mx::store(bk_result, value); }
void set_percent(int value) { mx::store(bk_transfer_percent, value); }
void set_total(int value) { mx::store(bk_transfer_total, value); }
void set_rssi(int value) { mx::store(bk_rssi, value); }
void add_ok(int delta) { mx::fetch_add(bk_transfer_ok, delta); }
void add_fail(int delta) { mx::fetch_add(bk_transfer_fail, delta); }
void set_ok(int value) { mx::store(bk_transfer_ok, value); }
void set_fail(int value) { mx::store(bk_transfer_fail, value); }

}  // namespace mx::bk

extern "C" {

MERIX_API int bk_start(int, int)
{
    // Already running: opening the device again under the engine would cut its link.
    if (engine.joinable()) return BK_STARTED;
    if (pro_open() != mx::pro::kLinkOk) return BK_NO_LINK;
    mx::pro::set_reopen_hook([] { set_mode_tries(5); });
    std::promise<void> started;
    alive.store(true);
    try {
        engine = std::thread(engine_main, &started);
    } catch (const std::system_error &) {
        MX_ASSERT(false, "rThread");
    }
    // The thread's first bk_finish disarms the slot; our exchanges must come after it.
    started.get_future().wait();
    return set_mode_tries(5) ? BK_STARTED : BK_NO_MODE;
}

MERIX_API int bk_set_command(int cmd)
{
    if (cmd != BK_CANCEL) {
        if (mx::load(bk_command) != 0) {
            msg_beep(MSG_BEEP_ERROR);
            return BK_REFUSED;
        }
        mx::store(bk_result, BK_OK);
        posted.store(cmd);
    }
    mx::store(bk_command, cmd);
    wake.set();
    // A reply awaited on a lost link never comes: the waiting routine gives way at once.
    if (cmd == BK_CANCEL || cmd == BK_EXIT) mx::pro::slot_wake();
    return BK_POSTED;
}

MERIX_API int bk_wait(void)
{
    while (mx::load(bk_command) != 0) mx::pro::sleep_ms(kWaitStepMs);
    return mx::load(bk_result);
}

MERIX_API void bk_finish(void)
{
    // An exit written over the running command stopped it like a cancel; clearing the mailbox
    // here would lose it and leave the engine and the link running after the caller's shutdown.
    int ended = mx::load(bk_command);
    if (ended != BK_EXIT) mx::compare_exchange(bk_command, ended, 0);
    if (mx::load(sel_adr) != -1 && !set_mode_tries(10)) {
        pro_reset(0);
        set_mode();
    }
    // A cancel written while we finished is void, unless it cancelled a command posted meanwhile;
    // a command posted meanwhile must survive.
    int cancel = BK_CANCEL;
    if (mx::compare_exchange(bk_command, cancel, 0))
        if (int unstarted = posted.exchange(0); unstarted > 0) cancel_unstarted(unstarted);
    mx::store(exp_komm, mx::pro::fc::kNone);
    mx::store(exp_komm_hf, mx::pro::sent::kAwaitNone);
}

MERIX_API int bk_connect(int sno, int mode)
{
    if (!set_mode_tries(10)) return give_up(BK_NO_CONNECTION);
    if (pro_select(sno) != mx::pro::sent::kOk) return give_up(BK_NO_CONNECTION);
    for (int i = 0; i < 3; ++i) {
        int r = pro_wake(sno, mode, kWakeMs);
        if (mx::load(bk_command) == BK_CANCEL) return give_up(BK_CANCELLED);
        if (r != mx::pro::kNoStatus) return BK_OK;
    }
    msg_beep(MSG_BEEP_WARNING);
    return give_up(BK_NO_CONNECTION);
}

MERIX_API int bk_disconnect(int sno, int mode)
{
    bool answered = false;
    for (int i = 0; i < 3 && !answered; ++i) {
        if (mode == 0) {
            answered = pro_release(sno, kReplyMs) != mx::pro::kNoStatus;
        } else {
            int status = pro_wake(sno, 1, kReplyMs);
            answered = status != mx::pro::kNoStatus;
            if (answered && kBootVerdict[boot_state(status)])
                MainMessageSet(kBootVerdict[boot_state(status)], sno & 0xFFFFFF);
        }
    }
    if (!answered) msg_beep(MSG_BEEP_WARNING);
    mx::pro::sleep_ms(10);
    set_mode();
    return BK_OK;
}

MERIX_API int bk_read_blocks(int sno, int adr, uint8_t *buffer, int len, int mode)
{
    for (int i = 0; i < 3; ++i)
        if (pro_read_block(sno, adr, len, buffer, kReplyMs, mode) == mx::pro::block::kDone) return BK_OK;
    mx::bk::set_result(BK_ERROR);
    MainMessageSet("%s", Bk_u[LANG_BKU_LOST_RCF1]);
    return BK_ERROR;
}

MERIX_API int bk_read_header(int sno, int mode)
{
    for (int i = 0; i < 10; ++i) {
        if (pro_read_header(sno, 0, kReplyMs) != mx::pro::block::kDone) continue;
        int size = mx::pro::reply_len();
        if (size != VP_HEADER_SIZE) {
            mx::bk::set_result(BK_ERROR);
            MainMessageSet(Bk_u[LANG_BKU_DATA_SIZE], size);
            return BK_ERROR;
        }
        std::memcpy(vp_dinfo.map, mx::pro::reply_data().data(), VP_HEADER_SIZE);
        return BK_OK;
    }
    mx::bk::set_result(BK_ERROR);
    MainMessageSet("%s", Bk_u[LANG_BKU_LOST_RDY1]);
    return BK_ERROR;
}

}  // extern "C"
