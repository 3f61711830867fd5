/*
 * Runs the dialog that sets a project up on the publishing service and records the outcome in the
 * media folder. Init hands over the host, the service and the settings; the first show after it
 * runs Form_Load, which reads the record into proj_, settles on a theme in chosenTheme_ and fills
 * the data form, the encoding boxes and the deployment list, in that order. Picking another theme
 * repeats the theme-dependent part of that work. OK creates or reuses the service project, applies
 * the theme if it differs from the one in proj_, copies the controls into the record and saves it.
 * Until that save succeeds, unsavedProjectGuid_ marks a newly created project, so that cancelling
 * or failing can delete it again.
 */
#include "HVProjectInfo.h"

#include "BusyCursor.h"
#include "Collection.h"
#include "DataRecord.h"
#include "DataRecordManager.h"
#include "HVService.h"
#include "ProcessWait.h"
#include "Prompter.h"
#include "ProjectRecords.h"
#include "Settings.h"
#include "TemplateInfo.h"
#include "ThemeFrm.h"
#include "ThemeList.h"
#include "Wait.h"
#include "WebImage.h"
#include "plugin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <optional>

namespace {

const QString kTitle = QStringLiteral("ZelvoHV");
// Used where the existence check gets no answer and by failSetup; the latter may append a line
// about the presentation being offline.
const QString kSetupFailed = QStringLiteral(
    "Failed to complete setup process with Halvora. Please try again when error is cleared");

void tell(QWidget* parent, const QString& text)
{
    Prompter::instance().message(parent, text, kTitle);
}

// A copy of a record object, property by property, with copies of the objects
// its lists hold: the dialog keeps its theme beyond the list it came from.
QObject* copyRecord(const QObject* source);

// Collections are rebuilt item by item, and objects in them go through copyRecord, so the two
// recurse into nested lists. Any other value is returned as it is, which means that a pointer to
// an object that is not a Collection still points to the original.
QVariant copyValue(const QVariant& value)
{
    if (auto* list = qobject_cast<Collection*>(value.value<QObject*>())) {
        auto* copy = new Collection;
        for (const QVariant& item : list->items()) {
            QObject* itemObject = item.value<QObject*>();
            copy->Add(itemObject ? QVariant::fromValue(copyRecord(itemObject)) : item);
        }
        return QVariant::fromValue(copy);
    }
    return value;
}

// Creates an object of the same class and fills it through Qt's property system, so a field that
// is not a writable Q_PROPERTY does not reach the copy. The class must be exactly ThemeInfo or
// ThemeTemplate; a further record class needs its own branch here, or it yields null.
QObject* copyRecord(const QObject* source)
{
    const QMetaObject* meta = source->metaObject();
    QObject* copy = nullptr;
    if (meta == &ThemeInfo::staticMetaObject)
        copy = new ThemeInfo;
    else if (meta == &ThemeTemplate::staticMetaObject)
        copy = new ThemeTemplate;
    else
        return nullptr;
    // Starting at QObject's own property count skips objectName and covers what the record classes
    // add.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.isWritable())
            property.write(copy, copyValue(property.read(source)));
    }
    return copy;
}

// The caller becomes owner of a copy that does not depend on the list or picker the theme came
// from. Null in gives null out.
std::shared_ptr<ThemeInfo> copyTheme(const ThemeInfo* theme)
{
    if (!theme)
        return nullptr;
    return std::shared_ptr<ThemeInfo>(qobject_cast<ThemeInfo*>(copyRecord(theme)));
}

// The comparison ignores case, so the "True" that OK writes and a "true" from elsewhere both
// count. An entry without a value object is false.
bool entryIsTrue(const DataRecordEntry* entry)
{
    return entry->value() && entry->value()->value().toLower() == QLatin1String("true");
}

}  // namespace

// The position in this table carries meaning beyond the row itself. Rows 0 to 11 fill the first
// three frames, rows 12, 13 and 14 are addressed by number in the constructor and in
// ApplyThemeFormats, and defaultFor casts the index to Settings::EncoderDefault. Moving or
// inserting a row means changing those places too.
const std::array<HVProjectInfo::Encoding, HVProjectInfo::kEncodingCount> HVProjectInfo::kEncodings{{
    {"WM28", "Speech Only", 0, "Has WM 28"},
    {"WM56", "56K", 0, "Has WM 56"},
    {"WM100", "100K", 0, "Has WM 100"},
    {"WM300", "300K", 0, "Has WM 300"},
    {"H264_28", "Speech Only", 1, "Has H264 28"},
    {"H264_56", "56K", 1, "Has H264 56"},
    {"H264_100", "100K", 1, "Has H264 100"},
    {"H264_300", "300K", 1, "Has H264 300"},
    {"FLASH_28", "Speech Only", 2, "Has FLASH 28"},
    {"FLASH_56", "56K", 2, "Has FLASH 56"},
    {"FLASH_100", "100K", 2, "Has FLASH 100"},
    {"FLASH_300", "300K", 2, "Has FLASH 300"},
    {"podcast_Audio", "MP3", 3, "Has PODCAST Audio"},
    {"podcast_Video", "Video Podcast", 3, "Has PODCAST Video"},
    {"mobilemedia_WMV", "Windows Media", 3, "Has MOBILE WMV"},
}};

