#include "form3.h"

#include "dialogkeys.h"
#include "form2.h"
#include "guard.h"
#include "listsongs.h"
#include "mdiparent.h"
#include "settings.h"
#include "twips.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace plinkard {

namespace {

// The places of the option buttons Option1 to Option4, one for each search
// choice, in twips.
constexpr std::array OptionGeometry = {QRect(0, 600, 735, 255), QRect(840, 600, 855, 255),
                                       QRect(1800, 600, 855, 255), QRect(2760, 600, 975, 255)};
static_assert(OptionGeometry.size() == SearchChoiceCount);
// The access key of each option, a letter of its caption: none of the
// menu bar's, of "Sea&rch String", "F&ind" or "&Cancel", nor of another.
constexpr std::array OptionKeys = {u'A', u'S', u'l', u'D'};
static_assert(OptionKeys.size() == SearchChoiceCount);

// caption with "&" before the first key in it.
QString markKey(QString caption, char16_t key) {
    if (const qsizetype at = caption.indexOf(QChar(key)); at >= 0)
        caption.insert(at, u'&');
    return caption;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption, QRect twips) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setGeometry(TwipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
    return b;
}

} // namespace

Form3::Form3(MDIParent* main) : m_main(main), m_options(new QButtonGroup(this)) {
    setObjectName(u"Form3"_s);
    setWindowTitle(u"Search"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    QWidget* client = NewDialogClient(this, TwipsSize(6585, 1170));

    auto* label1 = new QLabel(u"Sea&rch String"_s, client);
    label1->setObjectName(u"Label1"_s);
    m_text1 = new QLineEdit(client);
    m_text1->setObjectName(u"Text1"_s);
    label1->setBuddy(m_text1);
    // Where the font is wider than the designed one, the label widens to
    // show its whole caption and a small gap after it, and the search box
    // gives way: it starts where the label ends and keeps its right edge.
    QRect label = TwipsRect(0, 120, 1095, 255);
    QRect box = TwipsRect(1080, 120, 5415, 285);
    if (const int needed = label1->sizeHint().width() + Twips(60); needed > label.width()) {
        label.setWidth(needed);
        box.setLeft(label.right() + 1);
    }
    label1->setGeometry(label);
    m_text1->setGeometry(box);

    QWidget* previous = m_text1;
    for (int i = 0; i < int(SearchChoices().size()); ++i) {
        auto* option = new QRadioButton(
            markKey(SearchChoices()[size_t(i)].caption, OptionKeys[size_t(i)]), client);
        option->setObjectName(u"Option"_s + QString::number(i + 1));
        const QRect& g = OptionGeometry[size_t(i)];
        option->setGeometry(TwipsRect(g.x(), g.y(), g.width(), g.height()));
        m_options->addButton(option, i + 1);
        QWidget::setTabOrder(previous, option);
        previous = option;
    }
    auto* command1 = button(client, u"Command1"_s, u"F&ind"_s, {3840, 600, 975, 375});
    auto* command2 = button(client, u"Command2"_s, u"&Cancel"_s, {5040, 600, 1095, 375});
    QWidget::setTabOrder(previous, command1);
    QWidget::setTabOrder(command1, command2);
    label1->setFocusPolicy(Qt::NoFocus);
    m_text1->setFocus();
    SetDialogKeys(this, command1, command2);
    KeepArrowsOffButtons(client);

    connect(command1, &QPushButton::clicked, this, [this] { Guard([this] { Command1_Click(); }); });
    connect(command2, &QPushButton::clicked, this, [this] { Guard([this] { Command2_Click(); }); });
}

QRadioButton* Form3::option(int number) const {
    return qobject_cast<QRadioButton*>(m_options->button(number));
}

void Form3::Command1_Click() {
    WaitCursor wait;
    // The first selected option decides; with none, every song is listed.
    QString field, table;
    for (int i = 0; i < int(SearchChoices().size()); ++i) {
        if (option(i + 1)->isChecked()) {
            field = SearchChoices()[size_t(i)].field;
            table = SearchChoices()[size_t(i)].table;
            break;
        }
    }
    Form2* window = m_main->NewResultWindow();
    const QString text = m_text1->text();
    const QString caption = u"Search for \""_s + text + u'"';
    ListSongs(*window, caption, text, field, table, 0, SearchMatching());
    discard();
}

void Form3::Command2_Click() {
    discard();
}

void Form3::discard() {
    hide();
    deleteLater();
}

} // namespace plinkard
