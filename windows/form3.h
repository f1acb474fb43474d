// The search dialog: a search text, what to search it in, and "Find".
#pragma once

#include <QMdiSubWindow>

class QButtonGroup;
class QLineEdit;
class QRadioButton;

namespace plinkard {

class MDIParent;

class Form3 : public QMdiSubWindow {
    Q_OBJECT
public:
    // A new dialog with an empty search box and no option selected, not
    // shown yet; main opens the result window. Closing it discards it.
    explicit Form3(MDIParent* main);

    QRadioButton* option(int number) const; // 1 to 4

    // "Find": lists the matching songs into a new result window and hides
    // the dialog for good.
    void Command1_Click();
    // "Cancel": hides the dialog for good.
    void Command2_Click();

private:
    // Nothing shows a hidden search dialog again, so it goes at once.
    void discard();

    MDIParent* m_main;
    QLineEdit* m_text1;
    QButtonGroup* m_options;
};

} // namespace plinkard