// Holds the three profile texts and the "Has ..." label of each row in kEncodings, so a new
// encoding row needs its label here as well. The entries without "Has" are ones ApplyThemeFormats
// looks up to decide which mobile boxes to show.
QStringList HVProjectInfo::ignoreList()
{
    return {QStringLiteral("ORBETTE Presentation Name"), QStringLiteral("ORBETTE Presenter Name"),
            QStringLiteral("ORBETTE Description"),       QStringLiteral("Has WM 28"),
            QStringLiteral("Has WM 56"),                 QStringLiteral("Has WM 100"),
            QStringLiteral("Has WM 300"),                QStringLiteral("Has H264 28"),
            QStringLiteral("Has H264 56"),               QStringLiteral("Has H264 100"),
            QStringLiteral("Has H264 300"),              QStringLiteral("Has FLASH 28"),
            QStringLiteral("Has FLASH 56"),              QStringLiteral("Has FLASH 100"),
            QStringLiteral("Has FLASH 300"),             QStringLiteral("Has PODCAST Audio"),
            QStringLiteral("Has PODCAST Video"),         QStringLiteral("PODCAST Audio"),
            QStringLiteral("PODCAST Video"),             QStringLiteral("MOBILE WMV"),
            QStringLiteral("Has MOBILE WMV")};
}

