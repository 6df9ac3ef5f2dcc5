// The list of loggers heard: rows from the library's hello list, selection of the current
// logger, names from the name cache, sound cues, button-press events and live data.
#include "shell_loggerlist.h"

#include "shell_desk.h"
#include "shell_support.h"
#include "shell_windows.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/pro.h>
#include <merix/vp.h>

#include "host/list_markers.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHash>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <cstring>
#include <memory>

namespace {

// The GUI's own marks in a hello entry (name_valid): 1 from the logger's record, -1 from the
// name cache, -2 no usable cache file (not tried again).
constexpr int NAME_FROM_RECORD = 1;
constexpr int NAME_FROM_CACHE = -1;
constexpr int NAME_NO_CACHE = -2;

// The name changes made here all pass through this call, each with one of the three marks above.
void set_entry_name(hello_entry *e, const char *name, int valid) { hello_set_name(e, name, valid); }

// A row's serial, signal and marker, its name, its alarm mark and its signal text, kept apart for
// the painting.
constexpr int ROW_PARTS_ROLE = Qt::UserRole + 1;

// Paints a row with its name elided so that the marker and the alarm mark stay whole at any width
// of the list, and its signal greyed while the dongle is lost: the value is the last one heard,
// not a live one. The item's text stays the whole row.
class RowDelegate : public QStyledItemDelegate {
public:
    // The desk is kept by reference and asked for the link at each paint, so it must outlive the
    // delegate, which parent owns.
    RowDelegate(const shell::DeskWindow &desk, QObject *parent) : QStyledItemDelegate(parent), desk_(desk) {}

    // The style draws everything but the text; the text is then drawn here in three pieces,
    // because one item text cannot have two colours.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QWidget *w = opt.widget;
        QStyle *style = w ? w->style() : QApplication::style();
        const QStringList parts = index.data(ROW_PARTS_ROLE).toStringList();
        // An index without the four parts that rowText builds is drawn by the style as an ordinary
        // item.
        if (parts.size() != 4) {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
            return;
        }
        // The style's own inset of an item's text (QCommonStyle's item text margin).
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
        // The inset comes off both sides, so the width used for eliding is the width the pieces
        // are drawn in.
        const QRect room =
            style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w).adjusted(margin, 0, -margin, 0);
        const QString shown = shell::LoggerListFlow::elidedRow(opt.fontMetrics, parts, room.width());
        // Kept by row number for paintedRow; the hash is mutable because paint is const.
        painted_[index.row()] = shown;
        // With the text left in, the style would draw the row a second time beneath the pieces.
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);  // background, check mark, focus

        const bool selected = opt.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                                : QPalette::Inactive;
        const QColor ink = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        const QColor ground = opt.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
        const bool live = desk_.linkUp();
        const QColor grey = shell::mixed(ink, ground, 0.55);
        // The signal sits in the head, after the serial.
        const qsizetype at = qMax<qsizetype>(0, parts[0].indexOf(parts[3]));
        // With the head "#01A2B3 -70 " and the signal "-70", at is 8: the pieces are "#01A2B3 ",
        // "-70" and the rest with name and alarm mark. The cut is made in the elided row, which
        // works because eliding leaves the head untouched.
        const QString pieces[] = {shown.left(at), shown.mid(at, parts[3].size()), shown.mid(at + parts[3].size())};
        painter->save();
        painter->setFont(opt.font);
        painter->setClipRect(room);
        int x = room.left();
        for (int i = 0; i < 3; ++i) {
            painter->setPen(i == 1 && !live ? grey : ink);
            // QRect::right() is left + width - 1, hence the + 1: in a room from 20 with width 100,
            // right() is 119 and a piece at x = 60 has 60 pixels left.
            painter->drawText(QRect(x, room.top(), room.right() + 1 - x, room.height()),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, pieces[i]);
            x += opt.fontMetrics.horizontalAdvance(pieces[i]);
        }
        painter->restore();
    }

    // Gives an empty string for a row that has not been painted yet.
    QString painted(int row) const { return painted_.value(row); }

