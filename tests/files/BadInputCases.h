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
    std::string detail = ""; // what follows the structure message: the line at fault and why
};

inline std::string StructureMessage(const CBadInput& c) {
    return "Erreur dans la structure des données" + c.detail;
}

inline const std::string kEndOfFileBeforeEndRow = " : fin du fichier avant une ligne dont la troisième valeur est 999)";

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
        {"empty file", CBadKind::Bytes, "", CBadVerdict::Structure, " (ligne 1" + kEndOfFileBeforeEndRow},
        {"binary file", CBadKind::Bytes,
         BytesOf("\x7f"
                 "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0"),
         CBadVerdict::Structure, " (ligne 1)"},
        {"megabytes without a line end", CBadKind::Bytes, megabytes, CBadVerdict::Structure, " (ligne 1)"},
        {"a row then megabytes on its line", CBadKind::Bytes, "0,1500,-3" + megabytes + "\n100000,999,999\n",
         CBadVerdict::Accepted},
        {"NUL inside a row", CBadKind::Bytes, BytesOf("0,\0 1500,-3\n100000,999,999\n"),
         CBadVerdict::Structure, " (ligne 1)"},
        {"NUL after the third number", CBadKind::Bytes, BytesOf("0,1500,-3\0x\n100000,999,999\n"),
         CBadVerdict::Accepted},
        {"blank line", CBadKind::Bytes, "0,1500,-3\n\n100000,999,999\n", CBadVerdict::Structure, " (ligne 2)"},
        {"line of text", CBadKind::Bytes, "0,1500,-3\nchauffage\n100000,999,999\n", CBadVerdict::Structure,
         " (ligne 2)"},
        {"fewer than three numbers", CBadKind::Bytes, "0,1500,-3\n6,0\n100000,999,999\n",
         CBadVerdict::Structure, " (ligne 2)"},
        {"blank before a comma", CBadKind::Bytes, "0,1500,-3\n6 ,0,2\n100000,999,999\n",
         CBadVerdict::Structure, " (ligne 2)"},
        {"blank before #", CBadKind::Bytes, "0,1500,-3\n # note\n100000,999,999\n", CBadVerdict::Structure,
         " (ligne 2)"},
        {"no row with 999", CBadKind::Bytes, "0,1500,-3\n6,0,2\n", CBadVerdict::Structure,
         " (ligne 3" + kEndOfFileBeforeEndRow},
        {"999 row with another power", CBadKind::Bytes, "0,1500,-3\n100000,0,999\n", CBadVerdict::NoCycleEnd},
        {"inf", CBadKind::Bytes, "0,inf,-3\n100000,999,999\n", CBadVerdict::Structure, " (ligne 1)"},
        {"nan", CBadKind::Bytes, "0,1500,nan\n100000,999,999\n", CBadVerdict::Structure, " (ligne 1)"},
        {"hexadecimal", CBadKind::Bytes, "0x10,1500,-3\n100000,999,999\n", CBadVerdict::Structure, " (ligne 1)"},
        {"1e39", CBadKind::Bytes, "0,1e39,-3\n100000,999,999\n", CBadVerdict::Structure, " (ligne 1)"},
        {"huge power", CBadKind::Bytes, "0,3.4e38,-3\n100000,999,999\n", CBadVerdict::Structure,
         " (ligne 1 : puissance hors des bornes, de -1e9 à 1e9 W)"},
        {"huge exterior temperature", CBadKind::Bytes, "0,1500,3.4e38\n100000,999,999\n", CBadVerdict::Structure,
         " (ligne 1 : température extérieure hors des bornes, de -273,15 à 10000 °C)"},
        {"hour the clock never reaches", CBadKind::Bytes, "0,1500,-3\n1e30,999,999\n", CBadVerdict::Structure,
         " (ligne 2 : heure hors des bornes, de -100000 à 100000 h)"},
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