// The widgets get the dialog or a group box as parent, so Qt deletes them with it. The encoding
// frames and boxes are made in the body, since they are built from kEncodings.
HVProjectInfo::HVProjectInfo(QWidget* parent)
    : QDialog(parent),
      presentationName_(new QLineEdit(this)),
      presenterName_(new QLineEdit(this)),
      description_(new QLineEdit(this)),
      themeWebImage_(new WebImage(this)),
      themeName_(new QLabel(tr("No theme selected"), this)),
      themeDesc_(new QLabel(this)),
      themeDimensions_(new QLabel(this)),
      noThemeNote_(new QLabel(this)),
      selectTheme_(new QPushButton(tr("Choose..."), this)),
      dataRecord1_(new DataRecordManager(this)),
      depEnvList_(new QComboBox(this)),
      deployToLabel_(new QLabel(this)),
      progessCaption_(new QLabel(this)),
      okButton_(new QPushButton(tr("OK"), this)),
      cancelButton_(new QPushButton(tr("Cancel"), this)),
      themePicker_(new ThemeFrm(this))
{
    setObjectName(QStringLiteral("HVProjectInfo"));
    setWindowTitle(tr("Project Options"));
    presentationName_->setObjectName(QStringLiteral("presentationName"));
    presenterName_->setObjectName(QStringLiteral("presenterName"));
    description_->setObjectName(QStringLiteral("description"));
    themeWebImage_->setObjectName(QStringLiteral("themeWebImage"));
    themeName_->setObjectName(QStringLiteral("themeName"));
    themeDesc_->setObjectName(QStringLiteral("themeDesc"));
    themeDimensions_->setObjectName(QStringLiteral("themeDimensions"));
    noThemeNote_->setObjectName(QStringLiteral("noThemeNote"));
    selectTheme_->setObjectName(QStringLiteral("selectTheme"));
    dataRecord1_->setObjectName(QStringLiteral("DataRecord1"));
    depEnvList_->setObjectName(QStringLiteral("depEnvList"));
    deployToLabel_->setObjectName(QStringLiteral("deployToLabel"));
    progessCaption_->setObjectName(QStringLiteral("progessCaption"));
    okButton_->setObjectName(QStringLiteral("OKButton"));
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));
    // These labels show text that comes from the service or the host. Plain text keeps a name with
    // angle brackets from being taken as rich text, which QLabel would otherwise detect by itself.
    for (QLabel* label : {themeName_, themeDesc_, themeDimensions_, noThemeNote_, deployToLabel_,
                          progessCaption_})
        label->setTextFormat(Qt::PlainText);
    themeDesc_->setWordWrap(true);
    noThemeNote_->setWordWrap(true);
    QPalette notePalette = noThemeNote_->palette();
    notePalette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    noThemeNote_->setPalette(notePalette);
    noThemeNote_->hide();
    depEnvList_->hide();

    auto* profile = new QGroupBox(tr("Project Profile"), this);
    auto* profileLayout = new QFormLayout(profile);
    profileLayout->addRow(tr("Presentation Name"), presentationName_);
    profileLayout->addRow(tr("Presenter Name"), presenterName_);
    profileLayout->addRow(tr("Description"), description_);

    auto* theme = new QGroupBox(tr("Project Theme"), this);
    auto* themeLayout = new QGridLayout(theme);
    themeWebImage_->setFixedSize(160, 120);
    themeLayout->addWidget(themeWebImage_, 0, 0, 4, 1);
    themeLayout->addWidget(themeName_, 0, 1);
    themeLayout->addWidget(themeDesc_, 1, 1);
    themeLayout->addWidget(themeDimensions_, 2, 1);
    themeLayout->addWidget(selectTheme_, 3, 1, Qt::AlignLeft);
    themeLayout->addWidget(noThemeNote_, 4, 0, 1, 2);
    themeLayout->setColumnStretch(1, 1);

    auto* data = new QGroupBox(tr("Project Data"), this);
    auto* dataLayout = new QVBoxLayout(data);
    dataRecord1_->setMinimumSize(360, 140);
    dataLayout->addWidget(dataRecord1_);

    auto* deploy = new QGroupBox(tr("Deploy To"), this);
    deploy->setObjectName(QStringLiteral("deploymentEnvFrame"));
    auto* deployLayout = new QVBoxLayout(deploy);
    deployLayout->addWidget(depEnvList_);
    deployLayout->addWidget(deployToLabel_);

    auto* encoder = new QGroupBox(tr("Encoder Options"), this);
    auto* encoderLayout = new QHBoxLayout(encoder);
    const char* frameNames[] = {"wmFrame", "quicktimeFrame", "flashFrame", "podcastFrame"};
    const char* frameCaptions[] = {"Windows Media", "Quicktime", "Flash", "Mobile Media"};
    std::array<QVBoxLayout*, 4> frameLayouts{};
    // The first three frames sit inside the "Encoder Options" group; the fourth, Mobile Media,
    // belongs to the dialog itself and gets its own cell in the outer grid.
    for (int f = 0; f < 4; ++f) {
        frames_[f] = new QGroupBox(tr(frameCaptions[f]), f < 3 ? static_cast<QWidget*>(encoder) : this);
        frames_[f]->setObjectName(QString::fromLatin1(frameNames[f]));
        frameLayouts[f] = new QVBoxLayout(frames_[f]);
    }
    // Frames are indexed as in kEncodings but shown in reverse, with Flash on the left and Windows
    // Media on the right.
    encoderLayout->addWidget(frames_[2]);
    encoderLayout->addWidget(frames_[1]);
    encoderLayout->addWidget(frames_[0]);
    for (int i = 0; i < kEncodingCount; ++i) {
        boxes_[i] = new QCheckBox(tr(kEncodings[i].caption), frames_[kEncodings[i].frame]);
        boxes_[i]->setObjectName(QString::fromLatin1(kEncodings[i].box));
    }
    // The first twelve rows go into their frames in table order; the three of the fourth frame are
    // placed by hand because their display order differs.
    for (int i = 0; i < 12; ++i)
        frameLayouts[kEncodings[i].frame]->addWidget(boxes_[i]);
    // Mobile Media lists Windows Media, then the video and audio podcasts.
    frameLayouts[3]->addWidget(boxes_[14]);
    frameLayouts[3]->addWidget(boxes_[13]);
    frameLayouts[3]->addWidget(boxes_[12]);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(progessCaption_, 1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);

    // The data group spans rows 1 and 2, next to the deployment and Mobile Media groups, and row 1
    // takes the spare height when the dialog grows.
    auto* grid = new QGridLayout(this);
    grid->addWidget(profile, 0, 0);
    grid->addWidget(theme, 0, 1);
    grid->addWidget(data, 1, 0, 2, 1);
    grid->addWidget(deploy, 1, 1);
    grid->addWidget(frames_[3], 2, 1);
    grid->addWidget(encoder, 3, 0, 1, 2);
    grid->addLayout(buttons, 4, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
    okButton_->setDefault(true);

    connect(selectTheme_, &QPushButton::clicked, this, &HVProjectInfo::selectTheme_Click);
    connect(okButton_, &QPushButton::clicked, this, &HVProjectInfo::OKButton_Click);
    connect(cancelButton_, &QPushButton::clicked, this, &HVProjectInfo::CancelButton_Click);
}

HVProjectInfo::~HVProjectInfo() = default;

// Clearing loaded_ makes the next show load afresh, so the same dialog can serve another project.
// It must be called before the dialog is shown. The settings pointer is a plain one and has to
// outlive its use here, whereas plugin_ and hvs_ become null if their objects are deleted.
void HVProjectInfo::Init(plugin* host, HVService* hvs, Settings* settings,
                         const QString& mediaPath)
{
    plugin_ = host;
    hvs_ = hvs;
    settings_ = settings;
    mediaPath_ = mediaPath;
    loaded_ = false;
}