private:
    const shell::DeskWindow &desk_;
    mutable QHash<int, QString> painted_;  // what each row showed when it was painted last
};

// The logger identified, else the one selected, else the one current last.
uint32_t current_serial()
{
    uint32_t s = vp_dinfo.nodeinfo.valid ? vp_dinfo.osdata.sno : vp_dinfo.nodeinfo.sel_sno;
    // A serial of 0 counts as none. If this too is 0, refresh makes the first row the current
    // logger.
    return s ? s : vp_dinfo.nodeinfo.last_sno;
}

// Milliseconds since the first call, which itself returns about 0. The start value of
// last_cache_pass_ lies far below that, so the first cache pass is not held back.
qint64 now_ms()
{
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock.elapsed();
}

}  // namespace

namespace shell {

LoggerListFlow::LoggerListFlow(DeskWindow &desk, QListWidget *list, QGroupBox *frame, QObject *parent)
    : QObject(parent), desk_(desk), list_(list), frame_(frame)
{
    setObjectName(QStringLiteral("LoggerListFlow"));
    list_->setItemDelegate(new RowDelegate(desk_, list_));
    list_->setTextElideMode(Qt::ElideNone);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the name gives way instead
    fitToMarks();
    // Only a row change from outside refresh counts as the user's; those refresh makes itself are
    // filtered out by refreshing_.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int) {
        if (!refreshing_) click(true);
    });
    // Setting the mark emits itemChanged again; that second call finds the item checked and ends
    // the recursion.
    connect(list_, &QListWidget::itemChanged, this, [](QListWidgetItem *item) {
        // The check marks carry no choice.
        if (item && item->checkState() != Qt::Checked) item->setCheckState(Qt::Checked);
    });
}

// Head and alarm mark are measured first and the name gets the remainder: with a width of 200 and
// 140 pixels fixed, the name is elided to 60. A list narrower than the fixed parts leaves it 0,
// not a negative width.
QString LoggerListFlow::elidedRow(const QFontMetrics &fm, const QStringList &parts, int width)
{
    const int fixed = fm.horizontalAdvance(parts[0] + parts[2]);
    return parts[0] + fm.elidedText(parts[1], Qt::ElideRight, qMax(0, width - fixed)) + parts[2];
}

// Measures every hexadecimal digit, signal value and marker, since in a proportional font the
// longest text need not be the widest.
int LoggerListFlow::marksWidth(const QFontMetrics &fm)
{
    int digit = 0, signal = 0, marker = 0;
    for (QChar c : QStringLiteral("0123456789ABCDEF")) digit = qMax(digit, fm.horizontalAdvance(c));
    for (int rssi = 0; rssi < 256; ++rssi)
        signal = qMax(signal, fm.horizontalAdvance(QLatin1String(bk_rssi_string(-1, rssi))));
    for (host::Marker m : {host::Marker::Message, host::Marker::Ours, host::Marker::Other, host::Marker::Connected,
                           host::Marker::None})
        marker =
            qMax(marker, fm.horizontalAdvance(QLatin1String(host::marker_text(m, host::MarkerStyle::Compact))));
    // A row carries at most one of the two alarm marks, so the wider one is enough.
    const int alarm = qMax(fm.horizontalAdvance(shell::tr_text(Tavo[LANG_TAVO_ALARM_MARK])),
                           fm.horizontalAdvance(shell::tr_text(Tavo[LANG_TAVO_ALARM_DATA_MARK])));
    // "#%06X %s %s " and the alarm mark.
    return fm.horizontalAdvance(QStringLiteral("#   ")) + 6 * digit + signal + marker + alarm;
}

