// The message and input boxes of the desktop program.
#pragma once

#include "prompts.h"

namespace plinkard {

// Message boxes: modal, titled "Plinkard", OK only, no icon. Input boxes:
// modal, with the caller's title, prompt and default text; Cancel gives
// empty text. Questions: modal, titled "Plinkard", no icon, the button the
// caller names the default, Escape or the close box choosing reject. Texts are
// shown as plain text, never as markup, their paths broken only between
// components (UnbrokenPaths); every button and the input box's prompt have
// access keys, and the arrow keys do not move the focus between buttons.
class QtPrompts : public Prompts {
public:
    void MsgBox(const QString& text) override;
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultAnswer) override;
    bool Question(const QString& text, const QString& accept, const QString& reject,
                  Default byDefault) override;
    // Modal, titled "Plinkard", no icon, the fallback the default button and
    // the answer to Escape or the close box.
    int Choice(const QString& text, const QStringList& choices, int fallback) override;
};

// text as a message box shows it: each path in it (a run in double quotes
// that holds a "/", or a run that starts with "/" after a blank or at the
// start of a line, up to the end of its line or the first "; ", ": ", ", "
// or ". " after its last "/") breaks lines only after
// its separators, never at a blank or a hyphen inside a name (no-break
// spaces, invisible joiners after hyphens and an invisible break after each
// "/"). Copied from the box, the text is as written.
QString UnbrokenPaths(const QString& text);

} // namespace plinkard