QString HVProjectInfo::recordPath() const
{
    return mediaPath_ + QStringLiteral("/hv.xml");
}

// Enabling comes first because done() leaves the dialog disabled when it closes. Qt also sends
// show events when a minimized window is restored; loaded_ keeps those from discarding the user's
// edits.
void HVProjectInfo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    setEnabled(true);
    if (loaded_)
        return;
    // Loading asks the service before the dialog appears; what the user does meanwhile
    // waits for the loading and then acts on the loaded dialog.
    Form_Load();
}

void HVProjectInfo::Form_Load()
{
    // Set before any service call, so a further show event during the loading does not start a
    // second one.
    loaded_ = true;
    if (!plugin_ || !hvs_ || !settings_)
        return;
    okButton_->setEnabled(false);  // until the dialog is filled
    // The check at the end of the loading asks for an unanswered failure; clearing here keeps a
    // failure from before the loading out of it.
    hvs_->clearLastError();
    // Starts from an empty project, so nothing of an earlier loading survives if the record holds
    // less.
    proj_ = hvProject();
    proj_.Load(recordPath());

    // The three texts come from the host and not from the record; OK writes them back to both.
    presentationName_->setText(plugin_->GetProjectTitle());
    presenterName_->setText(plugin_->GetPresenter());
    description_->setText(plugin_->GetDescription());

    // One recorded template without read access is enough to drop the theme's guid, hence the
    // break. With the guid empty, the comparison in OKButton_Click differs and the theme is
    // prepared again.
    for (const std::shared_ptr<TemplateInfo>& record : *proj_.templateList()) {
        if (record && !hvs_->hasTemplateAccess(record->guid(), QStringLiteral("R"))) {
            // The recorded theme no longer stands: OK applies one again.
            proj_.theme()->setGuid(QString());
            break;
        }
    }

    // The recorded theme goes first, then the most recently used one. If neither has a guid,
    // wanted is empty and the lookup is skipped.
    chosenTheme_ = proj_.theme();
    QString wanted = chosenTheme_ && !chosenTheme_->guid().isEmpty() ? chosenTheme_->guid()
                                                                      : settings_->GetMRUThemeGuid();
    // Alerts are off for this lookup because a theme that is not found has a fallback below. They
    // have to be switched on again before the fallback, whose failures should be reported.
    hvs_->ShowAlerts(false);
    if (!wanted.isEmpty()) {
        chosenTheme_.reset(hvs_->getThemeInfo(wanted));
        if (chosenTheme_ && !ThemeMatches(chosenTheme_->xml(), GetThemeRequirements()))
            chosenTheme_.reset();
    }
    hvs_->ShowAlerts(true);
    // Must be reset before GetFirstTheme, which sets it. The test for an empty wanted is needed
    // because chosenTheme_ may then be the record's theme object, which is not null but has no
    // guid.
    noThemeFits_ = false;
    if (!chosenTheme_ || wanted.isEmpty())
        chosenTheme_ = GetFirstTheme(QStringLiteral("getFullThemeList_Array"));
    // Say why there is nothing to choose, rather than offer an empty choice.
    noThemeNote_->setText(noThemeFits_ ? noSuitableThemeText() : QString());
    noThemeNote_->setVisible(noThemeFits_);

    // The order matters: the ignore list has to be in place before the theme's entries are loaded,
    // and ApplyStoredFormats looks those entries up.
    dataRecord1_->Init(hvs_, ignoreList());
    ShowThemeInfo();
    ShowThemeDataRecord();
    ApplyStoredFormats();
    // The environments are asked for last: OK stays refused while they are, and after
    // them when there is none to deploy to.
    okButton_->setEnabled(true);
    LoadDeploymentEnvironments(proj_.deploymentEnvironmentID());
    // A loading that did not reach the service leaves the dialog without what OK would set the
    // project up with: it says what failed and offers only Cancel.
    if (hvs_->lastFailureUnanswered()) {
        okButton_->setEnabled(false);
        progessCaption_->setText(hvs_->lastErrMsg());
        hvs_->showLastFailure();
    }
}

// Builds the text ThemeMatches takes apart again. With a media type "A" and a sync type "B" it is
// "media:A;sync:B", which becomes the two flags "media:A" and "sync:B".
QString HVProjectInfo::GetThemeRequirements() const
{
    return QStringLiteral("media:") + plugin_->GetMediaTypeString() + QStringLiteral(";sync:") +
           plugin_->GetSyncTypeString();
}

bool HVProjectInfo::ThemeMatches(const QString& xml, const QString& requirements)
{
    return ThemeList::themeFitsFlags(xml, requirements.split(QLatin1Char(';')));
}

