#pragma once

// One quota of the hosting account on one line: its name, the amount used,
// the limit, a bar filled to the percentage used and coloured by how close
// the quota is to its limit (green, then yellow above 76 %, red above 90 %),
// and the percentage as text. The host fills it; it has no other logic.
//
// Its saved design is a property bag (ReadProperties / WriteProperties) that
// holds the properties which differ from their defaults.

#include <QColor>
#include <QFont>
#include <QVariantMap>
#include <QWidget>

class QLabel;
class QProgressBar;

class QuotaBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(QColor ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabledProperty)
    Q_PROPERTY(QFont Font READ Font WRITE setFontProperty)
    Q_PROPERTY(short BackStyle READ BackStyle WRITE setBackStyle)
    Q_PROPERTY(short BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_PROPERTY(QString description READ description WRITE setDescription)
    Q_PROPERTY(QString quotaUsed READ quotaUsed WRITE setQuotaUsed)
    Q_PROPERTY(QString quotaLimit READ quotaLimit WRITE setQuotaLimit)
    Q_PROPERTY(float percentUsed READ percentUsed WRITE setPercentUsed)
public:
    // The default of the saved description.
    static const QString kDefaultDescription;

    explicit QuotaBar(QWidget* parent = nullptr);

    // Kept and saved for the hosts that set them; they change nothing that is
    // drawn. `Enabled` is not the widget's enabled state, nor `Font` its font.
    QColor BackColor() const { return backColor_; }
    void setBackColor(const QColor& colour);
    QColor ForeColor() const { return foreColor_; }
    void setForeColor(const QColor& colour);
    bool Enabled() const { return enabled_; }
    void setEnabledProperty(bool enabled);
    QFont Font() const { return font_; }
    void setFontProperty(const QFont& font);
    short BackStyle() const { return backStyle_; }
    void setBackStyle(short style);
    short BorderStyle() const { return borderStyle_; }
    void setBorderStyle(short style);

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

    // A new bar placed by a host: the kept properties take their defaults,
    // the font that of the container (the application's without one).
    Q_INVOKABLE void InitProperties();
    // A bar loaded from its saved design: every property from the bag, a
    // missing one at its default. The saved percentage only positions the
    // bar: it keeps the standard colour and shows no percentage text until
    // percentUsed is set.
    Q_INVOKABLE void ReadProperties(const QVariantMap& bag);
    // The saved design: the properties that differ from their defaults, the
    // percentage as the bar's position.
    Q_INVOKABLE QVariantMap WriteProperties() const;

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
    void changed(const char* name);
    QFont ambientFont() const;

    Level level_ = Level::Normal;
    QColor backColor_{0, 0, 0};
    QColor foreColor_{0, 0, 0};
    bool enabled_ = false;
    QFont font_;
    short backStyle_ = 0;
    short borderStyle_ = 0;
};
