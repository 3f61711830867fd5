#pragma once

#include <QString>

// What the settings reader needs of the main window's menus to apply the
// MENUS/MENU overrides of the settings file. Items are named by their control
// names, matched without regard to case; a name that no item bears is ignored.
class MenuOverrideTarget {
public:
    virtual ~MenuOverrideTarget() = default;

    virtual void MakeMenuHidden(const QString& name, bool hidden) = 0;
    virtual void SetMenuCaption(const QString& name, const QString& caption) = 0;
};