// Collections count from 1. The match is returned as a copy because the list is destroyed on
// return. noThemeFits_ is set only after a list was read and searched without success; an
// unreadable list returns null and leaves it false, so the dialog does not claim that no theme
// fits.
std::shared_ptr<ThemeInfo> HVProjectInfo::GetFirstTheme(const QString& methodStr)
{
    const QString requirements = GetThemeRequirements();
    std::unique_ptr<Collection> list(hvs_->getThemeList(QStringLiteral("Orbette"), methodStr));
    if (!list)
        return nullptr;  // the service has reported its failure
    for (int i = 1; i <= list->Count(); ++i) {
        const ThemeInfo* theme = list->itemAs<ThemeInfo>(i);
        if (theme && !theme->xml().isEmpty() && ThemeMatches(theme->xml(), requirements))
            return copyTheme(theme);
    }
    noThemeFits_ = true;
    return nullptr;
}

// Media type 3 with sync type 1 gives "(screen recording with slides)" after the sentence. A sync
// type other than 0 or 1 leaves the kind bare, and an unknown media type or a missing host drops
// the brackets altogether.
QString HVProjectInfo::noSuitableThemeText() const
{
    QString kind;
    switch (plugin_ ? plugin_->GetMediaType() : 0) {
    case 1: kind = tr("audio"); break;
    case 2: kind = tr("camera video"); break;
    case 3: kind = tr("screen recording"); break;
    case 4: kind = tr("imported media"); break;
    default: break;
    }
    const int sync = plugin_ ? plugin_->GetSyncType() : -1;
    if (!kind.isEmpty() && sync == 1)
        kind = tr("%1 with slides").arg(kind);
    else if (!kind.isEmpty() && sync == 0)
        kind = tr("%1 without slides").arg(kind);
    const QString text = tr("No theme of the service fits this project's outputs");
    return kind.isEmpty() ? text + QLatin1Char('.') : tr("%1 (%2).").arg(text, kind);
}

void HVProjectInfo::ShowThemeInfo()
{
    if (!chosenTheme_ || chosenTheme_->guid().isEmpty())
        return;
    // The icon address passes through the service object, which resolves it before the image
    // widget gets it.
    themeWebImage_->setImageURL(hvs_ ? hvs_->resolveAddress(chosenTheme_->lgIconUrl())
                                     : chosenTheme_->lgIconUrl());
    noThemeNote_->hide();
    themeName_->setText(chosenTheme_->name());
    themeDesc_->setText(chosenTheme_->description());
    if (chosenTheme_->width() >= 1 && chosenTheme_->height() >= 1)
        themeDimensions_->setText(QString::number(chosenTheme_->width()) + QLatin1Char('x') +
                                  QString::number(chosenTheme_->height()));
}

void HVProjectInfo::ShowThemeDataRecord()
{
    if (chosenTheme_ && !chosenTheme_->guid().isEmpty())
        dataRecord1_->LoadThemeDataRecord(chosenTheme_->guid());
}

// Derives the boxes from the entries of the theme's data record. Visibility and enabling are
// separate: the first three frames hang on the "ORBETTE Video" entry, while a box can be changed
// only if its own "Has ..." entry exists and is not hidden.
void HVProjectInfo::ApplyThemeFormats()
{
    auto has = [this](const char* label) {
        return dataRecord1_->GetDataRecordEntry(QString::fromLatin1(label)) != nullptr;
    };
    const bool video = has("ORBETTE Video");
    for (int f = 0; f < 3; ++f)
        frames_[f]->setVisible(video);
    frames_[3]->setVisible(true);
    boxes_[12]->setVisible(has("PODCAST Audio") || has("PODCAST Audio Feed"));
    boxes_[13]->setVisible(has("PODCAST Video") || has("PODCAST Video Feed"));
    boxes_[14]->setVisible(has("MOBILE WMV"));
    for (int i = 0; i < kEncodingCount; ++i) {
        QCheckBox* box = boxes_[i];
        // Resets what the previous theme left, as this runs again after each pick. A box without
        // an entry stays unchecked and disabled, and a hidden entry still shows its value.
        box->setEnabled(false);
        box->setChecked(false);
        const DataRecordEntry* entry =
            dataRecord1_->GetDataRecordEntry(QString::fromLatin1(kEncodings[i].label));
        if (!entry)
            continue;
        box->setEnabled(!entry->hidden());
        box->setChecked(entryIsTrue(entry));
    }
}

// Relies on the enum's values following the order of kEncodings.
bool HVProjectInfo::defaultFor(int index) const
{
    return settings_->UseEncoderDefault(static_cast<Settings::EncoderDefault>(index));
}

