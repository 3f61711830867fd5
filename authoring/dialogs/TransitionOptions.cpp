/*
 * Builds the dialog once with a hidden panel for each layout that has options, then carries the
 * values of one transition between its PARAM text and the widgets. Init stores the name and
 * length, parses the text into a TransitionParam, has load fill the matching panel and shows it.
 * OK goes the other way: read turns that panel back into a TransitionParam, whose XML ends up in
 * g_xml. The stored name picks the layout at each step, so load and read have to cover the same
 * fields for a layout. Init must run before the dialog is shown, since the constructor leaves
 * every panel hidden.
 */
#include "TransitionOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using Layout = TransitionParam::Layout;

// These words are both the list entries and the values compared when a choice is read back. The
// constructor, load and read therefore share them; a different spelling in one place would make
// read report the opposite choice without any error.
const QString kOpens = QStringLiteral("Opens");
const QString kCloses = QStringLiteral("Closes");
const QString kVertical = QStringLiteral("Vertical");
const QString kHorizontal = QStringLiteral("Horizontal");

// Selects the entry with this text. A text the list does not have leaves the selection as it was,
// so an unknown direction or style from the PARAM text never empties the list.
void selectText(QComboBox* list, const QString& text)
{
    const int index = list->findText(text);
    if (index >= 0)
        list->setCurrentIndex(index);
}

} // namespace

TransitionOptions::TransitionOptions(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TransitionOptions"));
    setWindowTitle(QStringLiteral("Transition Options"));
    auto* layout = new QVBoxLayout(this);
    // The dialog keeps to its size hint, so it shrinks or grows to fit whichever panel Init shows.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    const QStringList actions{kOpens, kCloses};
    QGroupBox* panel = addPanel("centralFrame", QStringLiteral("Central"));
    // Keyed by the layout's number, the same cast currentPanel uses for its lookup. A panel
    // missing from this table would count as a transition without options: Init would show nothing
    // and OK would act as Cancel.
    panels_.insert(int(Layout::Central), panel);
    centralAction = addList(panel, "centralAction", QStringLiteral("Action"), actions);
    centralResize = new QCheckBox(QStringLiteral("Resize"), panel);
    centralResize->setObjectName(QStringLiteral("centralResize"));
    centralResize->setChecked(true);
    // The row label stays empty because the check box carries its own caption.
    static_cast<QFormLayout*>(panel->layout())->addRow(QString(), centralResize);
    centralTurns = addBox(panel, "centralTurns", QStringLiteral("Rotate Count"), QStringLiteral("0"));

    panel = addPanel("twinDoorsFrame", QStringLiteral("Twin Doors"));
    panels_.insert(int(Layout::TwinDoors), panel);
    twinDoorsDirection = addList(panel, "twinDoorsDirection", QStringLiteral("Direction"), {kVertical, kHorizontal});
    twinDoorsAction = addList(panel, "twinDoorsAction", QStringLiteral("Action"), actions);

    panel = addPanel("slantRollInFrame", QStringLiteral("Slant Roll In"));
    panels_.insert(int(Layout::SlantRoll), panel);
    // The entries come from TransitionParam by transition name, and load finds the stored
    // direction by its text among them.
    slantRollDirection = addList(panel, "slantRollInDirection", QStringLiteral("Direction"),
        TransitionParam::dirChoices(QStringLiteral("Slant Roll In")));
    // The presets given to the boxes appear again in read as fallbacks (60 and 127 here); change
    // both together.
    slantRollDiameter = addBox(panel, "slantRollInDiameter", QStringLiteral("Diameter"), QStringLiteral("60"));
    slantRollShading = addBox(panel, "slantRollInShading", QStringLiteral("Shading"), QStringLiteral("127"));

    panel = addPanel("slantWipeFrame", QStringLiteral("Slant Wipe"));
    panels_.insert(int(Layout::SlantWipe), panel);
    slantWipeDirection = addList(panel, "slantWipeDirection", QStringLiteral("Direction"),
        TransitionParam::dirChoices(QStringLiteral("Slant Wipe")));

    panel = addPanel("discoFrame", QStringLiteral("Disco"));
    panels_.insert(int(Layout::Disco), panel);
    discoAction = addList(panel, "discoAction", QStringLiteral("Action"), actions);
    discoRadius = addBox(panel, "discoRadius", QStringLiteral("Radius"), QStringLiteral("40"));
    discoTurns = addBox(panel, "discoTurns", QStringLiteral("Rotate Count"), QStringLiteral("0"));

    panel = addPanel("wipeFrame", QStringLiteral("Wipe"));
    panels_.insert(int(Layout::Wipe), panel);
    wipeDirection = addList(panel, "wipeDirection", QStringLiteral("Direction"),
        TransitionParam::dirChoices(QStringLiteral("Wipe")));

    panel = addPanel("slideInFrame", QStringLiteral("Slide In"));
    panels_.insert(int(Layout::SlideIn), panel);
    slideInDirection = addList(panel, "slideInDirection", QStringLiteral("Direction"),
        TransitionParam::dirChoices(QStringLiteral("Slide In")));

    panel = addPanel("scratchFrame", QStringLiteral("Scratch"));
    panels_.insert(int(Layout::Scratch), panel);
    scratchStyle = addList(panel, "scratchStyle", QStringLiteral("Style"), TransitionParam::styleChoices());

    panel = addPanel("flipTurnFrame", QStringLiteral("Flip Turn"));
    panels_.insert(int(Layout::FlipTurn), panel);
    flipTurnVFlips = addBox(panel, "flipTurnVFlips", QStringLiteral("Vertical Flips"), QStringLiteral("0"));
    flipTurnHFlips = addBox(panel, "flipTurnHFlips", QStringLiteral("Horizontal Flips"), QStringLiteral("0"));
    // Rotate Count starts at 4 here but at 0 for Central and Disco, and read falls back to the
    // same numbers.
    flipTurnTurns = addBox(panel, "flipTurnTurns", QStringLiteral("Rotate Count"), QStringLiteral("4"));

    panel = addPanel("peelFrame", QStringLiteral("Peel"));
    panels_.insert(int(Layout::Peel), panel);
    peelDirection = addList(panel, "peelDirection", QStringLiteral("Direction"),
        TransitionParam::dirChoices(QStringLiteral("Peel")));
    peelDiameter = addBox(panel, "peelDiameter", QStringLiteral("Diameter"), QStringLiteral("60"));
    peelShading = addBox(panel, "peelShading", QStringLiteral("Shading"), QStringLiteral("127"));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    connect(ok, &QPushButton::clicked, this, &TransitionOptions::okClicked);
    connect(cancel, &QPushButton::clicked, this, &TransitionOptions::reject);
    // Added after all the panels, so the buttons sit below whichever one is visible.
    layout->addWidget(buttons);
}

