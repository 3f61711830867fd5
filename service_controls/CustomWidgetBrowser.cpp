/*
 * Shows one page of the connected service in a dialog and carries values between that page and the
 * program. ShowModalDialog must come first: it fixes the allowed origin and starts the load, and
 * once the load finishes the stored value is handed to the page. From then on the page's
 * navigations, window requests and resizes arrive as signals or bridge calls, and answers from its
 * scripts come back asynchronously. These paths share ending_: whichever ends the dialog first
 * sets it, so that later page events are ignored.
 */
#include "CustomWidgetBrowser.h"

#include "FieldWidgets.h"
#include "HVService.h"
#include "Prompter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {

// The channel, the follower script and the size query all use this one world. The channel's
// transport object exists only in the world the channel was set for, so the follower would find
// none if the two differed.
constexpr quint32 kBridgeWorld = QWebEngineScript::ApplicationWorld;

// The one object the size follower reaches.
class ResizeBridge : public QObject {
    Q_OBJECT
public:
    // The browser is also the QObject parent, so it owns the bridge and deletes it.
    explicit ResizeBridge(CustomWidgetBrowser* browser) : QObject(browser), browser_(browser) {}
public slots:
    void ResizeCallback() { browser_->ResizeCallback(); }

private:
    CustomWidgetBrowser* browser_;
};

// Puts Qt's own qwebchannel.js in front of the listener, because the QWebChannel constructor must
// be defined in the same world before it is used. If the resource cannot be opened the script is
// empty, and the dialog runs without following the page's size.
QString resizeFollowerScript()
{
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!library.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(library.readAll()) +
           QStringLiteral("\nnew QWebChannel(qt.webChannelTransport, function (channel) {"
                          " var bridge = channel.objects.bridge;"
                          " window.addEventListener('resize', function () {"
                          " bridge.ResizeCallback(); }); });\n");
}

}  // namespace

// The page: navigation stays on the service's origin, an address ending in
// "/close" ends the dialog, new windows are asset requests and never open.
class CustomWidgetPage : public QWebEnginePage {
    Q_OBJECT
public:
    CustomWidgetPage(QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent)
    {
        connect(this, &QWebEnginePage::certificateError, this,
                [](const QWebEngineCertificateError& error) {
                    // The signal hands over a const error, but rejectCertificate is not const, so
                    // it is called on a copy, which stands for the same pending error.
                    QWebEngineCertificateError refused = error;
                    refused.rejectCertificate();
                });
    }

    QString allowedOrigin;

signals:
    void closeRequested();
    void refused();
    void childWindowRequested();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        const QString address = url.toString();
        // Only the text after the last slash counts: "a/close" ends the dialog, while
        // "a/close?x=1" leaves "close?x=1" and is ordinary navigation. The test comes before the
        // origin check, so a closing address need not lie on the service's origin; it is never
        // loaded.
        if (isMainFrame && address.mid(address.lastIndexOf(QLatin1Char('/')) + 1) ==
                               QLatin1String("close")) {
            // The signal is handled at once, so closeDialog has set ending_ before the navigation
            // is denied, and a failed load reported for it brings no error message.
            emit closeRequested();
            return false;
        }
        // Subframes are held to the same origin as the main frame, so a foreign frame ends the
        // whole dialog.
        if (CustomWidgetBrowser::originOf(url) != allowedOrigin) {
            emit refused();
            return false;
        }
        return true;
    }

    QWebEnginePage* createWindow(WebWindowType) override
    {
        emit childWindowRequested();
        return nullptr;
    }
};

// The profile is created before the page that needs it, following the member order in the class.
// It has no storage name, which in Qt makes it off-the-record: cookies and cache are not kept on
// disk.
CustomWidgetBrowser::CustomWidgetBrowser(QWidget* parent)
    : QDialog(parent),
      profile_(new QWebEngineProfile(this)),
      page_(new CustomWidgetPage(profile_, this)),
      webBrowser1_(new QWebEngineView(this)),
      channel_(new QWebChannel(this)),
      assetWidget_(new TextAssetWidget(this))
{
    setObjectName(QStringLiteral("CustomWidgetBrowser"));
    webBrowser1_->setObjectName(QStringLiteral("WebBrowser1"));
    webBrowser1_->setPage(page_);
    assetWidget_->setObjectName(QStringLiteral("assetWidget"));
    assetWidget_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(webBrowser1_);
    resize(340, 238);

    channel_->registerObject(QStringLiteral("bridge"), new ResizeBridge(this));
    page_->setWebChannel(channel_, kBridgeWorld);
    QWebEngineScript follower;
    follower.setName(QStringLiteral("orbette-resize-follower"));
    follower.setSourceCode(resizeFollowerScript());
    follower.setInjectionPoint(QWebEngineScript::DocumentReady);
    follower.setWorldId(kBridgeWorld);
    // ResizeCallback measures the main document, so resizes of inner frames are of no interest.
    follower.setRunsOnSubFrames(false);
    page_->scripts().insert(follower);

    connect(page_, &QWebEnginePage::loadFinished, this, &CustomWidgetBrowser::onLoadFinished);
    connect(page_, &CustomWidgetPage::closeRequested, this, &CustomWidgetBrowser::closeDialog);
    connect(page_, &QWebEnginePage::windowCloseRequested, this, &CustomWidgetBrowser::closeDialog);
    connect(page_, &CustomWidgetPage::refused, this, &CustomWidgetBrowser::navigationError);
    connect(page_, &CustomWidgetPage::childWindowRequested, this,
            &CustomWidgetBrowser::onChildWindowRequested);
}