// Works in layers: the theme's values first, then the stored ones or the settings' defaults on
// top. ApplyThemeFormats has to run before the boxes are touched, because it resets them and
// decides which are enabled.
void HVProjectInfo::ApplyStoredFormats()
{
    Collection* stored = proj_.dr() ? proj_.dr()->entries() : nullptr;
    dataRecord1_->populateDataRecord(stored);
    ApplyThemeFormats();
    // A stored list, even an empty one, is what the project chose: the
    // settings' defaults are only for a project that stored nothing yet.
    if (proj_.hasStoredEntries()) {
        // A stored "Has H264 56" of "True" checks box 5 if the theme lets it be changed. A box
        // with no stored entry keeps the theme's value, and if a label occurs twice the later
        // entry wins.
        for (int e = 1; e <= stored->Count(); ++e) {
            const DataRecordEntry* entry = stored->itemAs<DataRecordEntry>(e);
            if (!entry)
                continue;
            for (int i = 0; i < kEncodingCount; ++i)
                if (entry->label() == QLatin1String(kEncodings[i].label) && boxes_[i]->isEnabled())
                    boxes_[i]->setChecked(entryIsTrue(entry));
        }
        return;
    }
    for (int i = 0; i < kEncodingCount; ++i)
        if (boxes_[i]->isEnabled())
            boxes_[i]->setChecked(defaultFor(i));
}

// A currentID of -1 means the project has no environment yet. The choice then falls on the most
// recently used one, or, if that is -1 too, on a name containing "orbette" or "Orbette".
void HVProjectInfo::LoadDeploymentEnvironments(short currentID)
{
    depEnvList_->clear();
    // OK is refused while the service is asked, then put back to what it was, so a caller that had
    // it disabled finds it disabled.
    const bool okWasOffered = okButton_->isEnabled();
    okButton_->setEnabled(false);
    std::unique_ptr<Collection> list(hvs_->getDeploymentEnvironmentList());
    okButton_->setEnabled(okWasOffered);
    // Counts from 1, with 0 for no match. If the second of three added items matches, chosen is 2
    // and the index set below is 1.
    int chosen = 0;
    if (list) {
        for (int i = 1; i <= list->Count(); ++i) {
            const auto* environment = list->itemAs<DeploymentEnvironmentInfo>(i);
            if (!environment)
                continue;
            const QString name = environment->property("name").toString();
            const int id = environment->property("id").toInt();
            // These two are left out of the list, so they cannot be selected even if the project's
            // recorded id is one of them.
            if (name == QLatin1String("Default Zip") || name == QLatin1String("Default Local"))
                continue;
            depEnvList_->addItem(name, id);
            bool match = false;
            if (currentID == -1) {
                const short mru = settings_->GetMRUDeploymentEnvironmentID();
                match = mru != -1 ? id == mru
                                  : name.contains(QLatin1String("orbette")) ||
                                        name.contains(QLatin1String("Orbette"));
            } else {
                match = id == currentID;
            }
            // The walk goes on after a match, so the last matching item is the one selected.
            if (match)
                chosen = depEnvList_->count();
        }
    }
    if (depEnvList_->count() > 0 && chosen == 0)
        chosen = 1;
    // With an empty list this sets -1, no selection, which OKButton_Click tests for.
    depEnvList_->setCurrentIndex(chosen - 1);
    QPalette palette = deployToLabel_->palette();
    // A choice is offered from two environments up. A single one is shown as text, but it stays
    // selected in the hidden combo box, from which OK reads its id.
    if (depEnvList_->count() >= 2) {
        depEnvList_->setVisible(true);
        deployToLabel_->clear();
    } else if (depEnvList_->count() == 1) {
        deployToLabel_->setText(depEnvList_->itemText(0));
    } else {
        // A list that could not be read says so: the service may well have environments.
        palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
        deployToLabel_->setText(list ? tr("No deployment environments available")
                                     : tr("The deployment environments could not be read from the "
                                          "Halvora service"));
        okButton_->setEnabled(false);
    }
    deployToLabel_->setPalette(palette);
}

// The picker gets the same requirements string that GetFirstTheme matches against.
void HVProjectInfo::selectTheme_Click()
{
    themePicker_->Init(hvs_, plugin_->GetAppVersion(), GetThemeRequirements());
    themePicker_->exec();
    waiting::pump();
    // A cancelled picker changes nothing, and the edits made in the form stay.
    if (themePicker_->result != 1 || !themePicker_->selectedTheme())
        return;
    // Emptying the guid in proj_ makes OK prepare the theme again, even when the user picked the
    // one already applied.
    proj_.theme()->setGuid(QString());
    // The picker keeps its own theme object, so the dialog takes a copy before refilling the form
    // and the boxes from it.
    chosenTheme_ = copyTheme(themePicker_->selectedTheme());
    ShowThemeInfo();
    ShowThemeDataRecord();
    ApplyStoredFormats();
    waiting::pump();
}

