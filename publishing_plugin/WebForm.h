#pragma once

// "Upgrade Account": posts a service order to the hosting provider's order
// page and shows the page that comes back, where the user completes the order.
// The body is form-encoded ("so=<order>&quota=<type*used*unit>..."), amounts
// in the C locale; only an https order address is posted to. The window
// closes when the page closes its own window, or when the user closes it.

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>

class Collection;
class QLabel;
class QVBoxLayout;
class QWebEngineHttpRequest;
class QWebEngineView;
class Settings;

class WebForm : public QDialog {
    Q_OBJECT
public:
    explicit WebForm(QWidget* parent = nullptr);
    ~WebForm() override;

    // `quotaItems`: one "type*used*unit" per quota of the account (see
    // QuotaItems); empty when the caller lists none.
    void Init(const QString& serviceOrder, Settings* settings, const QString& orderUrl,
              const QStringList& quotaItems = {});

    // The items of the order for every quota of the list, in list order.
    static QStringList QuotaItems(const Collection* quotas);
    // The form-encoded body: "so=" and the order, then "&quota=" and each item.
    static QByteArray OrderBody(const QString& serviceOrder, const QStringList& quotaItems);
    // Whether the order page may be posted to: an https address with a host.
    static bool IsOrderAddress(const QString& orderUrl);
    // The POST request for the order page.
    static QWebEngineHttpRequest OrderRequest(const QUrl& orderUrl, const QByteArray& body);

    // Posts the order; false (and the window says why) for an address that
    // is not an order address.
    bool DoWebPost();
    // Shown modally; the order is posted first.
    int exec() override;

    QString serviceOrder() const { return serviceOrder_; }
    QString orderUrl() const { return orderUrl_; }
    QStringList quotaItems() const { return quotaItems_; }
    QByteArray postedBody() const { return postedBody_; }
    // The browser, made when the order is posted; null before and after a refusal.
    QWebEngineView* browser() const { return WebBrowser1; }
    QLabel* statusText() const { return statusText_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ensureBrowser();

    QString serviceOrder_;
    Settings* settings_ = nullptr;
    QString orderUrl_;
    QStringList quotaItems_;
    QByteArray postedBody_;
    bool posted_ = false;
    QVBoxLayout* layout_ = nullptr;
    QLabel* statusText_ = nullptr;
    QWebEngineView* WebBrowser1 = nullptr;
};
