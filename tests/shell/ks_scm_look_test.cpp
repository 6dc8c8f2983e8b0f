// Controls drawn offscreen with the application's palette and style sheet,
// in both modes: text reads on its background (4.5:1), the shapes of
// controls stand out from theirs (3:1), disabled controls look disabled.
#include "foundation/ks_dialog.h"
#include "foundation/ks_dialog_validators.h"
#include "foundation/ks_preferences.h"
#include "shell/ks_scm_app.h"
#include "tests/support/ks_test_pixels.h"
#include "tests/support/ks_test_util.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

KsScmApp *scmApp() { return qobject_cast<KsScmApp *>(ksApp()); }

// The session in one mode: its palette and the style sheet made for it.
// The mode preference may say otherwise (changed in this session).
class Session {
public:
    Session(bool dark_palette, bool dark_preference) : m_app(scmApp()) {
        m_saved_palette = m_app->palette();
        m_saved_sheet = m_app->styleSheet();
        m_defaults = m_app->prefs->getChildNode(u"projects_defaults"_s);
        if (dark_palette)
            m_app->setDarkPalette();
        m_defaults->setAttr(u"force_dark_mode"_s, dark_preference);
        m_app->setAppStyles();
    }
    ~Session() {
        m_defaults->setAttr(u"force_dark_mode"_s, false);
        m_app->setPalette(m_saved_palette);
        m_app->setStyleSheet(m_saved_sheet);
    }

private:
    KsScmApp *m_app;
    QPalette m_saved_palette;
    QString m_saved_sheet;
    PreferencesNodePtr m_defaults;
};

QImage shot(QWidget *widget) {
    widget->window()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(widget->window()));
    return widget->grab().toImage();
}

// The text or mark drawn in an area against the area's own background.
double contrastIn(QWidget *widget, QRect area = {}) {
    const QImage image = shot(widget);
    return ks_test::bestContrast(image, ks_test::mostCommonColour(image, area), area);
}

QRect indicator(QAbstractButton *button, QStyle::SubElement element) {
    QStyleOptionButton option;
    option.initFrom(button);
    return button->style()->subElementRect(element, &option, button);
}

// A button's outline against the window around it: its left edge, clear of
// the rounded corners.
double outlineContrast(QWidget &panel, QAbstractButton *button) {
    button->setFixedSize(80, 30);
    panel.layout()->addWidget(button);
    shot(button);
    const QImage image = panel.grab().toImage();
    const QRect at = button->geometry();
    const QRect edge(at.left() - 2, at.top() + 8, 5, at.height() - 16);
    return ks_test::bestContrast(image, ks_test::mostCommonColour(image), edge);
}

TEST(KsScmLook, ControlsReadAndStandOutInBothModes) {
    ASSERT_NE(scmApp(), nullptr);
    struct Case {
        const char *name;
        double at_least;
        // Builds its control on the panel and measures it.
        std::function<double(QWidget &panel)> measure;
    } cases[] = {
        {"collapsed tree arrow", 3.0,
         [](QWidget &panel) {
             auto *tree = new QTreeWidget(&panel);
             tree->setHeaderHidden(true);
             auto *parent = new QTreeWidgetItem(tree, {u"folder"_s});
             new QTreeWidgetItem(parent, {u"file"_s});
             panel.layout()->addWidget(tree);
             shot(tree);
             const QRect row = tree->visualItemRect(parent);
             // The branch column left of the item, on the view's base.
             const QImage image = tree->viewport()->grab().toImage();
             const QRect branch(0, row.top(), row.left(), row.height());
             return ks_test::bestContrast(image, ks_test::mostCommonColour(image, branch), branch);
         }},
        {"tree arrow on a selected row", 3.0,
         [](QWidget &panel) {
             auto *tree = new QTreeWidget(&panel);
             tree->setHeaderHidden(true);
             auto *parent = new QTreeWidgetItem(tree, {u"folder"_s});
             new QTreeWidgetItem(parent, {u"file"_s});
             panel.layout()->addWidget(tree);
             tree->setCurrentItem(parent);
             shot(tree);
             const QRect row = tree->visualItemRect(parent);
             const QImage image = tree->viewport()->grab().toImage();
             const QRect branch(0, row.top(), row.left(), row.height());
             // The selection reaches behind the arrow.
             return ks_test::bestContrast(image, ks_test::mostCommonColour(image, branch), branch);
         }},
        {"push button outline", 3.0, [](QWidget &panel) { return outlineContrast(panel, new QPushButton(&panel)); }},
        {"tool button outline", 3.0, [](QWidget &panel) { return outlineContrast(panel, new QToolButton(&panel)); }},
        {"unchecked radio button", 3.0,
         [](QWidget &panel) {
             auto *radio = new QRadioButton(u"Option"_s, &panel);
             panel.layout()->addWidget(radio);
             const QImage image = shot(radio);
             return ks_test::bestContrast(image, ks_test::mostCommonColour(image),
                                          indicator(radio, QStyle::SE_RadioButtonIndicator));
         }},
        {"unchecked check box", 3.0,
         [](QWidget &panel) {
             auto *box = new QCheckBox(u"Option"_s, &panel);
             panel.layout()->addWidget(box);
             const QImage image = shot(box);
             return ks_test::bestContrast(image, ks_test::mostCommonColour(image),
                                          indicator(box, QStyle::SE_CheckBoxIndicator));
         }},
        {"selected row", 4.5,
         [](QWidget &panel) {
             auto *table = new QTableWidget(2, 1, &panel);
             table->setItem(0, 0, new QTableWidgetItem(u"selected.txt"_s));
             table->setItem(1, 0, new QTableWidgetItem(u"other.txt"_s));
             panel.layout()->addWidget(table);
             table->selectRow(0);
             shot(table);
             const QImage image = table->viewport()->grab().toImage();
             const QRect cell = table->visualItemRect(table->item(0, 0));
             return ks_test::bestContrast(image, ks_test::mostCommonColour(image, cell), cell);
         }},
        {"message text", 4.5,
         [](QWidget &panel) {
             auto *feedback = new KsFeedbackPlainTextEdit(u"Enter a folder"_s, &panel);
             panel.layout()->addWidget(feedback);
             shot(feedback);
             return contrastIn(feedback->viewport());
         }},
    };
    for (bool dark : {false, true}) {
        const Session session(dark, dark);
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (dark ? " dark" : " light"));
            QWidget panel;
            new QVBoxLayout(&panel);
            panel.resize(300, 200);
            EXPECT_GE(c.measure(panel), c.at_least);
        }
    }
}