void HVProjectInfo::CancelButton_Click()
{
    reject();
}

// Qt sends Escape and the title bar's close button here as well as Cancel. A project created by an
// earlier, unfinished OK is deleted on the service before the dialog closes.
void HVProjectInfo::reject()
{
    if (busy_)
        return;  // OK is at work; it closes the dialog itself
    forgetUnsavedProject();
    result = 2;
    QDialog::reject();
}

// Accepting, rejecting and failSetup all end here. The base class closes the dialog first;
// showEvent enables it again.
void HVProjectInfo::done(int r)
{
    QDialog::done(r);
    // A click or key made while OK worked reaches the dialog only after it has closed:
    // a closed dialog takes none (no second set-up, no picker without its dialog).
    setEnabled(false);
}

void HVProjectInfo::forgetUnsavedProject()
{
    // A project made by this dialog that no record names would be left behind.
    if (unsavedProjectGuid_.isEmpty() || !hvs_)
        return;
    hvs_->deleteProject(unsavedProjectGuid_);
    // Emptying the guid makes a later OK create a new project instead of looking for the deleted
    // one.
    if (proj_.guid() == unsavedProjectGuid_)
        proj_.setGuid(QString());
    unsavedProjectGuid_.clear();
}

// Reports, removes a project created by this dialog and closes. It calls done() directly because
// reject() refuses while busy_ is set, and for the same reason result is not set to 2.
void HVProjectInfo::failSetup(bool offline)
{
    QString text = kSetupFailed;
    if (offline)
        text += QStringLiteral("\r\nThe presentation is offline until the setup completes.");
    tell(this, text);
    forgetUnsavedProject();
    okButton_->setEnabled(true);
    done(QDialog::Rejected);
}

// Clears the project on the service, waits for that to finish, applies the chosen theme and reads
// back the project's templates. proj_ changes only after the last step succeeded, so after a
// failure its theme still differs from the chosen one and is not taken for applied.
bool HVProjectInfo::prepareTheme()
{
    hvs_->setLastErrMsg(QString());
    // The call only starts the clearing; its token identifies the process for the wait and for
    // fetching the result. An empty token means there is nothing to wait for.
    const QString token = hvs_->clearProject_Async(proj_.guid(), true);
    if (token.isEmpty())
        return false;
    ProcessWait::Plan plan = ProcessWait::themePreparation();
    plan.intervalMs = pollIntervalMs_;
    ProcessWait wait(*hvs_, token, plan);
    // Shows progress while run() holds this method. A report without text leaves the previous
    // caption standing.
    connect(&wait, &ProcessWait::progressChanged, this, [this](const ProcessProgress& shown) {
        if (!shown.text.isEmpty())
            progessCaption_->setText(shown.text);
    });
    const ProcessWait::Outcome outcome = wait.run();
    if (outcome != ProcessWait::Outcome::Completed)
        return false;
    if (!hvs_->clearProject_Result(token))
        return false;
    if (!hvs_->applyTheme(chosenTheme_->guid(), proj_.guid()))
        return false;
    std::unique_ptr<Collection> templates(hvs_->getProjectTemplateList(proj_.guid(), false));
    if (!templates)
        return false;
    auto list = std::make_shared<hvProject::TemplateList>();
    for (int i = 1; i <= templates->Count(); ++i) {
        TemplateInfo* record = templates->itemAs<TemplateInfo>(i);
        if (!record)
            continue;
        // A QObject parent deletes its children. The record is detached before the shared pointer
        // takes it, so that it does not end up with two owners.
        record->setParent(nullptr);
        list->append(std::shared_ptr<TemplateInfo>(record));
    }
    proj_.setTemplateList(list);
    proj_.setTheme(chosenTheme_);
    return true;
}