// The narrowest list still shows every mark whole and the start of a name, also with a scroll bar.
void LoggerListFlow::fitToMarks()
{
    const QFontMetrics fm(list_->font());
    QStyle *style = list_->style();
    QStyleOptionViewItem row;
    row.initFrom(list_);
    // Only the left edge of the text rectangle is read below, so the width merely has to be ample.
    row.rect = QRect(0, 0, 1000, fm.height() + 4);
    row.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    row.font = list_->font();
    row.fontMetrics = fm;
    // The check mark before the text, and the margins the style keeps around it.
    const int check = style->subElementRect(QStyle::SE_ItemViewItemText, &row, list_).left();
    // The same inset that paint takes off both sides; the two must change together.
    const int margins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list_) + 1);
    const int name_start = fm.horizontalAdvance(QStringLiteral("Name\u2026"));
    const int rows = check + margins + marksWidth(fm) + name_start;
    const int frame = 2 * list_->frameWidth() + style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
    list_->setMinimumWidth(rows + frame);
}

QString LoggerListFlow::paintedRow(int row) const
{
    const auto *d = dynamic_cast<const RowDelegate *>(list_->itemDelegate());
    return d ? d->painted(row) : QString();
}

// Builds the text and leaves its parts in row_parts_ for the painting. It takes the entry's
// message marker and adds to the caller's alarm counts, so it should run once per entry and
// refresh.
QString LoggerListFlow::rowText(hello_entry *e, int *active_alarm, int *past_alarm)
{
    const host::Marker marker = host::take_marker(e);  // a text message shows once
    const uint32_t flags = mx::load(e->flags);
    const char *signal = bk_rssi_string(-1, mx::load(e->rssi));
    QString head = QString::asprintf("#%06X %s %s ", static_cast<unsigned>(e->sno), signal,
                                     host::marker_text(marker, host::MarkerStyle::Compact));
    // One byte more than the field, so that a name filling it completely still ends in a zero.
    char name[sizeof e->loggername + 1];
    std::memcpy(name, e->loggername, sizeof e->loggername);
    name[sizeof e->loggername] = 0;
    QString tail;
    const host::AlarmMark alarm = host::alarm_of(flags);
    if (alarm == host::AlarmMark::Active) {
        tail = shell::tr_text(Tavo[LANG_TAVO_ALARM_MARK]);
        ++*active_alarm;
    } else if (alarm == host::AlarmMark::InData) {
        tail = shell::tr_text(Tavo[LANG_TAVO_ALARM_DATA_MARK]);
        ++*past_alarm;
    }
    // The order is fixed: elidedRow uses the first three by index, and paint needs all four.
    row_parts_ = {head, shell::tr_text(name), tail, QLatin1String(signal)};
    return head + row_parts_[1] + tail;
}