// Makes a hidden framed panel and appends it to the dialog's layout. The casts in addList and
// addBox rely on the form layout installed here, and the cast below relies on the constructor
// having set its vertical layout first.
QGroupBox* TransitionOptions::addPanel(const char* name, const QString& caption)
{
    auto* panel = new QGroupBox(caption, this);
    panel->setObjectName(QLatin1String(name));
    panel->setLayout(new QFormLayout);
    panel->hide();
    static_cast<QVBoxLayout*>(layout())->addWidget(panel);
    return panel;
}

QComboBox* TransitionOptions::addList(
    QGroupBox* panel, const char* name, const QString& label, const QStringList& entries)
{
    auto* list = new QComboBox(panel);
    list->setObjectName(QLatin1String(name));
    list->addItems(entries);
    static_cast<QFormLayout*>(panel->layout())->addRow(label, list);
    return list;
}

// Adds a labelled text box that starts with the preset. It has no validator, so any text can be
// typed; read sorts out what is not a number.
QLineEdit* TransitionOptions::addBox(
    QGroupBox* panel, const char* name, const QString& label, const QString& preset)
{
    auto* box = new QLineEdit(preset, panel);
    box->setObjectName(QLatin1String(name));
    static_cast<QFormLayout*>(panel->layout())->addRow(label, box);
    return box;
}

// Looks the panel up by the layout of the stored name, so it answers for the latest Init and gives
// nullptr when that layout has no panel.
QGroupBox* TransitionOptions::currentPanel() const
{
    return panels_.value(int(TransitionParam::layoutOf(name_)), nullptr);
}

// The name has to be stored first, because currentPanel and load both derive the layout from it.
// The dialog can be prepared again for another transition: the result goes back to 2 and the
// previous panel is hidden, while g_xml keeps its old text.
void TransitionOptions::Init(const QString& name, const QString& paramXML, double length)
{
    name_ = name;
    length_ = length;
    result = 2;
    for (QGroupBox* panel : std::as_const(panels_))
        panel->hide();
    QGroupBox* panel = currentPanel();
    if (!panel)
        return;
    // The shared panels carry the name they serve.
    panel->setTitle(name);
    load(TransitionParam::fromXml(name, paramXML));
    panel->show();
}

