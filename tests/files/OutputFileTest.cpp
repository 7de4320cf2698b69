/*
 * Checks how results reach the disk: the byte layout of a field saved as .npy, the replacement of
 * an output file as a whole, and the test for two paths leading to one file. The tests work in a
 * temporary directory, and those of the replacement look at contents, modes, inodes or the
 * directory listing as well as at the verdict and its message. Names and ModeOf are the probes
 * they share for leftovers and permissions.
 */
#include "FileSizeLimit.h"
#include "FilesFixture.h"

#include "files/NpyFile.h"
#include "files/OutputFile.h"
#include "model/SoilModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(NpyFile, Layout) {
    CSoilState state;
    // Each cell gets its own value, exact in a float (at most 149099.5), so swapped indices or a
    // shifted offset show up as a wrong number.
    for (int i = 0; i < kColumns; ++i)
        for (int k = 0; k < kRows; ++k)
            state.m_T[i][k] = float(i * 1000 + k) + 0.5f;
    CTempDir dir;
    std::string error;
    ASSERT_TRUE(WriteFieldNpy(state, dir.Path("f.npy"), error)) << error;
    const std::string npy = ReadBytes(dir.Path("f.npy")).value_or("");
    const std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (150, 100), }";
    ASSERT_EQ(npy.size(), 128u + 60000u);
    // The last two bytes are the header length, low byte first: 0x76 is 118, and 10 + 118 gives
    // the 128 bytes before the data.
    EXPECT_EQ(npy.substr(0, 10), std::string("\x93NUMPY\x01\x00\x76\x00", 10));
    EXPECT_EQ(npy.substr(10, header.size()), header);
    // Both sides end with the same data, so only the padding is checked here: blanks up to a line
    // end at byte 127.
    EXPECT_EQ(npy.substr(10 + header.size()), std::string(117 - header.size(), ' ') + "\n" + npy.substr(128));
    for (const auto& [i, k] : {std::pair{0, 0}, {0, 99}, {1, 0}, {74, 89}, {149, 99}}) {
        // The 100 rows of a column lie together: cell (74, 89) is value 7489, at byte 128 + 29956
        // = 30084.
        const size_t at = 128 + 4 * size_t(100 * i + k);
        uint32_t bits = 0;
        for (int b = 0; b < 4; ++b)
            bits |= uint32_t(uint8_t(npy[at + b])) << (8 * b);
        EXPECT_EQ(std::bit_cast<float>(bits), float(i * 1000 + k) + 0.5f) << i << "," << k;
    }
}


std::vector<std::string> Names(const CTempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Root()))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat s {};
    stat(path.c_str(), &s);
    return s.st_mode & 07777;
}

TEST(OutputFile, ReplacesWholeKeepingTheModeAndNoTemporary) {
    CTempDir dir;
    const std::string path = dir.Path("out.npy");
    std::string error;
    ASSERT_TRUE(WriteFileReplacing(path, "first", "le champ", error)) << error;
    // umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(ModeOf(path), 0666 & ~mask);
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(WriteFileReplacing(path, "second", "le champ", error)) << error;
    EXPECT_EQ(ReadBytes(path), "second");
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.npy"});
}

TEST(OutputFile, FailedWriteKeepsThePreviousFileAndGivesTheReason) {
    CTempDir dir;
    const std::string path = dir.Path("out.npy");
    WriteBytes(path, "previous");
    std::string error;
    {
        // The limit ends with this block, so the failure further down comes from the missing
        // directory alone.
        CFileSizeLimit full(100);
        EXPECT_FALSE(WriteFileReplacing(path, std::string(1000, 'x'), "le champ", error));
    }
    EXPECT_EQ(error, "Impossible d'\u00e9crire le champ : " + path + " (File too large)");
    EXPECT_EQ(ReadBytes(path), "previous");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.npy"});

    const std::string missing = dir.Path("no-such-directory/out.npy");
    EXPECT_FALSE(WriteFileReplacing(missing, "x", "l'image", error));
    EXPECT_EQ(error, "Impossible d'\u00e9crire l'image : " + missing + " (No such file or directory)");
}

TEST(OutputFile, RefusesWhatIsNotARegularFile) {
    CTempDir dir;
    mkdir(dir.Path("folder").c_str(), 0700);
    mkfifo(dir.Path("pipe").c_str(), 0600);
    for (const std::string& path : {dir.Path("folder"), dir.Path("pipe"), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        struct stat before {};
        stat(path.c_str(), &before);
        std::string error;
        EXPECT_FALSE(WriteFileReplacing(path, "x", "l'image", error));
        EXPECT_EQ(error, "Sortie refus\u00e9e : l'image " + path + " n'est pas un fichier ordinaire");
        struct stat after {};
        stat(path.c_str(), &after);
        // An unchanged inode and mode show that the path was not replaced by a new file.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"folder", "pipe"}));
}

TEST(OutputFile, SameFileByWhatItIsNotBySpelling) {
    CTempDir dir;
    WriteBytes(dir.Path("a"), "a");
    WriteBytes(dir.Path("b"), "b");
    link(dir.Path("a").c_str(), dir.Path("hard").c_str());
    symlink(dir.Path("a").c_str(), dir.Path("soft").c_str());
    mkdir(dir.Path("sub").c_str(), 0700);
    // Nothing named "new" exists, so there is no inode to compare, yet its two spellings must be
    // found to lead to one place.
    const struct {
        std::string first, second;
        bool same;
    } cases[] = {
        {dir.Path("a"), dir.Path("a"), true},
        {dir.Path("a"), dir.Path("hard"), true},
        {dir.Path("a"), dir.Path("soft"), true},
        {dir.Path("a"), dir.Path("sub/../a"), true},
        {dir.Path("new"), dir.Path("sub/../new"), true},
        {dir.Path("a"), dir.Path("b"), false},
        {dir.Path("a"), dir.Path("new"), false},
        {dir.Path("new"), dir.Path("other"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " " + c.second);
        EXPECT_EQ(SameFile(c.first, c.second), c.same);
    }
}

} // namespace
