// The program setup dialog: settings copied into the globals at OK, and the service actions,
// which talk to the engine at once and wait for it without freezing the window.
#include "TSettingsForm.h"

#include "TEchoDlg.h"
#include "TFormShell.h"
#include "TPathSelForm.h"
#include "TTerminalForm.h"
#include "TTransfer.h"
#include "qt_manual.h"
#include "shell_dialog_command.h"
#include "shell_edit.h"
#include "shell_support.h"
#include "shell_texts.h"

#include <merix/atomic.hpp>
#include <merix/bk.h>
#include <merix/gl.h>
#include <merix/lang.h>
#include <merix/msg.h>
#include <merix/pro.h>
#include <merix/vp_dinfo.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace {

// Fills a modal dialog from program globals, writes edited settings back when OK is pressed, and
// runs logger and dongle commands straight from its service buttons. showEvent calls FormActivate,
// which loads the widgets and normally leaves OK disabled; edits and several service actions
// enable it. OKButtonClick stores the fields and sets Result to 1. A language choice bypasses OK:
// it changes gl_lang at once, sets LanguageChanged and rejects the dialog. Commands go through
// shared run helpers whose prepare step changes shared state just when the engine takes the post,
// so a refused command leaves that state as it was.
QString S(int i) { return shell::tr_text(Setu[i]); }

const QString kBuiltinLanguage = QStringLiteral("English");
// Sets both the wrap point of the channel spin button and the number of scan rows read by
// LowestNoiseChannel and EnergyText, so the scan table needs at least this many rows.
constexpr int kHfChannels = 3;
constexpr int kRadioPseudoStep = 12;

// SP_CustomBase serves as the "no icon" marker, which is why the default argument leaves the
// button with text alone.
QPushButton *make_push(QWidget *parent, const char *name, QStyle::StandardPixmap icon = QStyle::SP_CustomBase)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    if (icon != QStyle::SP_CustomBase) b->setIcon(parent->style()->standardIcon(icon));
    return b;
}

// The field is read-only, so its text comes from FormActivate or browse. The limit counts
// characters and leaves one place for the terminating null of the global buffer; store_path
// applies the limit again in bytes.
QLineEdit *make_path_edit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->setMaxLength(GL_PATH_SIZE - 1);
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 36);
    return e;
}

// The destination must hold GL_PATH_SIZE bytes. snprintf cuts a longer path to GL_PATH_SIZE - 1
// bytes and still terminates it, which matters because one character can take several bytes in the
// local encoding.
void store_path(char *dst, const QString &text)
{
    QByteArray bytes = text.toLocal8Bit();
    std::snprintf(dst, GL_PATH_SIZE, "%s", bytes.constData());
}

}  // namespace

