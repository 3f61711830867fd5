#pragma once

// A prompter for tests: records every prompt and answers from queues filled
// by the test. An unexpected prompt answers with the defaults below and is
// still recorded, so a test can assert on what was asked.

#include "Prompter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

class ScriptedPrompter : public Prompter {
public:
    struct Prompt {
        enum Kind { Message, OpenFile, SaveFile, ChooseFolder } kind;
        QString text;   // the message, or the dialog's title
        QString title;  // the message box's title, or the dialog's start folder
        QMessageBox::StandardButtons buttons;
        Icon icon = Icon::None;  // of a message box
    };

    QList<Prompt> prompts;
    std::deque<QMessageBox::StandardButton> answers;  // empty: the first offered of Ok, Yes
    std::deque<QString> files;                        // empty: "" (cancelled)
    QStringList filters;                              // of each file dialog, as the caller gave it

    QMessageBox::StandardButton message(QWidget*, const QString& text, const QString& title,
                                        QMessageBox::StandardButtons buttons, Icon icon) override
    {
        prompts.append({Prompt::Message, text, title, buttons, icon});
        if (!answers.empty()) {
            const auto answer = answers.front();
            answers.pop_front();
            return answer;
        }
        if (buttons.testFlag(QMessageBox::Ok))
            return QMessageBox::Ok;
        if (buttons.testFlag(QMessageBox::Yes))
            return QMessageBox::Yes;
        return QMessageBox::NoButton;
    }
    QString openFile(QWidget*, const QString& title, const QString& folder, const QString& filter,
                     const QString&) override
    {
        prompts.append({Prompt::OpenFile, title, folder, {}});
        filters << filter;
        return nextFile();
    }
    QString saveFile(QWidget*, const QString& title, const QString& folder, const QString& filter,
                     const QString&) override
    {
        prompts.append({Prompt::SaveFile, title, folder, {}});
        filters << filter;
        return nextFile();
    }
    QString chooseFolder(QWidget*, const QString& title, const QString& folder) override
    {
        prompts.append({Prompt::ChooseFolder, title, folder, {}});
        return nextFile();
    }

    // One entry of `files` answers the whole dialog: the paths separated by "\n".
    QStringList openFiles(QWidget*, const QString& title, const QString& folder,
                          const QString& filter) override
    {
        prompts.append({Prompt::OpenFile, title, folder, {}});
        filters << filter;
        return nextFile().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QStringList messages() const
    {
        QStringList texts;
        for (const Prompt& p : prompts)
            if (p.kind == Prompt::Message)
                texts << p.text;
        return texts;
    }

private:
    QString nextFile()
    {
        if (files.empty())
            return {};
        QString f = files.front();
        files.pop_front();
        return f;
    }
};

// Installs a ScriptedPrompter for the life of a test and restores the previous one.
class ScopedScriptedPrompter {
public:
    ScopedScriptedPrompter()
    {
        auto owned = std::make_unique<ScriptedPrompter>();
        prompter_ = owned.get();
        previous_ = Prompter::install(std::move(owned));
    }
    ~ScopedScriptedPrompter() { Prompter::install(std::move(previous_)); }
    ScriptedPrompter* operator->() const { return prompter_; }
    ScriptedPrompter& operator*() const { return *prompter_; }

private:
    ScriptedPrompter* prompter_;
    std::unique_ptr<Prompter> previous_;
};
