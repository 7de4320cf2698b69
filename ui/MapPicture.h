#pragma once
// The temperature map of a state as a PNG picture, drawn exactly as the window draws its view,
// without a display (the batch tool's --png).

#include <string>

struct CSoilState;

// Draws state into a width x height picture and encodes it as PNG into `png`. Creates a Qt
// application on the offscreen platform when none exists. False, with the reason, on failure.
bool EncodeMapPicture(const CSoilState& state, int width, int height, std::string& png, std::string& error);
