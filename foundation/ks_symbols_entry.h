#pragma once
// A frame's entry in a traceback, shared by the program and the program that
// names its frames, so that both write it alike.

#include <cstdio>
#include <string>

// "  File "FILE", line N, in NAME" with a source file, else "  at NAME";
// "??" for a frame nothing names.
inline std::string ksSymbolsEntry(const std::string &name, const std::string &file, std::size_t line) {
    const std::string shown = name.empty() ? std::string("??") : name;
    if (!file.empty())
        return "  File \"" + file + "\", line " + std::to_string(line) + ", in " + shown;
    return "  at " + shown;
}

// The entry of a frame that could not be named: its bare address.
inline std::string ksSymbolsRawEntry(const void *address) {
    char text[40];
    std::snprintf(text, sizeof text, "  at %p", address);
    return text;
}
