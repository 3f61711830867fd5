#include "WebForm.h"

#include "Collection.h"
#include "Quota.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

WebForm::WebForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WebForm"));
    setWindowTitle(QStringLiteral("Upgrade Account"));
    statusText_ = new QLabel(this);
    statusText_->setObjectName(QStringLiteral("statusText"));
    statusText_->setWordWrap(true);
    statusText_->setTextFormat(Qt::PlainText);
    statusText_->hide();
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(statusText_);
    resize(900, 700);
}

WebForm::~WebForm() = default;

void WebForm::Init(const QString& serviceOrder, Settings* settings, const QString& orderUrl,
                   const QStringList& quotaItems)
{
    serviceOrder_ = serviceOrder;
    settings_ = settings;
    orderUrl_ = orderUrl;
    quotaItems_ = quotaItems;
    posted_ = false;
}

int WebForm::exec()
{
    // The order is posted before the window shows: a page that starts loading while its
    // window is being shown leaves that window without its modality, and input held for the
    // windows below (a second click on Upgrade made while the order was asked for) would
    // then reach them.
    if (!posted_)
        DoWebPost();
    return QDialog::exec();
}

void WebForm::ensureBrowser()
{
    if (WebBrowser1)
        return;
    WebBrowser1 = new QWebEngineView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    layout_->addWidget(WebBrowser1, 1);
    // The order page ends the window by closing its own.
    connect(WebBrowser1->page(), &QWebEnginePage::windowCloseRequested, this, &QDialog::accept);
}

QStringList WebForm::QuotaItems(const Collection* quotas)
{
    QStringList items;
    if (!quotas)
        return items;
    for (int i = 1; i <= quotas->Count(); ++i)
        if (const Quota* quota = quotas->itemAs<Quota>(i))
            // The amount as the order page reads numbers, whatever the user's locale.
            items << quota->quotatype() + QLatin1Char('*') +
                         QString::number(quota->used(), 'g', 15) + QLatin1Char('*') +
                         quota->units();
    return items;
}

QByteArray WebForm::OrderBody(const QString& serviceOrder, const QStringList& quotaItems)
{
    QByteArray body = "so=" + QUrl::toPercentEncoding(serviceOrder);
    for (const QString& item : quotaItems)
        body += "&quota=" + QUrl::toPercentEncoding(item);
    return body;
}

bool WebForm::IsOrderAddress(const QString& orderUrl)
{
    const QUrl url(orderUrl.trimmed(), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QWebEngineHttpRequest WebForm::OrderRequest(const QUrl& orderUrl, const QByteArray& body)
{
    QWebEngineHttpRequest request(orderUrl, QWebEngineHttpRequest::Post);
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setPostData(body);
    return request;
}

void WebForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!posted_)
        DoWebPost();
}

bool WebForm::DoWebPost()
{
    posted_ = true;
    if (!IsOrderAddress(orderUrl_)) {
        statusText_->setText(
            QStringLiteral("The order page could not be opened: the service gave no secure "
                           "(https) order address%1.")
                .arg(orderUrl_.trimmed().isEmpty()
                         ? QString()
                         : QStringLiteral(" (\"%1\")").arg(orderUrl_.trimmed())));
        statusText_->setContentsMargins(16, 16, 16, 16);
        statusText_->show();
        return false;
    }
    postedBody_ = OrderBody(serviceOrder_, quotaItems_);
    ensureBrowser();
    WebBrowser1->load(OrderRequest(QUrl(orderUrl_.trimmed()), postedBody_));
    return true;
}
