#include "files/PictureInputs.h"

#include <algorithm>
#include <filesystem>

bool FigureFormatOf(const std::string& path, CFigureFormat& format) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    if (extension == ".png")
        format = CFigureFormat::Png;
    else if (extension == ".svg")
        format = CFigureFormat::Svg;
    else if (extension == ".pdf")
        format = CFigureFormat::Pdf;
    else
        return false;
    return true;
}
