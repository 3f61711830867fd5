#pragma once

#include <QList>
#include <QString>

// One contact brought in by the import window.
struct Contact {
    QString firstName;
    QString lastName;
    QString email;
};

using ContactList = QList<Contact>;
