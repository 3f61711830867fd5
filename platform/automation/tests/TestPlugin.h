#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

// A second class the library registers by ProgID alone.
class TestCounter : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Value MEMBER m_value)

public:
    Q_INVOKABLE int Increment(int by = 1);

public slots:
    void reset();

private:
    int m_value = 0;
};

// A plug-in shaped like the real ones: the host hands itself over in
// Initialize and the plug-in calls back into it by name.
class TestPlugin : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(int Version READ version)

public:
    Q_INVOKABLE bool Initialize(QObject* host, short& pluginIndex);
    Q_INVOKABLE QString Execute(const QString& funcName);
    Q_INVOKABLE QString Greet(
        const QString& name, const QString& greeting = QStringLiteral("Hello"));
    Q_INVOKABLE double Scale(double value, short factor);
    Q_INVOKABLE void Fail(const QString& why);
    Q_INVOKABLE void Crash();
    Q_INVOKABLE void Fill(QString& text, int& count, double& ratio, bool& done, QVariant& extra);
    Q_INVOKABLE QString Kind(const QString& text);
    Q_INVOKABLE QString Kind(int number);
    Q_INVOKABLE QString Kind(QObject* object);
    Q_INVOKABLE int Total(TestCounter* counter);
    Q_INVOKABLE QObject* Host() const;
    Q_INVOKABLE QString ProjectFolder() const;
    Q_INVOKABLE void Run(int steps);

    QString caption() const;
    void setCaption(const QString& caption);
    int version() const;

signals:
    void Progress(int step, const QString& message);
    void Progress(int step);

private:
    QPointer<QObject> m_host;
    QString m_caption = QStringLiteral("Test plug-in");
    QString m_projectFolder;
};