// Updates texts in place while the number of rows is unchanged and rebuilds the list otherwise.
// Afterwards it restores the selection and plays at most one sound for what has increased.
void LoggerListFlow::refresh()
{
    if (hello_total_list_size > 190) {
        bk_loggerlist_maintain(2000);
        msg_beep(MSG_BEEP_WARNING);
    }
    // On 0 the rows, the selection and the counters for the sounds stay as they are.
    if (bk_check_hello() == 0) return;
    int rows = hello_user_list_size;
    bool rebuild = list_->count() != rows;

    // Clearing, filling and selecting all can emit currentRowChanged; without this flag each would
    // run click(true) and change the current logger.
    refreshing_ = true;
    list_->setUpdatesEnabled(false);
    uint32_t current = current_serial();
    if (rebuild) list_->clear();
    int active = 0, past = 0, selected = -1;
    for (int l = 0; l < rows; ++l) {
        hello_entry *e = hello_index[l];
        QString text = rowText(e, &active, &past);
        QListWidgetItem *item = list_->item(l);
        if (rebuild) {
            // Constructing the item with the list appends it, so it lands at row l.
            item = new QListWidgetItem(text, list_);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        } else {
            item->setText(text);
        }
        // row_parts_ holds only the row built last, so it must be stored before the next rowText
        // call.
        item->setData(ROW_PARTS_ROLE, row_parts_);
        uint32_t sno = static_cast<uint32_t>(e->sno);
        if (mx::load(e->flags) & HELLO_MEASURE) {
            bool ours =
                (vp_dinfo.nodeinfo.valid && vp_dinfo.osdata.sno == sno) || vp_dinfo.nodeinfo.sel_sno == sno;
            if (ours) {
                desk_.addHistory(shell::tr_fmt(Tavo[LANG_TAVO_MEASURE_BUTTON], sno));
                shell::PlaySoundResource("EINFACH_PING");
            }
            // Cleared for other loggers too, so that a button press heard earlier is not reported
            // once its logger is selected later.
            hello_clear_flags(e, HELLO_MEASURE);
        }
        if (sno == current) selected = l;
    }
    if (rebuild) frame_->setTitle(shell::tr_fmt(Tavo[LANG_TAVO_AVAILABLE], list_->count(), hello_total_list_size));
    // A current logger that has dropped out of the list leaves no row selected, but its serial
    // stays in vp_dinfo, so its row is selected again when it returns.
    if (selected >= 0) list_->setCurrentRow(selected);
    else list_->setCurrentRow(-1);
    refreshing_ = false;
    // No logger has been current yet: the first row is taken. The row is set under the flag and
    // click is called directly with false, so the choice is made once and without the click sound.
    if (current == 0 && list_->count() > 0) {
        refreshing_ = true;
        list_->setCurrentRow(0);
        refreshing_ = false;
        click(false);
    }
    list_->setUpdatesEnabled(true);

    // Active alarms go before past ones, and these before new rows. From 1 active alarm to 2 the
    // long alarm sounds, even if a row was added as well; an unchanged or lower count is silent.
    // The counts are stored either way, so a fall followed by a rise sounds again.
    if (active > last_active_alarms_) shell::PlaySoundResource("ALARM_LANG");
    else if (past > last_past_alarms_) shell::PlaySoundResource("ALARM_PING");
    else if (rows > last_user_size_) shell::PlaySoundResource("EINFACH_PING");
    last_active_alarms_ = active;
    last_past_alarms_ = past;
    last_user_size_ = rows;
}

// Borrows the global record vp_dinfo to read each file, so nothing else may rely on its contents
// during the pass.
void LoggerListFlow::loadCachedNames()
{
    qint64 now = now_ms();
    // The flag turns away a call that arrives while a pass is still running.
    if (cache_pass_running_ || now - last_cache_pass_ < 2000) return;
    cache_pass_running_ = true;
    last_cache_pass_ = now;
    // Reading a parameter file replaces the record; the current logger's record comes back.
    auto saved = std::make_unique<vp_dinfo_t>(vp_dinfo);
    for (int l = 0; l < hello_user_list_size; ++l) {
        hello_entry *e = hello_index[l];
        // Entries with a name or any mark are skipped, so a missing file is not looked for at
        // every pass.
        if (e->loggername[0] != 0 || mx::load(e->name_valid) != 0) continue;
        char path[GL_PATH_SIZE + 32];
        // The file name has no leading zeros, unlike the row: #01A2B3 is read from temp/1A2B3.tmp.
        snprintf(path, sizeof path, "%stemp/%X.tmp", gl_path, static_cast<unsigned>(e->sno));
        if (vp_read_par(path) != 0) {
            set_entry_name(e, nullptr, NAME_NO_CACHE);
        } else {
            char name[32];
            // The brackets tell a cached name from one out of the logger's record. The text is cut
            // to 22 characters: a name of 20 keeps both brackets, a longer one loses the closing
            // one.
            snprintf(name, sizeof name, "(%s)", vp_dinfo.userdata.loggername);
            name[22] = 0;
            set_entry_name(e, name, NAME_FROM_CACHE);
        }
        // Restored after a failed read as well, since that may already have altered the record.
        vp_dinfo = *saved;
    }
    cache_pass_running_ = false;
}

