#include "PictureDownload.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

PictureDownload::PictureDownload(QObject* parent)
    : QObject(parent)
    , network_(new QNetworkAccessManager(this))
{
    // Redirects are followed only to http or https, never from https to http.
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

PictureDownload::~PictureDownload()
{
    abortAll();
}

bool PictureDownload::start(const QString& requestName, const QUrl& url, int* errorNumber,
                            QString* errorDescription)
{
    auto refuse = [&](Error error, const QString& text) {
        if (errorNumber)
            *errorNumber = error;
        if (errorDescription)
            *errorDescription = text;
        return false;
    };
    const auto badAddress = [&] {
        return refuse(BadAddress, tr("The picture address \"%1\" is not valid.")
                                      .arg(url.toDisplayString(QUrl::RemoveUserInfo)));
    };
    if (url.isEmpty() || !url.isValid())
        return badAddress();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return refuse(RefusedScheme, tr("Pictures are read only over http or https, not \"%1\".")
                                         .arg(url.scheme()));
    if (url.host().isEmpty())
        return badAddress();

    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* reply = network_->get(request);
    reads_.insert(reply, Pending{requestName, NoError, {}});

    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes_)
            fail(reply, TooLarge, tr("The picture is larger than %1 bytes.").arg(maxBytes_));
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        if (received > maxBytes_)
            fail(reply, TooLarge, tr("The picture is larger than %1 bytes.").arg(maxBytes_));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
    if (timeoutMs_ > 0) {
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, reply] {
            fail(reply, TimedOut, tr("The picture did not arrive within %1 seconds.")
                                      .arg(timeoutMs_ / 1000.0));
        });
        timer->start(timeoutMs_);
    }
    if (errorNumber)
        *errorNumber = NoError;
    return true;
}

void PictureDownload::setTimeout(int milliseconds)
{
    timeoutMs_ = qMax(0, milliseconds);
}

void PictureDownload::setMaxBytes(qint64 bytes)
{
    maxBytes_ = qMax<qint64>(0, bytes);
}

void PictureDownload::fail(QNetworkReply* reply, Error error, const QString& text)
{
    auto it = reads_.find(reply);
    if (it == reads_.end() || it->failure != NoError)
        return;
    it->failure = error;
    it->failureText = text;
    reply->abort();  // finished() follows and reports the failure
}

void PictureDownload::finish(QNetworkReply* reply)
{
    auto it = reads_.find(reply);
    if (it == reads_.end())
        return;
    const Pending pending = it.value();
    reads_.erase(it);
    reply->deleteLater();

    PictureRead read;
    read.requestName = pending.requestName;
    if (pending.failure != NoError) {
        read.errorNumber = pending.failure;
        read.errorDescription = pending.failureText;
    } else if (reply->error() != QNetworkReply::NoError) {
        read.errorNumber = NetworkFailure;
        read.errorDescription = reply->errorString();
    } else {
        const QByteArray data = reply->readAll();
        if (data.size() > maxBytes_) {
            read.errorNumber = TooLarge;
            read.errorDescription = tr("The picture is larger than %1 bytes.").arg(maxBytes_);
        } else if (!read.picture.loadFromData(data)) {
            read.errorNumber = NotAPicture;
            read.errorDescription = tr("The reply from %1 is not a picture.")
                                        .arg(reply->url().toDisplayString(QUrl::RemoveUserInfo
                                                                          | QUrl::RemoveQuery));
        } else {
            read.ok = true;
        }
    }
    emit completed(read);
}

void PictureDownload::abortAll()
{
    const auto pending = std::exchange(reads_, {});
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
    }
}