CustomWidgetBrowser::~CustomWidgetBrowser()
{
    // The page must go before its profile.
    webBrowser1_->setPage(nullptr);
    // Both are children of the dialog and the profile was added first, so leaving this to
    // QObject's cleanup would delete the profile while the page still used it.
    delete page_;
}

// Gives a form that can be compared as text: an https address without a port and the same one with
// port 443 both end in ":443". Other schemes and addresses without a host give "", which must not
// count as a match, so callers test the allowed origin for emptiness first.
QString CustomWidgetBrowser::originOf(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QString();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QString();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(port);
}

// Resets the flags of an earlier run, so one dialog object can be used again.
bool CustomWidgetBrowser::ShowModalDialog(HVService* hvs, const QString& URL,
                                          const QString& dialogLabel,
                                          const QString& m_properties,
                                          const QString& m_assetDependencies)
{
    setWindowTitle(QStringLiteral("  ") + dialogLabel);
    properties_ = m_properties;
    assetDependencies_ = m_assetDependencies;
    stop_ = false;
    ending_ = false;
    hvs_ = hvs;
    allowedOrigin_ = hvs ? originOf(QUrl(hvs->baseUrl())) : QString();
    page_->allowedOrigin = allowedOrigin_;
    // Appended as it stands, also after an existing query.
    pageUrl_ = QUrl(URL + QStringLiteral("?stylesheet=orbette.css"));
    // A null hvs or an unusable base address leaves the allowed origin empty and is refused here,
    // before anything loads.
    if (allowedOrigin_.isEmpty() || originOf(pageUrl_) != allowedOrigin_) {
        dialogResult = 2;
        stop_ = true;
        // The dialog itself is not on screen yet, so the message belongs to its parent.
        Prompter::instance().message(parentWidget(),
                                     QStringLiteral("Unable to connect to the requested resource"),
                                     QStringLiteral("Connection error"));
        return false;
    }
    webBrowser1_->show();
    page_->load(pageUrl_);
    return true;
}

// Looks at the page's current address and not at pageUrl_, because the page may have navigated
// since the first load.
bool CustomWidgetBrowser::onServiceOrigin() const
{
    return !allowedOrigin_.isEmpty() && originOf(page_->url()) == allowedOrigin_;
}

// The name goes into the script as it stands, so it must be a plain JavaScript identifier. A page
// without that function, or whose function throws, causes no error here.
void CustomWidgetBrowser::callPageFunction(const QString& name, const QVariantList& args)
{
    if (!onServiceOrigin())
        return;
    // The arguments travel as JSON, so no value can change the script.
    const QByteArray json = QJsonDocument(QJsonArray::fromVariantList(args)).toJson(
        QJsonDocument::Compact);
    // The value "a" travels as ["a"] and arrives as external_load("a"). One arg call with both
    // texts replaces the markers in a single pass, so a %1 or %2 inside a value stays as it is.
    const QString script = QStringLiteral("(function (args) { try { if (typeof window.%1 === "
                                          "'function') window.%1.apply(window, args); } "
                                          "catch (e) {} })(%2);")
                               .arg(name, QString::fromUtf8(json));
    page_->runJavaScript(script, QWebEngineScript::MainWorld);
}

// Runs for each finished load, so a page reached later within the service is given the value too.
void CustomWidgetBrowser::onLoadFinished(bool ok)
{
    if (ending_)
        return;
    if (!ok) {
        navigationError();
        return;
    }
    if (!stop_)
        callPageFunction(QStringLiteral("external_load"), {properties_});
}

void CustomWidgetBrowser::ResizeCallback()
{
    if (ending_ || !onServiceOrigin())
        return;
    // The answer arrives later, perhaps when the dialog is already deleted or ending, so the
    // callback tests a guarded pointer and ending_ before it touches anything.
    QPointer<CustomWidgetBrowser> self(this);
    page_->runJavaScript(
        QStringLiteral("[document.body ? document.body.offsetWidth : 0,"
                       " document.body ? document.body.offsetHeight : 0]"),
        kBridgeWorld, [self](const QVariant& size) {
            if (!self || self->ending_)
                return;
            const QVariantList values = size.toList();
            if (values.size() != 2)
                return;
            const int w = values.at(0).toInt();
            const int h = values.at(1).toInt();
            if (w > 0 && h > 0)
                self->resize(w, h);
        });
}

