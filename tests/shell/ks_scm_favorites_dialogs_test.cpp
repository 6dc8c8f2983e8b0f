/*
 * Checks the dialogs that add and edit a favourite by typing into their menu text field and
 * reading the OK button. Neither dialog is executed: the enabled state after each setText is the
 * verdict on that text.
 */
#include "shell/ks_scm_favorites_dialogs.h"
#include "tests/shell/ks_mainwin_fakes.h"

#include "foundation/ks_preferences.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(FavoriteDialogs, AddOffersProjectAndFolderAndRefusesTakenOrEmptyTexts) {
    KsFavoriteAddDialog dialog(scmTestApp(), nullptr, u"proj"_s, u"."_s, {u"proj;src"_s, u"Other"_s});
    EXPECT_EQ(dialog.windowTitle(), u"Add Favorite - Scm Kestrum"_s);
    EXPECT_EQ(dialog.getMenu(), u"proj;."_s);
    EXPECT_TRUE(dialog.ok_button->isEnabled());
    // Texts are compared trimmed but case-sensitively: "  proj;src " counts as the taken
    // "proj;src", while "other" passes beside "Other".
    struct Case {
        const char *text;
        bool ok;
    } cases[] = {
        {"proj;src", false}, {"  proj;src ", false}, {"", false},        {"   ", false},
        {"other", true},     {"Proj;src", true},     {"proj;doc", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        dialog.menu_ctrl->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(dialog.ok_button->isEnabled(), c.ok);
    }
}

TEST(FavoriteDialogs, EditOpensDisabledAndRefusesOtherFavouritesTexts) {
    auto favorite = std::make_shared<Favorite>(u"proj;src"_s, u"/w/proj"_s, u"src"_s);
    KsFavoriteEditDialog dialog(scmTestApp(), nullptr, favorite, u"proj"_s, {u"proj;doc"_s});
    EXPECT_EQ(dialog.windowTitle(), u"Edit Favorite - Scm Kestrum"_s);
    EXPECT_EQ(dialog.getMenu(), u"proj;src"_s);
    EXPECT_FALSE(dialog.ok_button->isEnabled());
    dialog.menu_ctrl->setText(u"proj;sources"_s);
    EXPECT_TRUE(dialog.ok_button->isEnabled());
    // The favourite's own text is not in the list of taken ones. "proj;src " is refused because,
    // once trimmed, it changes nothing.
    dialog.menu_ctrl->setText(u"proj;src "_s);
    EXPECT_FALSE(dialog.ok_button->isEnabled());
    dialog.menu_ctrl->setText(u"proj;doc"_s);
    EXPECT_FALSE(dialog.ok_button->isEnabled());
}

}  // namespace