// Replaces a bracketed cached name as well. Without a serial in the record, as after click has
// chosen another logger, nothing is stored.
void LoggerListFlow::storeLoggerName()
{
    uint32_t sno = vp_dinfo.osdata.sno;
    if (sno == 0) return;
    for (int l = 0; l < hello_user_list_size; ++l) {
        hello_entry *e = hello_index[l];
        if (static_cast<uint32_t>(e->sno) != sno) continue;
        char name[VP_LOGGERNAME_LEN + 1];
        snprintf(name, sizeof name, "%s", vp_dinfo.userdata.loggername);
        set_entry_name(e, name, NAME_FROM_RECORD);
        return;
    }
}

// Selecting the identified or already selected logger changes nothing. Any other choice drops the
// identification, so that the logger must be identified before its buttons work again.
void LoggerListFlow::click(bool sender)
{
    int row = list_->currentRow();
    // The hello list can have changed since the rows were built, so the row is checked against its
    // present size.
    if (row < 0 || row >= hello_user_list_size) return;
    uint32_t s = static_cast<uint32_t>(hello_index[row]->sno);
    if (vp_dinfo.nodeinfo.valid) {
        if (vp_dinfo.osdata.sno == s) return;
        vp_dinfo.nodeinfo.sel_sno = s;
        vp_dinfo.nodeinfo.valid = 0;
        desk_.setHistoryTitle(shell::tr_text(Tavo[LANG_TAVO_NO_CURRENT_SELECT]));
        desk_.enableLoggerButtons(false);
    } else if (vp_dinfo.nodeinfo.sel_sno == s) {
        return;
    }
    // The record still describes the previous logger; without a serial it can no longer be taken
    // for the new one.
    vp_dinfo.osdata.sno = 0;
    vp_dinfo.nodeinfo.sel_sno = s;
    desk_.enableIdentify(true);
    desk_.addHistory(QString());
    if (sender) shell::PlaySoundResource("KLICK");
    desk_.setHistoryTitle(shell::tr_fmt(Tavo[LANG_TAVO_SELECTED], s));
    // current_serial falls back on this when neither an identified nor a selected logger is left.
    vp_dinfo.nodeinfo.last_sno = s;
    desk_.addHistory(shell::tr_fmt(Tavo[LANG_TAVO_H_SELECTED], s));
}

void LoggerListFlow::handleLiveData()
{
    if (!live_user.valid) return;
    // Taken off first, so that one reception is handled once.
    live_user.valid = 0;
    // Values are shown only for an identified logger; one that is merely selected gets the hint,
    // like the others.
    if (vp_dinfo.nodeinfo.valid && vp_dinfo.osdata.sno == static_cast<uint32_t>(live_user.sno)) {
        for (vp_wert_t &w : vp_werte) w.count = 0;
        int len = live_user.len;
        // The received length is held between 0 and the smaller of the two buffers, so the copy
        // neither reads nor writes past an end.
        if (len < 0) len = 0;
        if (len > static_cast<int>(sizeof vp_zeile.data)) len = sizeof vp_zeile.data;
        if (len > static_cast<int>(sizeof live_user.data)) len = sizeof live_user.data;
        std::memcpy(vp_zeile.data, live_user.data, static_cast<size_t>(len));
        vp_zeile.len = static_cast<uint32_t>(len);
        desk_.showMeasures(false);
        shell::PlaySoundResource("LIVE_ARP");
    } else {
        // Once per logger: a logger sends live data every second, the hint need not follow it.
        if (live_hint_serial_ != static_cast<uint32_t>(live_user.sno))
            desk_.addLive(shell::tr_text(Tavo[LANG_TAVO_H_LIVE_DATA]));
        live_hint_serial_ = static_cast<uint32_t>(live_user.sno);
        shell::PlaySoundResource("LIVE_ARP");
    }
}

}  // namespace shell
