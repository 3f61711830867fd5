#pragma once

#include "TransitionParam.h"

#include <QDialog>
#include <QHash>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

// "Transition Options": the options of one transition with options, kept as
// the PARAM element text of its TRANSITION. One framed panel per layout; Init
// shows the panel of the name.
//
// Confirming reads every box as a decimal number truncated downwards to a
// 16-bit integer (the preset when it is not one), applies the limits of the
// options (diameter 8..60, shading -255..255, radius 8..120, Flip Turn's flip
// counts even and bounded by the transition length) and builds the PARAM text.
class TransitionOptions : public QDialog {
    Q_OBJECT
public:
    explicit TransitionOptions(QWidget* parent = nullptr);

    QString g_xml;    // the PARAM text built by OK; not touched otherwise
    short result = 2; // 1 after OK; 2 otherwise

    // The transition and its current PARAM text ("" when none); length is
    // the transition length in seconds, which bounds Flip Turn's flips.
    void Init(const QString& name, const QString& paramXML, double length);

    // The panel shown for the name given to Init; nullptr for a name without options.
    QGroupBox* currentPanel() const;

private:
    void load(const TransitionParam& param);
    TransitionParam read() const;
    void okClicked();

    QGroupBox* addPanel(const char* name, const QString& caption);
    QComboBox* addList(QGroupBox* panel, const char* name, const QString& label, const QStringList& entries);
    QLineEdit* addBox(QGroupBox* panel, const char* name, const QString& label, const QString& preset);

    QString name_;
    double length_ = 0;
    QHash<int, QGroupBox*> panels_; // by TransitionParam::Layout

    QComboBox* centralAction = nullptr;
    QCheckBox* centralResize = nullptr;
    QLineEdit* centralTurns = nullptr;
    QComboBox* twinDoorsDirection = nullptr;
    QComboBox* twinDoorsAction = nullptr;
    QComboBox* slantRollDirection = nullptr;
    QLineEdit* slantRollDiameter = nullptr;
    QLineEdit* slantRollShading = nullptr;
    QComboBox* slantWipeDirection = nullptr;
    QComboBox* discoAction = nullptr;
    QLineEdit* discoRadius = nullptr;
    QLineEdit* discoTurns = nullptr;
    QComboBox* wipeDirection = nullptr;
    QComboBox* slideInDirection = nullptr;
    QComboBox* scratchStyle = nullptr;
    QLineEdit* flipTurnVFlips = nullptr;
    QLineEdit* flipTurnHFlips = nullptr;
    QLineEdit* flipTurnTurns = nullptr;
    QComboBox* peelDirection = nullptr;
    QLineEdit* peelDiameter = nullptr;
    QLineEdit* peelShading = nullptr;
};