// The two build methods run first because the layout below takes the groups they create.
// setLanguageTexts runs last, since it writes to widgets from both groups and to the OK and Cancel
// buttons without null checks. The sub-dialogs are children of this dialog and are destroyed with
// it.
TSettingsForm::TSettingsForm(TFormShell *shell) : QDialog(shell), Shell(shell)
{
    setObjectName(QStringLiteral("SettingsForm"));
    setModal(true);
    // A replaceable function object, so the firmware methods do not depend on a real file dialog.
    // An empty string means cancelled, and both callers stop on it.
    ChooseBinFile = [this](const QString &title) {
        QFileDialog dialog(this, title);
        shell::set_dialog_filter(dialog, QStringLiteral("BIN (*.BIN)|*.BIN"));
        dialog.setObjectName(QStringLiteral("OpenBinDialog"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (dialog.exec() != QDialog::Accepted) return QString();
        return dialog.selectedFiles().value(0);
    };

    buildGeneral();
    buildService();

    OKButton = make_push(this, "OKButton");
    OKButton->setDefault(true);
    Cancel = make_push(this, "Cancel");
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(OKButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(Cancel, QDialogButtonBox::RejectRole);
    connect(OKButton, &QPushButton::clicked, this, &TSettingsForm::OKButtonClick);
    connect(Cancel, &QPushButton::clicked, this, &TSettingsForm::CancelClick);

    auto *groups = new QHBoxLayout;
    groups->addWidget(GeneralGroup, 3);
    groups->addWidget(ServiceGroup, 2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(groups, 1);
    layout->addWidget(buttons);

    PathSelForm = new TPathSelForm(this);
    EchoDlg = new TEchoDlg(this);
    // A child of this dialog, so that it takes input while the setup is open; it stays open
    // when the setup closes.
    TerminalForm = new TTerminalForm(this);

    setLanguageTexts();
}

void TSettingsForm::buildGeneral()
{
    GeneralGroup = new QGroupBox(this);
    GeneralGroup->setObjectName(QStringLiteral("GeneralGroup"));
    QWidget *g = GeneralGroup;

    DataPathLabel = MakeNamed<QLabel>(g, "DataPathLabel");
    DataPathEdit = make_path_edit(g, "DataPathEdit");
    DataPathButton = make_push(g, "DataPathButton", QStyle::SP_DirOpenIcon);
    ExportPathLabel = MakeNamed<QLabel>(g, "ExportPathLabel");
    ExportPathEdit = make_path_edit(g, "ExportPathEdit");
    ExportPathButton = make_push(g, "ExportPathButton", QStyle::SP_DirOpenIcon);
    // The path fields cannot be typed in, so the label's shortcut key leads to the browse button
    // instead.
    DataPathLabel->setBuddy(DataPathButton);
    ExportPathLabel->setBuddy(ExportPathButton);

    GermanFloat = MakeNamed<QCheckBox>(g, "GermanFloat");
    ExtInfoCheck = MakeNamed<QCheckBox>(g, "ExtInfoCheck");
    OpenCheck = MakeNamed<QCheckBox>(g, "OpenCheck");
    PlotixCheck = MakeNamed<QCheckBox>(g, "PlotixCheck");
    BuiltinViewCheck = MakeNamed<QCheckBox>(g, "BuiltinViewCheck");
    MiniUpload = MakeNamed<QCheckBox>(g, "MiniUpload");
    WakeFlagCheck = MakeNamed<QCheckBox>(g, "WakeFlagCheck");

    LanguageLabel = MakeNamed<QLabel>(g, "LanguageLabel");
    ComboBox1 = new QComboBox(g);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    LanguageLabel->setBuddy(ComboBox1);

    auto *grid = new QGridLayout(g);
    grid->addWidget(DataPathLabel, 0, 0, 1, 2);
    grid->addWidget(DataPathEdit, 1, 0);
    grid->addWidget(DataPathButton, 1, 1);
    grid->addWidget(ExportPathLabel, 2, 0, 1, 2);
    grid->addWidget(ExportPathEdit, 3, 0);
    grid->addWidget(ExportPathButton, 3, 1);
    grid->setRowMinimumHeight(4, 8);
    // Rows 0 to 3 hold the paths and row 4 is a gap. The seven check boxes take rows 5 to 11, the
    // language line row 12, and the empty row 13 gets the stretch that pushes everything up. A
    // further check box moves the later rows by itself, but must also join the list that connects
    // the clicks.
    int row = 5;
    for (QCheckBox *c :
         {GermanFloat, ExtInfoCheck, OpenCheck, PlotixCheck, BuiltinViewCheck, MiniUpload, WakeFlagCheck})
        grid->addWidget(c, row++, 0, 1, 2);
    auto *languageRow = new QHBoxLayout;
    languageRow->addWidget(LanguageLabel);
    languageRow->addWidget(ComboBox1);
    languageRow->addStretch(1);
    grid->addLayout(languageRow, row++, 0, 1, 2);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(0, 1);

    connect(DataPathButton, &QPushButton::clicked, this, &TSettingsForm::DataPathButtonClick);
    connect(ExportPathButton, &QPushButton::clicked, this, &TSettingsForm::ExportPathButtonClick);
    for (QLineEdit *e : {DataPathEdit, ExportPathEdit}) {
        // textChanged also fires when code sets the text, so filling the fields in FormActivate
        // enables OK as a side effect. FormActivate therefore has to settle the state of OK after
        // the fields are filled.
        connect(e, &QLineEdit::textChanged, this, &TSettingsForm::DataPathEditChange);
        // A long path shows its end; the hint shows it whole.
        connect(e, &QLineEdit::textChanged, e, [e](const QString &t) {
            e->setToolTip(QDir::toNativeSeparators(t));
            e->setCursorPosition(int(t.size()));
        });
    }
    // clicked, not toggled: filling the boxes at activation is no change.
    for (QCheckBox *c :
         {GermanFloat, ExtInfoCheck, OpenCheck, PlotixCheck, BuiltinViewCheck, MiniUpload, WakeFlagCheck})
        connect(c, &QCheckBox::clicked, this, &TSettingsForm::DataPathEditChange);
    // activated: only the user's choice counts as a change.
    connect(ComboBox1, &QComboBox::activated, this, &TSettingsForm::ComboBox1Change);
}

void TSettingsForm::buildService()
{
    ServiceGroup = new QGroupBox(this);
    ServiceGroup->setObjectName(QStringLiteral("ServiceGroup"));
    QWidget *g = ServiceGroup;

    FirmwareButton = make_push(g, "FirmwareButton", QStyle::SP_ArrowUp);
    DongleUpdate = make_push(g, "DongleUpdate", QStyle::SP_DriveNetIcon);
    EchoButton = make_push(g, "EchoButton", QStyle::SP_BrowserReload);
    TerminalButton = make_push(g, "TerminalButton", QStyle::SP_ComputerIcon);
    GSMActionButton = make_push(g, "GSMActionButton", QStyle::SP_DialogYesButton);
    GSMLabel = MakeNamed<QLabel>(g, "GSMLabel");
    RadioShutdown = make_push(g, "RadioShutdown", QStyle::SP_MediaStop);
    RadioEnable = make_push(g, "RadioEnable", QStyle::SP_MediaPlay);
    ChannelLabel = MakeNamed<QLabel>(g, "ChannelLabel");
    HfChanNo = new QLineEdit(g);
    HfChanNo->setObjectName(QStringLiteral("HfChanNo"));
    HfChanNo->setReadOnly(true);
    HfChanNo->setAlignment(Qt::AlignCenter);
    HfChanNo->setFixedWidth(HfChanNo->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 16);
    // The number field beside it is read-only, so the channel changes through these steps or
    // BestHF. Both end in setHfChannel, which updates the number after the engine has taken the
    // command.
    CSpinHfChannel = new SpinButton(g);
    CSpinHfChannel->setObjectName(QStringLiteral("CSpinHfChannel"));
    // Each step talks to the dongle: no auto-repeat.
    CSpinHfChannel->UpButton->setAutoRepeat(false);
    CSpinHfChannel->DownButton->setAutoRepeat(false);
    BestHF = make_push(g, "BestHF");
    ChannelLabel->setBuddy(CSpinHfChannel);
    EnergyLabel = MakeNamed<QLabel>(g, "EnergyLabel");

    auto *layout = new QVBoxLayout(g);
    layout->addWidget(FirmwareButton);
    layout->addWidget(DongleUpdate);
    layout->addSpacing(6);
    layout->addWidget(EchoButton);
    layout->addWidget(TerminalButton);
    auto *gsmRow = new QHBoxLayout;
    gsmRow->addWidget(GSMActionButton, 1);
    gsmRow->addWidget(GSMLabel);
    layout->addLayout(gsmRow);
    layout->addSpacing(6);
    auto *radioRow = new QHBoxLayout;
    radioRow->addWidget(RadioShutdown);
    radioRow->addWidget(RadioEnable);
    layout->addLayout(radioRow);
    auto *channelRow = new QHBoxLayout;
    channelRow->addWidget(ChannelLabel);
    channelRow->addWidget(HfChanNo);
    channelRow->addWidget(CSpinHfChannel);
    channelRow->addWidget(BestHF, 1);
    layout->addLayout(channelRow);
    layout->addWidget(EnergyLabel);
    layout->addStretch(1);
    for (QPushButton *b : {FirmwareButton, DongleUpdate, EchoButton, TerminalButton, GSMActionButton})
        b->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 8px;"));

    connect(FirmwareButton, &QPushButton::clicked, this, &TSettingsForm::FirmwareButtonClick);
    connect(DongleUpdate, &QPushButton::clicked, this, &TSettingsForm::DongleUpdateClick);
    connect(EchoButton, &QPushButton::clicked, this, &TSettingsForm::EchoButtonClick);
    connect(TerminalButton, &QPushButton::clicked, this, &TSettingsForm::TerminalButtonClick);
    connect(GSMActionButton, &QPushButton::clicked, this, &TSettingsForm::GSMActionButtonClick);
    connect(RadioShutdown, &QPushButton::clicked, this, &TSettingsForm::RadioShutdownClick);
    connect(RadioEnable, &QPushButton::clicked, this, &TSettingsForm::RadioEnableClick);
    connect(CSpinHfChannel, &SpinButton::upClicked, this, &TSettingsForm::CSpinHfChannelUpClick);
    connect(CSpinHfChannel, &SpinButton::downClicked, this, &TSettingsForm::CSpinHfChannelDownClick);
    connect(BestHF, &QPushButton::clicked, this, &TSettingsForm::BestHFClick);
}

// Called from the constructor and again at each activation, so the texts follow the tables as they
// stand when the dialog opens. It touches no setting and does not change the state of OK.
void TSettingsForm::setLanguageTexts()
{
    setWindowTitle(S(LANG_SETU_CAPTION));
    OKButton->setText(S(LANG_SETU_OK));
    Cancel->setText(S(LANG_SETU_CANCEL));
    GeneralGroup->setTitle(S(LANG_SETU_GENERAL_GROUP));
    ServiceGroup->setTitle(S(LANG_SETU_SERVICE_GROUP));
    DataPathLabel->setText(S(LANG_SETU_DATA_PATH_LABEL));
    ExportPathLabel->setText(S(LANG_SETU_EXPORT_PATH_LABEL));
    LanguageLabel->setText(S(LANG_SETU_LANGUAGE_LABEL));
    DataPathButton->setText(S(LANG_SETU_BROWSE_DATA));
    ExportPathButton->setText(S(LANG_SETU_BROWSE_EXPORT));
    // Pairs each box with its text and hint from the Setu table. MiniUpload and WakeFlagCheck are
    // set separately below because their texts come from the Desk table.
    struct {
        QCheckBox *c;
        lang_setu text, hint;
    } checks[] = {
        {GermanFloat, LANG_SETU_DECIMAL_COMMA, LANG_SETU_DECIMAL_COMMA_HINT},
        {ExtInfoCheck, LANG_SETU_EXTENDED_INFO, LANG_SETU_EXTENDED_INFO_HINT},
        {OpenCheck, LANG_SETU_OPEN_CSV, LANG_SETU_OPEN_CSV_HINT},
        {PlotixCheck, LANG_SETU_OPEN_PLOTIX, LANG_SETU_OPEN_PLOTIX_HINT},
        {BuiltinViewCheck, LANG_SETU_OPEN_TEXT, LANG_SETU_OPEN_TEXT_HINT},
    };
    for (auto &c : checks) {
        c.c->setText(S(c.text));
        c.c->setToolTip(S(c.hint));
    }
    MiniUpload->setText(shell::desk(DESK_MINI_UPLOAD));
    WakeFlagCheck->setText(shell::desk(DESK_MASTERMODE));
    WakeFlagCheck->setToolTip(shell::desk(DESK_MASTERMODE_HINT));
    GSMLabel->setText(S(LANG_SETU_IDENTIFY_FIRST));
    FirmwareButton->setText(S(LANG_SETU_LOGGER_FIRMWARE));
    EchoButton->setText(S(LANG_SETU_ECHOTEST));
    TerminalButton->setText(S(LANG_SETU_TERMINAL));
    GSMActionButton->setText(S(LANG_SETU_GPRS_MAIL));
    DongleUpdate->setText(S(LANG_SETU_DONGLE_FIRMWARE));
    RadioShutdown->setText(shell::desk(DESK_RADIO_OFF));
    RadioShutdown->setToolTip(shell::desk(DESK_RADIO_OFF_HINT));
    RadioEnable->setText(shell::desk(DESK_RADIO_ON));
    RadioEnable->setToolTip(shell::desk(DESK_RADIO_ON_HINT));
    ChannelLabel->setText(shell::desk(DESK_HF_CHANNEL));
    CSpinHfChannel->setToolTip(shell::desk(DESK_HF_CHANNEL_HINT));
    BestHF->setText(shell::desk(DESK_BEST_CHANNEL));
    BestHF->setToolTip(shell::desk(DESK_BEST_CHANNEL_HINT));
}

// An identified logger supplies its own serial number; otherwise the selected one counts.
// FormActivate takes 0 as "no logger" and then disables the echo test and the firmware update.
uint32_t TSettingsForm::currentSerial() const
{
    return vp_dinfo.nodeinfo.valid ? vp_dinfo.osdata.sno : vp_dinfo.nodeinfo.sel_sno;
}

void TSettingsForm::showEvent(QShowEvent *event)
{
    // A window coming back from the task bar is no new opening: the user's edits stay.
    if (!event->spontaneous()) FormActivate();
    QDialog::showEvent(event);
}

// Reloads every setting from the globals, so edits left from a cancelled opening are dropped.
// Result, LanguageChanged and FirmwareUpdated are cleared here as well, so the caller must read
// them before the dialog is shown again.
void TSettingsForm::FormActivate()
{
    setLanguageTexts();
    Result = 0;
    LanguageChanged = false;
    bool haveLogger = currentSerial() != 0;
    EchoButton->setEnabled(haveLogger);
    FirmwareButton->setEnabled(haveLogger);

    DataPathEdit->setText(QString::fromLocal8Bit(global_datapath));
    ExportPathEdit->setText(QString::fromLocal8Bit(global_exportpath));
    GermanFloat->setChecked(global_germanfloat_flag != 0);
    ExtInfoCheck->setChecked(global_extinfo_flag != 0);
    OpenCheck->setChecked(global_shellview_flag != 0);
    PlotixCheck->setChecked(global_plotix_flag != 0);
    BuiltinViewCheck->setChecked(global_intview_flag != 0);
    MiniUpload->setChecked(global_miniupload_flag != 0);
    WakeFlagCheck->setChecked(mx::load(auto_wake_bit) != 0);
    FirmwareUpdated = 0;

    // The mail action needs an identified logger that reports both a GSM type and a GSM mode other
    // than 0. Without identification the label beside the button shows the text that was set for
    // that case.
    if (vp_dinfo.nodeinfo.valid) {
        GSMLabel->setVisible(false);
        GSMActionButton->setEnabled(vp_dinfo.osdata.gsm_typ != 0 && vp_dinfo.gsmdata.gsm_mode != 0);
    } else {
        GSMLabel->setVisible(true);
        GSMActionButton->setEnabled(false);
    }

    // A language file put in place since the last showing is offered too.
    ComboBox1->clear();
    // Refilling the list emits no activated signal, so it does not count as a language change. If
    // gl_lang is not in the list, findText gives -1 and the box shows no selection.
    ComboBox1->addItems(InstalledLanguages());
    ComboBox1->setCurrentIndex(ComboBox1->findText(QString::fromLocal8Bit(gl_lang), Qt::MatchExactly));

    // The channel controls and the noise line are shown just for a dongle on the 2.4 GHz band. The
    // number displayed is global_hf_kanal itself, which counts from 1.
    bool band24 = mx::load(pc_dong_frq) == PRO_BAND_24GHZ;
    for (QWidget *w : {static_cast<QWidget *>(BestHF), static_cast<QWidget *>(ChannelLabel),
                       static_cast<QWidget *>(CSpinHfChannel), static_cast<QWidget *>(HfChanNo),
                       static_cast<QWidget *>(EnergyLabel)})
        w->setVisible(band24);
    if (band24) HfChanNo->setText(QString::number(global_hf_kanal));

    // Joins the two version parts into one number for the comparison: 2 and 0 give 200 and show
    // the radio buttons, while 1 and 99 give 199 and hide them.
    bool radioSwitch = mx::load(pc_dong_ver_h) * 100 + mx::load(pc_dong_ver_l) >= 200;
    RadioShutdown->setVisible(radioSwitch);
    RadioEnable->setVisible(radioSwitch);

    FollowLink(mx::load(pro_link_state) == PRO_LINK_UP);
    // This must come after the fields are filled, because their textChanged signals enable OK.
    // While the terminal window is visible the button is left as it is, so an OK enabled by
    // earlier service work is not taken back.
    if (!TerminalForm->isVisible()) OKButton->setEnabled(false);
}

// Disabling the group disables its buttons without losing their own settings. When the link
// returns, a button that FormActivate disabled for lack of a logger stays disabled.
void TSettingsForm::FollowLink(bool up)
{
    ServiceGroup->setEnabled(up);
    ServiceGroup->setToolTip(up ? QString() : shell::desk(DESK_LINK_LOST_HINT));
}

// Shared by the path fields and the check boxes: it records that something changed, not what, and
// OKButtonClick then stores all of the fields.
void TSettingsForm::DataPathEditChange() { OKButton->setEnabled(true); }

void TSettingsForm::OKButtonClick()
{
    store_path(global_datapath, DataPathEdit->text());
    store_path(global_exportpath, ExportPathEdit->text());
    global_germanfloat_flag = GermanFloat->isChecked() ? 1 : 0;
    global_extinfo_flag = ExtInfoCheck->isChecked() ? 1 : 0;
    global_shellview_flag = OpenCheck->isChecked() ? 1 : 0;
    global_plotix_flag = PlotixCheck->isChecked() ? 1 : 0;
    global_intview_flag = BuiltinViewCheck->isChecked() ? 1 : 0;
    global_miniupload_flag = MiniUpload->isChecked() ? 1 : 0;
    // Compared with the current mode before anything is sent, so pressing OK with this box
    // unchanged posts no command. The other settings are already stored by then, and the dialog
    // closes with Result 1 whether or not the engine takes the post.
    const int wake = WakeFlagCheck->isChecked() ? 1 : 0;
    // The mode byte is the command's input: written only once the post is taken, so a busy
    // engine (which beeps) keeps the dongle's mode and the setting as they were.
    if (wake != mx::load(auto_wake_bit))
        shell::run_dialog_command(BK_WAKE_MODE, [wake] { mx::store(auto_wake_bit, wake); });
    Result = 1;
    accept();
}

void TSettingsForm::CancelClick() { reject(); }

// Result is tested instead of the return value of exec; the chooser clears it on showing and sets
// it to 1 when a folder is taken. OK is enabled explicitly because choosing the same folder again
// leaves the text unchanged and emits no textChanged.
void TSettingsForm::browse(QLineEdit *edit)
{
    PathSelForm->setDirectory(edit->text());
    PathSelForm->exec();
    if (PathSelForm->Result != 1) return;
    edit->setText(PathSelForm->Directory);
    OKButton->setEnabled(true);
}

void TSettingsForm::DataPathButtonClick() { browse(DataPathEdit); }

void TSettingsForm::ExportPathButtonClick() { browse(ExportPathEdit); }

// activated also fires when the current entry is picked again, hence the comparison with gl_lang.
// The language file must be in place before gl_lang changes; if ProvideLanguage fails, the old
// language stays. Leaving through reject means that other edits in the dialog are not stored.
void TSettingsForm::ComboBox1Change(int index)
{
    QString text = ComboBox1->itemText(index);
    QByteArray name = text.toLocal8Bit();
    if (name.size() <= 1 || std::strcmp(name.constData(), gl_lang) == 0) return;
    if (!ProvideLanguage(text)) return;
    Message(MSG_MESSAGE, Setu[LANG_SETU_LANGUAGE_CHANGED], name.constData());
    std::snprintf(gl_lang, GL_LANG_SIZE, "%s", name.constData());
    LanguageChanged = true;
    reject();  // the caller closes the main window, which writes the settings
}

// The order matters: ProvideLanguage copies into the first folder and searches the rest. Paths are
// cleaned so that two spellings of one folder, such as with and without a trailing slash, compare
// equal; the list then has a single entry and there is nothing to copy from.
QStringList TSettingsForm::LanguageFolders()
{
    QStringList folders{QDir::cleanPath(QString::fromLocal8Bit(gl_path)),
                        QDir::cleanPath(qtbridge::shared_folder())};
    folders.removeDuplicates();
    return folders;
}

QStringList TSettingsForm::InstalledLanguages()
{
    QStringList names;
    for (const QString &folder : LanguageFolders()) {
        // set_lang opens exactly "<name>.lng": other cases of the extension would not load.
        QDir dir(folder, QStringLiteral("*.lng"), QDir::Name, QDir::Files | QDir::Readable | QDir::CaseSensitive);
        for (const QString &file : dir.entryList()) {
            // Removes the four characters of ".lng", so "German.lng" becomes "German". The name
            // must be shorter than GL_LANG_SIZE in bytes to leave room for the null in gl_lang. A
            // name found in both folders is listed once, and a file named like the built-in
            // language is skipped because that entry is added below.
            QString name = file.chopped(4);
            bool fits = !name.isEmpty() && name.toLocal8Bit().size() < GL_LANG_SIZE;
            if (fits && name.compare(kBuiltinLanguage, Qt::CaseInsensitive) != 0 && !names.contains(name))
                names << name;
        }
    }
    // Sorting comes before the prepend, so the built-in language stays first whatever the other
    // names are.
    names.sort(Qt::CaseInsensitive);
    names.prepend(kBuiltinLanguage);
    return names;
}

// Returns false just when a source file was found but could not be copied, after showing the
// error. The built-in language needs no file, and a file already in the first folder is left
// untouched.
bool TSettingsForm::ProvideLanguage(const QString &name)
{
    const QString file = name + QStringLiteral(".lng");
    const QStringList folders = LanguageFolders();
    QString target = QDir(folders.first()).filePath(file);
    if (name == kBuiltinLanguage || QFileInfo::exists(target)) return true;
    // An installed program keeps its settings in the user's folder, where set_lang reads: the
    // shipped file goes there once; a file of the user's own wins.
    for (const QString &folder : folders.mid(1)) {
        QString source = QDir(folder).filePath(file);
        if (!QFileInfo::exists(source)) continue;
        if (QFile::copy(source, target)) return true;
        Message(MSG_ERROR, Desk[DESK_CANT_WRITE], target.toLocal8Bit().constData());
        return false;
    }
    return true;  // gone since the list was filled: set_lang will say so at the next start
}

// The command is posted first and the echo window opens after the engine has taken it.
void TSettingsForm::EchoButtonClick()
{
    // A busy engine runs no echo: the window would follow, and cancel, another command.
    if (host::post_command(BK_ECHO) == host::Post::Ok) EchoDlg->exec();
    else msg_beep(MSG_BEEP_ERROR);
    OKButton->setEnabled(true);
}

void TSettingsForm::TerminalButtonClick()
{
    TerminalForm->Open();
    OKButton->setEnabled(true);
}

void TSettingsForm::GSMActionButtonClick()
{
    // The text command addresses the identified logger only.
    if (!vp_dinfo.nodeinfo.valid || !host::engine_idle()) {
        msg_beep(MSG_BEEP_WARNING);
        return;
    }
    // From here to the restore below there must be no early return, or the wait cursor would stay
    // on. The command's failure is therefore kept in a flag and reported through the terminal.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TerminalForm->Open();
    TerminalForm->TerminalWrite(S(LANG_SETU_GSM_MAIL_STARTING));
    bool failed = !shell::run_text_command(BK_ASCII, "m").ok();
    // Plain indexes into the Setu table, 28 after a failure and 29 after success. Reordering that
    // table changes which texts appear here.
    TerminalForm->TerminalWrite(S(failed ? 28 : 29));
    msg_beep(failed ? MSG_BEEP_WARNING : MSG_BEEP_DEFAULT);
    QApplication::restoreOverrideCursor();
    MainMessageDisplay();
    OKButton->setEnabled(true);
}

// The question comes before the file choice, and both can end the method with FirmwareUpdated
// still 0. Once a file has been chosen the flag is set whatever happens next, and a load length of
// 0 or less skips the programming.
void TSettingsForm::FirmwareButtonClick()
{
    // setHfChannel stores (channel - 1) * 100 here, so 0 means channel 1. On channel 2 the value
    // is 100 and the update is refused before any question is asked.
    if (mx::load(bk_kanal) != 0) {
        Message(MSG_ERROR, "%s", Desk[DESK_HF1_ONLY]);
        return;
    }
    if (!shell::confirm(this, QMessageBox::Warning, S(LANG_SETU_FIRMWARE_CAPTION),
                        shell::tr_fmt(Setu[LANG_SETU_FIRMWARE_QUESTION], currentSerial()), true))
        return;
    QString file = ChooseBinFile(S(LANG_SETU_LOGGER_FIRMWARE));
    if (file.isEmpty()) return;
    QByteArray path = file.toLocal8Bit();
    int len = bk_load_binaryfile(path.constData(), 1);
    MainMessageDisplay();
    if (len > 0) {
        if (!runShown(BK_FIRMWARE, S(LANG_SETU_FIRMWARE_PROGRESS)))
            Message(MSG_ERROR, "%s", Setu[LANG_SETU_FIRMWARE_FAILED]);
        else
            QMessageBox(QMessageBox::Information, S(LANG_SETU_UPDATE_DONE_CAPTION), S(LANG_SETU_UPDATE_DONE),
                        QMessageBox::Ok, this)
                .exec();
    }
    // Also after a file that did not load: the logger must be identified again.
    FirmwareUpdated = 1;
    OKButton->setEnabled(true);
}

// Follows the same steps as the logger update, but loads the file with target 2, works on any HF
// channel and leaves FirmwareUpdated alone, so it does not ask for a new identification.
void TSettingsForm::DongleUpdateClick()
{
    if (!shell::confirm(this, QMessageBox::Warning, S(LANG_SETU_DONGLE_CAPTION), S(LANG_SETU_DONGLE_QUESTION),
                        true))
        return;
    QString file = ChooseBinFile(S(LANG_SETU_DONGLE_FIRMWARE));
    if (file.isEmpty()) return;
    QByteArray path = file.toLocal8Bit();
    int len = bk_load_binaryfile(path.constData(), 2);
    MainMessageDisplay();
    if (len > 0) {
        if (!runShown(BK_DONGLE_FIRMWARE, S(LANG_SETU_DONGLE_PROGRESS)))
            Message(MSG_ERROR, "%s", Setu[LANG_SETU_DONGLE_FAILED]);
        else  // a silent end left the user wondering whether the dongle took it
            QMessageBox(QMessageBox::Information, S(LANG_SETU_UPDATE_DONE_CAPTION), S(LANG_SETU_UPDATE_DONE),
                        QMessageBox::Ok, this)
                .exec();
    }
    OKButton->setEnabled(true);
}

// The lambda holds references to the parameters, so it may run only before run_dialog_command
// returns. False covers a command that was not posted as well as one that failed, and the callers
// show the same error for both.
bool TSettingsForm::runShown(int command, const QString &text, int pseudo_step)
{
    const auto follow = [&] { Shell->ShowTransfer(text, TTransfer::kEngineMode, pseudo_step); };
    return shell::run_dialog_command(command, {}, follow).ok();
}

void TSettingsForm::switchRadios(int command, const char *text)
{
    const host::RunResult r = shell::run_dialog_command(command, {}, [&] {
        Shell->ShowTransfer(QString::fromLatin1(text), TTransfer::kEngineMode, kRadioPseudoStep);
    });
    // The logger list is emptied after a successful switch-off and kept after a switch-on. On
    // failure the method goes on to decide whether the user still needs a message.
    if (r.ok()) {
        if (command == BK_RADIO_OFF) bk_loggerlist_maintain(0);  // the loggers fall silent
        return;
    }
    // Only a dongle that was asked and said no lacks the function; a busy engine has beeped, a
    // lost dongle has been named.
    if (r.posted && !r.cancelled && r.bk != BK_CANCELLED && mx::load(pro_link_state) == PRO_LINK_UP)
        Message(MSG_ERROR, "%s", Desk[DESK_NOT_SUPPORTED]);
}

void TSettingsForm::RadioShutdownClick() { switchRadios(BK_RADIO_OFF, Desk[DESK_RADIO_OFF_PROGRESS]); }

void TSettingsForm::RadioEnableClick() { switchRadios(BK_RADIO_ON, Desk[DESK_RADIO_ON_PROGRESS]); }

// Expects a channel from 1 to kHfChannels. The engine's value is derived from it: 1 gives 0, 2
// gives 100 and 3 gives 200. Success here means that the command was posted, not that it finished
// well, because the prepare step has changed both channel variables by then.
void TSettingsForm::setHfChannel(int channel)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The channel changes only with a post the engine took: a busy engine (which beeps) goes on
    // with the channel it has.
    const auto prepare = [channel] {
        global_hf_kanal = channel;
        mx::store(bk_kanal, (channel - 1) * 100);
    };
    const bool posted = shell::run_dialog_command(BK_HF_CHANNEL, prepare).posted;
    QApplication::restoreOverrideCursor();
    if (!posted) return;
    HfChanNo->setText(QString::number(channel));
    // Loggers heard on the old channel are no longer reachable.
    bk_loggerlist_maintain(0);
    OKButton->setEnabled(true);
}

void TSettingsForm::CSpinHfChannelDownClick()
{
    // Wraps from channel 1 to 3. The comparison also sends a stored value below 1 to the top
    // channel.
    setHfChannel(global_hf_kanal <= 1 ? kHfChannels : global_hf_kanal - 1);
}

void TSettingsForm::CSpinHfChannelUpClick()
{
    // Wraps from channel 3 to 1, and a stored value above the range also returns to 1.
    setHfChannel(global_hf_kanal >= kHfChannels ? 1 : global_hf_kanal + 1);
}

// Compares column 2 of each row and returns a channel number counted from 1. The strict comparison
// gives a tie to the lower channel: values 30, 12, 12 return channel 2. The busy flag in column 1
// plays no part.
int TSettingsForm::LowestNoiseChannel(const int scan[][3])
{
    int best = 0;
    for (int i = 1; i < kHfChannels; ++i)
        if (scan[i][2] < scan[best][2]) best = i;
    return best + 1;
}

// "Noise: #1: 12  #2: 80 (busy)  #3: 30": the effective value the choice compares, per channel.
QString TSettingsForm::EnergyText(const int scan[][3])
{
    QString text = shell::desk(DESK_NOISE);
    // Row i belongs to channel i + 1, the same mapping that LowestNoiseChannel uses. A nonzero
    // column 1 adds the busy text after the number.
    for (int i = 0; i < kHfChannels; ++i)
        text += QString::asprintf("  #%d: %d", i + 1, scan[i][2]) +
                (scan[i][1] ? shell::desk(DESK_NOISE_BUSY) : QString());
    return text;
}

void TSettingsForm::BestHFClick()
{
    // The scan listens up to three seconds per channel: the window keeps painting meanwhile.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The window still handles events during the scan, so the button is disabled to keep a second
    // click from starting another one. It is enabled again before the result is examined, so the
    // early returns below cannot leave it disabled.
    BestHF->setEnabled(false);
    EnergyLabel->setText(shell::desk(DESK_SCANNING_HF));
    bool scanned = shell::run_dialog_command(BK_ENERGY_SCAN).posted;
    BestHF->setEnabled(true);
    QApplication::restoreOverrideCursor();
    EnergyLabel->setText(scanned ? EnergyText(bk_energyscan) : QString());
    if (!scanned) return;  // the engine was busy and has beeped
    int channel = LowestNoiseChannel(bk_energyscan);
    // When the channel in use is already the quietest, nothing is sent and the logger list is
    // kept, since setHfChannel would clear it.
    if (channel == global_hf_kanal) {
        msg_beep(MSG_BEEP_SIMPLE);
        return;
    }
    msg_beep(MSG_BEEP_DEFAULT);
    // The scan hears noise, not loggers: those heard now are on the channel in use.
    const int heard = mx::load(hello_user_list_size);
    // With no logger heard there is nothing to lose and the change goes ahead unasked. If the user
    // declines, the channel stays and the noise values remain on display.
    if (heard > 0) {
        const QByteArray text =
            shell::tr_fmt(Desk[DESK_BEST_QUESTION], channel, heard, global_hf_kanal, channel).toLocal8Bit();
        if (msg_question(MSG_Q_OKCANCEL, "Best Channel", text.constData()) != MSG_ID_OK) return;
    }
    setHfChannel(channel);
}
