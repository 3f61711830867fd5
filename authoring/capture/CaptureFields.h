#pragma once

#include <QObject>
#include <QString>

class QDialog;
class QHBoxLayout;
class QLineEdit;
class QPushButton;

// What the capture dialogs' number boxes share.
namespace capturefields {

// Lets only digits and Backspace be typed into `box`; every other typed
// character is dropped (a value put there by the program may hold more).
void acceptDigitsOnly(QLineEdit* box);
// A number as the dialogs show it: the user's decimal separator, no group
// separators, no trailing zeros.
QString numberText(double value);
// Reads a number written with the user's or a "." decimal separator.
bool readNumber(const QString& text, double& value);

// The dialog's "OK" (the default button, named btnOK) and "Cancel" (btnCancel)
// buttons, right-aligned in a row.
QHBoxLayout* okCancelRow(QDialog* dialog, QPushButton** ok, QPushButton** cancel);

} // namespace capturefields
