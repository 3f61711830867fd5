#pragma once

// The login control (ProgID "ZelvoWebServiceControls.Login"): a login panel
// (service address, user name, password, Login) and, once logged in, the
// choice of one of the user's accounts. The host hands over the service object
// and its application name through Init and hears Success or Failure.

#include <QColor>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class HVService;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class Login : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(QString LoginURL READ LoginURL WRITE setLoginURL)
    Q_PROPERTY(QString userName READ userName WRITE setUserName)
    Q_PROPERTY(QString Password READ Password WRITE setPassword)
    Q_PROPERTY(bool ShowLoginURL READ ShowLoginURL WRITE setShowLoginURL)
    Q_PROPERTY(bool UseProxy READ UseProxy WRITE setUseProxy)

public:
    explicit Login(QWidget* parent = nullptr);

    QColor BackColor() const;
    void setBackColor(const QColor& color);
    QString LoginURL() const;
    void setLoginURL(const QString& value);
    QString userName() const;
    void setUserName(const QString& value);
    QString Password() const;
    void setPassword(const QString& value);
    bool ShowLoginURL() const { return showLoginURL_; }
    void setShowLoginURL(bool value);
    bool UseProxy() const { return useProxy_; }
    // Refused once the control runs in its host (error 382, "Set not supported
    // at runtime"): the proxy switch is part of the host's design.
    void setUseProxy(bool value);

    Q_INVOKABLE void SetControlShowLoginURL(bool new_val);
    // Keeps the service and the application name (its source system) and shows
    // the Login button; an empty name is refused with a message.
    Q_INVOKABLE void Init(HVService* m_hvs, const QString& appName);
    // Shows the login panel again.
    Q_INVOKABLE void Reset();

    // The host's saved design: every property that differs from its default,
    // under its saved name ("BackColor", "UserName", "LoginURL", "ShowLoginURL",
    // "UseProxy"). The password is never saved; a saved one is ignored.
    QVariantMap WriteProperties() const;
    void ReadProperties(const QVariantMap& bag);
    // Whether the control runs in its host (true) or in a designer.
    void setUserMode(bool running) { userMode_ = running; }

signals:
    void Success();
    void Failure();

private:
    void loginClicked();
    void selectAccountClicked();

    QPointer<HVService> service_;
    QString appName_;
    bool showLoginURL_ = true;
    bool useProxy_ = false;
    bool userMode_ = true;
    QColor backColor_;

    QGroupBox* loginFrame_;
    QLabel* urlLabel_;
    QLineEdit* hvUrl_;
    QWidget* upFrame_;
    QLineEdit* hvUserName_;
    QLineEdit* hvPassword_;
    QPushButton* login_;
    QGroupBox* selectAccountFrame_;
    QComboBox* accountsList_;
    QPushButton* selectAccountCmd_;
};
