#pragma once

// The page dialog of a custom field: a page of the hosting service edits the
// field's value. The dialog hands the page the value (its function
// external_load), follows the page's size, answers its asset requests (a new
// window with childWindowType 0 opens the asset picker, and the choice goes
// back through doSelectAssetCallback), and ends when the page navigates to an
// address whose last part is "close" or closes its window: the page's
// returnValue, a text or an array [value, asset dependencies], becomes the
// result.
//
// The page runs only on the service's own origin: navigation elsewhere, a page
// address outside it and certificate errors end the dialog as a connection
// error, and the program calls page functions only while the page is on that
// origin. The page itself cannot reach the program: the size follower runs in
// an isolated script world, and its bridge offers ResizeCallback alone.

#include "HVService.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>


class QWebEngineProfile;
class QWebEngineView;
class QWebChannel;
class TextAssetWidget;
class CustomWidgetPage;

class CustomWidgetBrowser : public QDialog {
    Q_OBJECT
    Q_PROPERTY(int dialogResult MEMBER dialogResult)
public:
    explicit CustomWidgetBrowser(QWidget* parent = nullptr);
    ~CustomWidgetBrowser() override;

    // 1 when the page closed with a value, 2 otherwise (also for the close box).
    int dialogResult = 2;

    // Prepares the dialog and starts loading `URL` + "?stylesheet=orbette.css".
    // False when the address is not a page of the service that `hvs` is
    // connected to: the user has been told, and the dialog must not be shown.
    Q_INVOKABLE bool ShowModalDialog(HVService* hvs, const QString& URL,
                                     const QString& dialogLabel, const QString& m_properties,
                                     const QString& m_assetDependencies = QString());
    // Sizes the window to the page's content.
    Q_INVOKABLE void ResizeCallback();
    Q_INVOKABLE QVariant GetValue() const { return properties_; }
    Q_INVOKABLE QVariant getAssetDependencies() const { return assetDependencies_; }
    // A page value in this program's terms: script arrays become lists.
    Q_INVOKABLE static QVariant parseReturn(const QVariant& val);

    // The page's result taken from a page value (parseReturn applied): true
    // with the properties and maybe the asset dependencies changed, false when
    // the value is unusable (nothing changed).
    bool takeReturnValue(const QVariant& val);

    QWebEngineView* view() const { return webBrowser1_; }
    // The address the dialog loaded or was asked to load.
    QUrl pageUrl() const { return pageUrl_; }
    // The origin pages must come from ("scheme://host:port").
    QString allowedOrigin() const { return allowedOrigin_; }
    static QString originOf(const QUrl& url);

protected:
    void reject() override;

private:
    void onLoadFinished(bool ok);
    void onChildWindowRequested();
    void closeDialog();
    void navigationError();
    bool onServiceOrigin() const;
    void callPageFunction(const QString& name, const QVariantList& args);

    QWebEngineProfile* profile_;
    CustomWidgetPage* page_;
    QWebEngineView* webBrowser1_;
    QWebChannel* channel_;
    TextAssetWidget* assetWidget_;
    QString properties_;
    QString assetDependencies_;
    bool stop_ = false;
    bool ending_ = false;
    QPointer<HVService> hvs_;
    QString allowedOrigin_;
    QUrl pageUrl_;
};