// Writes the fields that the current layout shows and leaves the widgets of other panels alone.
void TransitionOptions::load(const TransitionParam& param)
{
    const auto number = [](QLineEdit* box, int value) { box->setText(QString::number(value)); };
    switch (TransitionParam::layoutOf(name_)) {
    case Layout::Central:
        centralAction->setCurrentText(param.emerge ? kOpens : kCloses);
        centralResize->setChecked(param.resize);
        number(centralTurns, param.nturns);
        break;
    case Layout::TwinDoors:
        twinDoorsDirection->setCurrentText(param.vert ? kVertical : kHorizontal);
        twinDoorsAction->setCurrentText(param.open ? kOpens : kCloses);
        break;
    case Layout::SlantRoll:
        selectText(slantRollDirection, param.dir);
        number(slantRollDiameter, param.Rolldia);
        number(slantRollShading, param.shade);
        break;
    case Layout::SlantWipe:
        selectText(slantWipeDirection, param.dir);
        break;
    case Layout::Disco:
        discoAction->setCurrentText(param.emerge ? kOpens : kCloses);
        number(discoRadius, param.radius);
        number(discoTurns, param.nturns);
        break;
    case Layout::Wipe:
        selectText(wipeDirection, param.dir);
        break;
    case Layout::SlideIn:
        selectText(slideInDirection, param.dir);
        break;
    case Layout::Scratch:
        selectText(scratchStyle, param.style);
        break;
    case Layout::FlipTurn:
        number(flipTurnVFlips, param.vflips);
        number(flipTurnHFlips, param.hflips);
        number(flipTurnTurns, param.nturns);
        break;
    case Layout::Peel:
        selectText(peelDirection, param.dir);
        number(peelDiameter, param.Rolldia);
        number(peelShading, param.shade);
        break;
    case Layout::None:
        break;
    }
}

// The reverse of load. It starts from the transition's defaults, so fields without a widget in
// this panel keep their default values.
TransitionParam TransitionOptions::read() const
{
    TransitionParam param = TransitionParam::defaults(name_);
    // The preset is what the field gets when the text is no number: "abc" in the Slant Roll
    // diameter gives 60.
    const auto number = [](QLineEdit* box, int preset) {
        return TransitionParam::parseNumber(box->text(), preset);
    };
    switch (TransitionParam::layoutOf(name_)) {
    case Layout::Central:
        param.nturns = number(centralTurns, 0);
        param.emerge = centralAction->currentText() == kOpens;
        param.resize = centralResize->isChecked();
        break;
    case Layout::TwinDoors:
        param.vert = twinDoorsDirection->currentText() == kVertical;
        param.open = twinDoorsAction->currentText() == kOpens;
        break;
    case Layout::SlantRoll:
        param.Rolldia = number(slantRollDiameter, 60);
        param.shade = number(slantRollShading, 127);
        param.dir = slantRollDirection->currentText();
        break;
    case Layout::SlantWipe:
        param.dir = slantWipeDirection->currentText();
        break;
    case Layout::Disco:
        param.nturns = number(discoTurns, 0);
        param.radius = number(discoRadius, 40);
        param.emerge = discoAction->currentText() == kOpens;
        break;
    case Layout::Wipe:
        param.dir = wipeDirection->currentText();
        break;
    case Layout::SlideIn:
        param.dir = slideInDirection->currentText();
        break;
    case Layout::Scratch:
        param.style = scratchStyle->currentText();
        break;
    case Layout::FlipTurn:
        param.vflips = number(flipTurnVFlips, 0);
        param.hflips = number(flipTurnHFlips, 0);
        param.nturns = number(flipTurnTurns, 4);
        break;
    case Layout::Peel:
        param.Rolldia = number(peelDiameter, 60);
        param.shade = number(peelShading, 127);
        param.dir = peelDirection->currentText();
        break;
    case Layout::None:
        break;
    }
    // Limits are applied after all the fields are in, and they need the length given to Init.
    return param.clamped(length_);
}

// With no panel there is nothing to build, so OK ends like Cancel, with g_xml untouched and result
// still 2. Otherwise both are set before accept closes the dialog, so whoever reacts to the
// closing finds them ready.
void TransitionOptions::okClicked()
{
    if (!currentPanel()) {
        reject();
        return;
    }
    g_xml = read().toXml();
    result = 1;
    accept();
}
