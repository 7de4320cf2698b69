// The window's display choices: the colour bar and the charts dock, their commands and check
// marks, and the profile that remembers them from one session to the next.
#include "ShellFixture.h"

#include "ui/Resources.h"

#include <QAction>

TEST_F(ShellTest, ColorBarChoiceIsRememberedFromOneSessionToTheNext) {
    ASSERT_TRUE(Start());
    QAction* colorBar = Frame().Action(ID_VIEW_COLOR_BAR);
    ASSERT_NE(colorBar, nullptr);
    EXPECT_FALSE(Frame().View().ColorBarShown());
    EXPECT_FALSE(colorBar->isChecked());

    const bool sessions[] = {true, false};
    for (const bool shown : sessions) {
        colorBar->trigger();
        EXPECT_EQ(Frame().View().ColorBarShown(), shown);
        EXPECT_EQ(colorBar->isChecked(), shown);
        Frame().close();
        m_app.reset();

        ASSERT_TRUE(Start());
        colorBar = Frame().Action(ID_VIEW_COLOR_BAR);
        EXPECT_EQ(Frame().View().ColorBarShown(), shown);
        EXPECT_EQ(colorBar->isChecked(), shown);
    }
}
