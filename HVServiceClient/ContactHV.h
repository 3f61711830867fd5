#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class HVService;
class QLabel;
class QPushButton;
class QTimer;

// The modal "Contacting Halvora. Please wait..." window of Connect. It starts
// the exchange (compatibility, login, account selection) from a one-shot
// timer so that it is painted first, closes by itself on success or when
// quiet, and otherwise shows the reason with an OK button. A click on its Cancel
// button (and Escape, and the close box) ends the request in progress at once:
// the window closes, the user is told that nothing was changed, and Connect
// fails with HVService::Cancelled.
class ContactHV : public QDialog {
    Q_OBJECT
public:
    explicit ContactHV(QWidget* parent = nullptr);

    void Init(HVService* service, const QString& UserName, const QString& Password,
              const QString& accountGuid, bool unencryptedPassword, bool quiet);
    // Whether login and account selection succeeded; read after the window closed.
    bool outcome() const { return outcome_; }

    static constexpr int kStartDelayMs = 100;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startTimer_Timer();
    // Runs the exchange and closes the window or shows why it failed.
    void contact();
    void exchange();
    // Why the initial account could not be selected; "" when it was.
    QString selectInitialAccount();
    void fail(const QString& reason);
    // Closes the window after the user's Cancel and tells them so.
    void endCancelled();

    QLabel* msgText_;
    QPushButton* Command1_;
    QPushButton* cancelButton_;
    QTimer* startTimer_;

    QPointer<HVService> service_;
    QString userName_;
    QString password_;
    QString accountGuid_;
    bool unencryptedPassword_ = false;
    bool quiet_ = false;
    bool outcome_ = false;
    bool running_ = false;
    bool cancelled_ = false;
};