// Goes from the service to the local record: find or create the project, set its deployment, apply
// the theme, fill the data record, update the host, save. Problems the user can correct leave the
// dialog open; a refused deployment or theme closes it through failSetup.
void HVProjectInfo::OKButton_Click()
{
    if (!chosenTheme_ || chosenTheme_->guid().isEmpty()) {
        tell(this, noThemeFits_ ? noSuitableThemeText() +
                                      tr(" The project cannot be set up until the service offers one.")
                                : QStringLiteral("Please select a theme before continuing"));
        return;
    }
    okButton_->setEnabled(false);
    busy_ = true;
    // Serves as a scope guard: the deleter frees nothing and just sets busy_ to false, whichever
    // return is taken.
    const std::unique_ptr<bool, void (*)(bool*)> idleAtEnd(&busy_, [](bool* b) { *b = false; });
    // Held in an optional so the busy cursor can be dropped before the end of the method, ahead of
    // a message or the save.
    std::optional<BusyCursor> busy(std::in_place);
    auto stayOpen = [this, &busy] {
        busy.reset();
        okButton_->setEnabled(true);
    };

    // There are three answers: no value means the service could not tell and OK stops, false means
    // the project is gone and a new one is made below, true keeps the guid.
    if (!proj_.guid().isEmpty()) {
        const std::optional<bool> exists = hvs_->askProjectExists(proj_.guid());
        if (!exists) {
            // Not knowing is not "gone": a new project would duplicate it.
            tell(this, kSetupFailed);
            stayOpen();
            return;
        }
        if (!*exists)
            proj_.setGuid(QString());
    }
    if (proj_.guid().isEmpty()) {
        proj_.setGuid(hvs_->createProject(presentationName_->text(), description_->text())
                          .toString());
        if (proj_.guid().isEmpty()) {
            stayOpen();
            return;
        }
        // From here on, cancelling or failing deletes this project. If the dialog stays open
        // instead, proj_ keeps the guid and the next OK reuses it.
        unsavedProjectGuid_ = proj_.guid();
    }
    hvs_->setProjectType(proj_.guid(), QStringLiteral("O"));
    if (depEnvList_->currentIndex() < 0) {
        busy.reset();
        tell(this, QStringLiteral("Please select a deployment environment"));
        stayOpen();
        return;
    }
    proj_.setDeploymentEnvironmentID(short(depEnvList_->currentData().toInt()));
    if (!hvs_->setProjectDeploymentDefinition(proj_.guid(), proj_.deploymentEnvironmentID(),
                                              QString())) {
        busy.reset();
        tell(this, QStringLiteral("Deployment environment could not be changed"));
        failSetup(false);
        return;
    }
    settings_->SaveMRUDeploymentEnvironmentID(proj_.deploymentEnvironmentID());

    // Equal guids mean the theme is already on the project, so it is not cleared for a mere change
    // of texts or encodings.
    if (proj_.theme()->guid() != chosenTheme_->guid()) {
        // An empty unsavedProjectGuid_ means the project was there before this dialog. It may have
        // been cleared by the failed preparation, so the message then adds that the presentation
        // is offline.
        const bool existed = unsavedProjectGuid_.isEmpty();
        if (!prepareTheme()) {
            busy.reset();
            failSetup(existed);
            return;
        }
    }
    settings_->SaveMRUTheme(proj_.theme()->guid());

    // Brings the form's edits into the record before it is handed to proj_; the dialog's own
    // controls are written over it afterwards.
    dataRecord1_->UpdateDataRecord();
    if (std::shared_ptr<DataRecord> record = dataRecord1_->dataRecord())
        proj_.setDr(record);
    DataRecord* record = proj_.dr().get();
    if (Collection* links = record->templateGuidList()) {
        // Removing item 1 until none is left empties the list, as the rest move down. It is then
        // rebuilt from the project's current templates, so links of a former theme do not remain.
        while (links->Count() > 0)
            links->Remove(1);
        for (const std::shared_ptr<TemplateInfo>& link : *proj_.templateList())
            links->Add(link->guid());
    }
    auto setEntry = [record](const QString& label, const QString& value) {
        try {
            record->SetEntryValue(label, value, QString());
        } catch (const std::exception&) {
            // An entry without a value object takes nothing.
        }
    };
    // Each text goes under a plain label and an "ORBETTE" one, so both entries carry the same
    // value.
    setEntry(QStringLiteral("Presentation Name"), presentationName_->text());
    setEntry(QStringLiteral("Presenter Name"), presenterName_->text());
    setEntry(QStringLiteral("Description"), description_->text());
    setEntry(QStringLiteral("ORBETTE Presentation Name"), presentationName_->text());
    setEntry(QStringLiteral("ORBETTE Presenter Name"), presenterName_->text());
    setEntry(QStringLiteral("ORBETTE Description"), description_->text());
    // Writes all fifteen labels, including those of disabled boxes: a checked box 5 stores "Has
    // H264 56" as "True", an unchecked one as "False".
    for (int i = 0; i < kEncodingCount; ++i)
        setEntry(QString::fromLatin1(kEncodings[i].label),
                 boxes_[i]->isChecked() ? QStringLiteral("True") : QStringLiteral("False"));

    // The host gets the texts before the save, so it keeps them even if the record cannot be
    // written.
    plugin_->SetPresenter(presenterName_->text());
    plugin_->SetDescription(description_->text());
    plugin_->SetProjectTitle(presentationName_->text());
    busy.reset();
    if (!proj_.Save(recordPath())) {
        // The record has said why; the set-up on the service stands for a retry.
        okButton_->setEnabled(true);
        return;
    }
    // The saved record now names the project, so a later cancel must no longer delete it. result
    // is set before accept(), so it is in place by the time the dialog closes.
    unsavedProjectGuid_.clear();
    result = 1;
    okButton_->setEnabled(true);
    accept();
}
