#pragma once

#include <QStringList>

// How the user's own Cancel of long work looks and ends, alike in every window.

class QPushButton;
class QString;
class QWidget;

namespace cancelling {

// Makes `cancel`, the Cancel of a progress window, answer a click only: never Return or
// Space, which the user may be typing for the window below just as the progress window
// comes up (and takes the keyboard). The window's Escape and close box still cancel. It is
// neither the window's default button nor one that the keyboard focus reaches.
void clickOnly(QPushButton* cancel);

// Tells the user that the work they cancelled has stopped, and what was kept, in one
// information box through the prompter: "<work> was cancelled." and, on a line of its own,
// `kept` ("The slides are unchanged."). `work` says what was under way, as the progress
// window said it ("Loading the slides of deck.pptx"); `title` is that window's title.
void tell(QWidget* parent, const QString& work, const QString& kept, const QString& title);

// What was kept when the work changed nothing (a render for the player, say).
QString nothingChanged();

// What was kept of the files that stopped work was to write in `folder` (said as "the media
// folder"), when it replaces none but by a whole new file: each of `paths` that is there is as
// it was, the others were not made. "MAQ10001.mp4 and ipod.mp4 in the media folder are as
// they were.", "Neither MAQ10001.mp4 nor ipod.mp4 was made.", "ipod.mp4 in the media folder
// is as it was; MAQ10001.mp4 was not made." Files are named without their folder.
QString filesAsTheyWere(const QStringList& paths, const QString& folder);

} // namespace cancelling