void CustomWidgetBrowser::onChildWindowRequested()
{
    if (ending_ || !onServiceOrigin())
        return;
    QPointer<CustomWidgetBrowser> self(this);
    page_->runJavaScript(
        QStringLiteral("window.childWindowType"), QWebEngineScript::MainWorld,
        [self](const QVariant& type) {
            if (!self || self->ending_)
                return;
            bool isNumber = false;
            // An undefined variable becomes an empty text, which is no number and is ignored. Both
            // 0 and " 0 " open the picker; 1 does not.
            const int kind = type.toString().trimmed().toInt(&isNumber);
            if (!isNumber || kind != 0)
                return;
            self->assetWidget_->setHVS(self->hvs_.data());
            self->assetWidget_->setExt(QString());
            self->assetWidget_->setRestrictedFolders({QStringLiteral("HVOrbette")});
            self->assetWidget_->ShowAssetPicker();
            // Tested again in case the dialog ended or was deleted during the picker call.
            if (!self || self->ending_)
                return;
            if (!self->assetWidget_->GetValue().isEmpty())
                self->callPageFunction(QStringLiteral("doSelectAssetCallback"),
                                       {self->assetWidget_->GetValue(),
                                        self->assetWidget_->getGuid()});
        });
}

// Works through nested lists recursively. An empty list becomes an invalid QVariant at any depth:
// ["a", []] gives a list whose second item is invalid, which takeReturnValue reads as no
// dependencies.
QVariant CustomWidgetBrowser::parseReturn(const QVariant& val)
{
    if (val.typeId() != QMetaType::QVariantList)
        return val;
    const QVariantList items = val.toList();
    if (items.isEmpty())
        return QVariant();
    QVariantList parsed;
    for (const QVariant& item : items)
        parsed.append(parseReturn(item));
    return parsed;
}

// A bare text replaces the value and keeps the dependencies. In a list, items past the second are
// ignored: ["red", "g1", 5] sets "red" and "g1", while ["red"] is too short and changes nothing.
bool CustomWidgetBrowser::takeReturnValue(const QVariant& raw)
{
    const QVariant val = parseReturn(raw);
    if (val.typeId() == QMetaType::QString) {
        properties_ = val.toString();
        return true;
    }
    if (val.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList items = val.toList();
    if (items.size() < 2)
        return false;
    // Numbers and booleans count as text, so a script's 7 is stored as "7"; nested lists do not.
    auto isText = [](const QVariant& item) {
        return item.isValid() && !item.isNull() &&
               (item.typeId() == QMetaType::QString || item.typeId() == QMetaType::Double ||
                item.typeId() == QMetaType::Int || item.typeId() == QMetaType::Bool ||
                item.typeId() == QMetaType::LongLong);
    };
    if (!isText(items.at(0)))
        return false;
    const QVariant& dependencies = items.at(1);
    const bool empty = !dependencies.isValid() || dependencies.isNull() ||
                       (dependencies.typeId() == QMetaType::QString &&
                        dependencies.toString().isEmpty());
    // Both items are checked before either member is written, so a refused list leaves no
    // half-taken result.
    if (!empty && !isText(dependencies))
        return false;
    properties_ = items.at(0).toString();
    // With ["red", ""] the value changes and the earlier dependencies stay.
    if (!empty)
        assetDependencies_ = dependencies.toString();
    return true;
}

// A closing navigation is denied, so the page that asked for it is still loaded and its
// returnValue can be read. The result is 2 until takeReturnValue accepts the answer.
void CustomWidgetBrowser::closeDialog()
{
    if (ending_)
        return;
    ending_ = true;
    dialogResult = 2;
    if (!onServiceOrigin()) {
        done(QDialog::Rejected);
        return;
    }
    QPointer<CustomWidgetBrowser> self(this);
    page_->runJavaScript(QStringLiteral("window.returnValue"), QWebEngineScript::MainWorld,
                         [self](const QVariant& value) {
                             if (!self)
                                 return;
                             if (self->takeReturnValue(value))
                                 self->dialogResult = 1;
                             self->done(self->dialogResult == 1 ? QDialog::Accepted
                                                                : QDialog::Rejected);
                         });
}

void CustomWidgetBrowser::navigationError()
{
    if (ending_)
        return;
    // Set before the stop and the message, since stopping can report a failed load and bring
    // control back here.
    ending_ = true;
    dialogResult = 2;
    stop_ = true;
    webBrowser1_->hide();
    page_->triggerAction(QWebEnginePage::Stop);
    Prompter::instance().message(this, QStringLiteral("Unable to connect to the requested resource"),
                                 QStringLiteral("Connection error"));
    done(QDialog::Rejected);
}

void CustomWidgetBrowser::reject()
{
    // The close box (or Escape) is Cancel: the field keeps what it had.
    if (!ending_)
        dialogResult = 2;
    // Size and asset answers that arrive after this are dropped.
    ending_ = true;
    QDialog::reject();
}

#include "CustomWidgetBrowser.moc"
