#pragma once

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

} // namespace cancelling
