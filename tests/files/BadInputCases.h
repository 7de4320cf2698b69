#pragma once
// Every kind of bad schedule input, shared by the window's and the batch tool's tests, with the
// reader's verdict on each. A case's file is written into a test's own temporary folder.

#include "files/FilesFixture.h"

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

// The bytes of a literal, NULs included.
template <size_t N> std::string BytesOf(const char (&text)[N]) {
    return std::string(text, N - 1);
}

enum class CBadVerdict {
    NoFile,     // no file chosen: the reader has no path
    CannotOpen, // the open message with the path, then the structure message
    Structure,  // the structure message; the rows before the bad line stay
    NoCycleEnd, // read without a message, but no row has power 999 and temperature 999
    Accepted,   // not bad after all: read as the rows it starts with
};

enum class CBadKind { Bytes, Missing, Directory, Unreadable, Pipe, Device, Cancelled };

struct CBadInput {
    const char* name;
    CBadKind kind;
    std::string bytes; // the file's contents, for Bytes and Unreadable
    CBadVerdict verdict;
};

// A row and a cycle end long enough that a run is still going when looked at.
inline const std::string kGoodRows = "0,1500,-3\n100000,999,999\n";

inline const std::vector<CBadInput>& BadInputs() {
    static const std::string megabytes(8 * 1024 * 1024, 'x');
    static const std::vector<CBadInput> cases = {
        {"missing file", CBadKind::Missing, "", CBadVerdict::CannotOpen},
        {"unreadable file", CBadKind::Unreadable, kGoodRows, CBadVerdict::CannotOpen},
        {"directory", CBadKind::Directory, "", CBadVerdict::CannotOpen},
        {"named pipe", CBadKind::Pipe, "", CBadVerdict::CannotOpen},
        {"device", CBadKind::Device, "", CBadVerdict::CannotOpen},
        {"empty file", CBadKind::Bytes, "", CBadVerdict::Structure},
        {"binary file", CBadKind::Bytes,
         BytesOf("\x7f"
                 "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0"),
         CBadVerdict::Structure},
        {"megabytes without a line end", CBadKind::Bytes, megabytes, CBadVerdict::Structure},
        {"a row then megabytes on its line", CBadKind::Bytes, "0,1500,-3" + megabytes + "\n100000,999,999\n",
         CBadVerdict::Accepted},
        {"NUL inside a row", CBadKind::Bytes, BytesOf("0,\0 1500,-3\n100000,999,999\n"),
         CBadVerdict::Structure},
        {"NUL after the third number", CBadKind::Bytes, BytesOf("0,1500,-3\0x\n100000,999,999\n"),
         CBadVerdict::Accepted},
        {"blank line", CBadKind::Bytes, "0,1500,-3\n\n100000,999,999\n", CBadVerdict::Structure},
        {"line of text", CBadKind::Bytes, "0,1500,-3\nchauffage\n100000,999,999\n", CBadVerdict::Structure},
        {"fewer than three numbers", CBadKind::Bytes, "0,1500,-3\n6,0\n100000,999,999\n",
         CBadVerdict::Structure},
        {"blank before a comma", CBadKind::Bytes, "0,1500,-3\n6 ,0,2\n100000,999,999\n",
         CBadVerdict::Structure},
        {"blank before #", CBadKind::Bytes, "0,1500,-3\n # note\n100000,999,999\n", CBadVerdict::Structure},
        {"no row with 999", CBadKind::Bytes, "0,1500,-3\n6,0,2\n", CBadVerdict::Structure},
        {"999 row with another power", CBadKind::Bytes, "0,1500,-3\n100000,0,999\n", CBadVerdict::NoCycleEnd},
        {"inf", CBadKind::Bytes, "0,inf,-3\n100000,999,999\n", CBadVerdict::Structure},
        {"nan", CBadKind::Bytes, "0,1500,nan\n100000,999,999\n", CBadVerdict::Structure},
        {"hexadecimal", CBadKind::Bytes, "0x10,1500,-3\n100000,999,999\n", CBadVerdict::Structure},
        {"1e39", CBadKind::Bytes, "0,1e39,-3\n100000,999,999\n", CBadVerdict::Structure},
        {"cancelled dialog", CBadKind::Cancelled, "", CBadVerdict::NoFile},
    };
    return cases;
}

// Makes the case's file in `dir` and returns its path; "" for a cancelled dialog. `usable` is
// false when the case cannot be set up here: a process that permissions do not stop (root)
// reads an unreadable file.
inline std::string MakeBadInput(const CBadInput& c, const CTempDir& dir, bool& usable) {
    usable = true;
    const std::string path = dir.Path("programme.txt");
    std::remove(path.c_str());
    switch (c.kind) {
    case CBadKind::Bytes:
        WriteBytes(path, c.bytes);
        return path;
    case CBadKind::Missing:
        return dir.Path("absent.txt");
    case CBadKind::Directory:
        mkdir(dir.Path("dossier").c_str(), 0700);
        return dir.Path("dossier");
    case CBadKind::Unreadable: {
        const std::string locked = dir.Path("verrou.txt");
        WriteBytes(locked, c.bytes);
        chmod(locked.c_str(), 0);
        if (std::FILE* file = std::fopen(locked.c_str(), "rb")) {
            std::fclose(file);
            usable = false;
        }
        return locked;
    }
    case CBadKind::Pipe:
        mkfifo(dir.Path("tube").c_str(), 0600);
        return dir.Path("tube");
    case CBadKind::Device:
        return "/dev/zero";
    case CBadKind::Cancelled:
        return "";
    }
    return "";
}
