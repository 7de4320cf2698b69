// Two windows started the same day never share the dated log: the second writes the next
// numbered one and says so in the status bar.
#include "ViewFixture.h"

#include "platform/Platform.h"

#include <fstream>
#include <iterator>

namespace {
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
} // namespace

TEST_F(CViewTest, ASecondWindowOfTheDayWritesTheNextLogAndSaysWhich) {
    const std::string schedule = WriteFile("jour.txt", "0,2000,-5\n6,0,-2.5\n18,2000,-5\n24,999,999\n");
    const std::string directory = PathOf("");
    CScriptedPrompts firstPrompts, secondPrompts;
    firstPrompts.QueueFile(schedule);
    secondPrompts.QueueFile(schedule);
    CTestView first(firstPrompts), second(secondPrompts);
    for (CTestView* view : {&first, &second}) {
        view->Log().SetDirectory(directory);
        view->Observe();
        view->OnInitialUpdate();
    }
    const std::string dated = directory + "HypoFile" + LocalDateText();
    EXPECT_EQ(first.Log().Path(), dated + ".log");
    EXPECT_EQ(second.Log().Path(), dated + "-2.log");
    // Each window names its own log (the status bar shows it), without a message over the map's.
    EXPECT_EQ(first.m_logs, std::vector<QString>{QString::fromStdString(dated + ".log")});
    EXPECT_EQ(second.m_logs, std::vector<QString>{QString::fromStdString(dated + "-2.log")});
    EXPECT_TRUE(first.m_status.empty());
    EXPECT_TRUE(second.m_status.empty());
    EXPECT_TRUE(
        WaitUntil([&] { return Bytes(dated + "-2.log").find("\r\n1.041667;") != std::string::npos; }));
    // The first window's log is its own: one header.
    const std::string firstLog = Bytes(dated + ".log");
    EXPECT_EQ(firstLog.find("Dimension domaine"), 0u);
    EXPECT_EQ(firstLog.find("Dimension domaine", 1), std::string::npos);
}
