#pragma once

// Asynchronous reads of pictures from web addresses, for the controls that show
// them. Only http and https are read; a reply larger than the limit, slower
// than the time-out, or not a picture ends the read as failed.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

struct PictureRead {
    QString requestName;
    bool ok = false;  // false: failed, timed out, too large, not a picture
    QImage picture;   // the decoded picture when ok
    int errorNumber = 0;  // one of PictureDownload::Error when !ok
    QString errorDescription;
};

class PictureDownload : public QObject {
    Q_OBJECT
public:
    enum Error {
        NoError = 0,
        BadAddress = 1,     // empty or malformed address
        RefusedScheme = 2,  // a scheme other than http or https
        NetworkFailure = 3, // connection, protocol or HTTP error
        TimedOut = 4,
        TooLarge = 5,
        NotAPicture = 6,
    };

    explicit PictureDownload(QObject* parent = nullptr);
    ~PictureDownload() override;

    // Starts reading `url` as a picture under `requestName` and returns at
    // once. Returns false, with the error filled in, when the read cannot
    // start; every started read ends in exactly one completed().
    bool start(const QString& requestName, const QUrl& url, int* errorNumber = nullptr,
               QString* errorDescription = nullptr);

    void setTimeout(int milliseconds);  // per read; 0 means none
    int timeout() const { return timeoutMs_; }
    void setMaxBytes(qint64 bytes);
    qint64 maxBytes() const { return maxBytes_; }

    // Reads still running end without completed().
    void abortAll();
    int running() const { return int(reads_.size()); }

    static constexpr int DefaultTimeoutMs = 30000;
    static constexpr qint64 DefaultMaxBytes = 20 * 1024 * 1024;

signals:
    void completed(const PictureRead& read);

private:
    struct Pending {
        QString requestName;
        Error failure = NoError;  // set when the read was ended by us
        QString failureText;
    };

    void fail(QNetworkReply* reply, Error error, const QString& text);
    void finish(QNetworkReply* reply);

    QNetworkAccessManager* network_;
    QHash<QNetworkReply*, Pending> reads_;
    int timeoutMs_ = DefaultTimeoutMs;
    qint64 maxBytes_ = DefaultMaxBytes;
};
