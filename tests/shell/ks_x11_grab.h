#pragma once
// The root window of an X display as pixels, through the X library loaded
// at run time (the tests do not link it).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct KsX11Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row by row
};

// None when the library or the display cannot be opened.
std::optional<KsX11Image> ksGrabX11Root(const std::string &display);
