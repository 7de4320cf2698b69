#pragma once
// What the operating system gives the model: the local date and where the run log lives.

#include <string>

// The local calendar date now, as "DD-MM-YYYY".
std::string LocalDateText();

// The directory of the run log, with a trailing '/': C:/ on Windows, else the user's home
// directory (the current directory when HOME is not set).
std::string DefaultLogDirectory();