// Within a control's frame, where its text is: the frame itself stands out
// from the window whether the control is enabled or not.
QRect inside(QWidget *widget) { return widget->rect().adjusted(3, 3, -3, -3); }

// A disabled control's text stands out much less than an enabled one's.
TEST(KsScmLook, DisabledControlsLookDisabledInBothModes) {
    ASSERT_NE(scmApp(), nullptr);
    const struct {
        const char *name;
        std::function<QWidget *()> make;
    } cases[] = {
        {"push button", [] { return new QPushButton(u"< Back"_s); }},
        {"line edit", [] { return new QLineEdit(u"https://example.com/repo"_s); }},
        {"check box", [] { return new QCheckBox(u"Use a server"_s); }},
    };
    for (bool dark : {false, true}) {
        const Session session(dark, dark);
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (dark ? " dark" : " light"));
            QWidget panel;
            auto *layout = new QVBoxLayout(&panel);
            QWidget *enabled = c.make();
            QWidget *disabled = c.make();
            disabled->setEnabled(false);
            layout->addWidget(enabled);
            layout->addWidget(disabled);
            const double enabled_contrast = contrastIn(enabled, inside(enabled));
            const double disabled_contrast = contrastIn(disabled, inside(disabled));
            EXPECT_LE(disabled_contrast, enabled_contrast / 2)
                << "enabled " << enabled_contrast << " disabled " << disabled_contrast;
        }
    }
}

// Tool tips read in a session whose mode preference was changed and whose
// palette follows only at the next start, as in one that started so.
TEST(KsScmLook, ToolTipsReadWhateverTheModePreferenceSays) {
    ASSERT_NE(scmApp(), nullptr);
    const struct {
        bool dark_palette;
        bool dark_preference;
    } cases[] = {{false, false}, {false, true}, {true, true}, {true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "palette " << (c.dark_palette ? "dark" : "light") << ", preference "
                                        << (c.dark_preference ? "dark" : "light"));
        const Session session(c.dark_palette, c.dark_preference);
        QWidget owner;
        owner.resize(200, 100);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        QToolTip::showText(owner.mapToGlobal(QPoint(10, 10)), u"Refresh the folder"_s, &owner);
        QWidget *tip = nullptr;
        ASSERT_TRUE(ks_test::ksWaitFor([&] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->inherits("QTipLabel") && widget->isVisible())
                    tip = widget;
            return tip != nullptr;
        }));
        EXPECT_GE(contrastIn(tip), 4.5);
        QToolTip::hideText();
    }
}

// The frame of an invalid field takes no height from its text: the field
// keeps the height it was laid out with, the descenders stay whole.
TEST(KsScmLook, AnInvalidFieldKeepsItsTextWhole) {
    ASSERT_NE(scmApp(), nullptr);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const Session session(dark, dark);
        QWidget panel;
        auto *layout = new QVBoxLayout(&panel);
        auto *field = new KsLineEdit(u"up jpg"_s, false, true,
                                     std::make_unique<KsValidateUrl>(QStringList{u"https"_s}, u"URL"_s));
        layout->addWidget(field);
        layout->addStretch();
        panel.resize(300, 120);
        // The rows of the text: those with a pixel that stands out from the
        // field, inside its frame.
        auto inkRows = [field] {
            const QImage image = shot(field);
            const QRect inside = image.rect().adjusted(4, 3, -4, -3);
            const QColor background = ks_test::mostCommonColour(image, inside);
            int top = -1;
            int bottom = -1;
            for (int y = inside.top(); y <= inside.bottom(); ++y)
                if (ks_test::bestContrast(image, background, QRect(inside.left(), y, inside.width() / 2, 1)) >= 2.0) {
                    top = top < 0 ? y : top;
                    bottom = y;
                }
            return bottom - top;
        };
        const int valid_height = inkRows();
        ASSERT_FALSE(field->isValid());
        ASSERT_FALSE(field->property("valid").toBool());
        EXPECT_GE(inkRows(), valid_height);
        EXPECT_GT(valid_height, 0);
    }
}

}  // namespace
