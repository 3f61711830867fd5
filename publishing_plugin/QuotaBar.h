#pragma once

// One quota of the hosting account on one line: its name, the amount used,
// the limit, a bar filled to the percentage used and coloured by how close
// the quota is to its limit (green, then yellow above 76 %, red above 90 %),
// and the percentage as text. The host fills it; it has no other logic.

#include <QWidget>

class QLabel;
class QProgressBar;

class QuotaBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString description READ description WRITE setDescription)
    Q_PROPERTY(QString quotaUsed READ quotaUsed WRITE setQuotaUsed)
    Q_PROPERTY(QString quotaLimit READ quotaLimit WRITE setQuotaLimit)
    Q_PROPERTY(float percentUsed READ percentUsed WRITE setPercentUsed)
public:
    explicit QuotaBar(QWidget* parent = nullptr);

    QString description() const;
    void setDescription(const QString& text);
    QString quotaUsed() const;
    void setQuotaUsed(const QString& text);
    QString quotaLimit() const;
    void setQuotaLimit(const QString& text);
    // The bar's position, 0 to 100.
    float percentUsed() const;
    // The bar stops at 100 (and at 0 below it); the text shows the value as given.
    void setPercentUsed(float percent);
    Q_INVOKABLE void Refresh() {}

    enum class Level { Normal, Warning, Critical };
    static Level levelOf(float percent);
    Level level() const { return level_; }

    QLabel* quotaDesc = nullptr;
    QLabel* used = nullptr;
    QLabel* limit = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* percentUsedText = nullptr;

signals:
    void propertyChanged(const QString& name);

private:
    Level level_ = Level::Normal;
};
