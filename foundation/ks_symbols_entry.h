#pragma once
// A frame's entry in a traceback, shared by the program and the program that
// names its frames, so that both write it alike.

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

// The naming program's first words, ended by "\0", before any request: they
// name the protocol, so that another program, or a copy that speaks another
// form, is never taken for it.
inline constexpr std::string_view ksSymbolsGreeting{"scm-kestrum-symbols frames 1"};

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

// Whether an answer's entry has the form ksSymbolsEntry writes.
inline bool ksSymbolsEntryHasForm(std::string_view entry) {
    if (entry.find('\n') != std::string_view::npos)
        return false;
    if (entry.starts_with("  at "))
        return entry.size() > 5;
    constexpr std::string_view file = "  File \"";
    constexpr std::string_view line = "\", line ";
    constexpr std::string_view in = ", in ";
    if (!entry.starts_with(file))
        return false;
    const size_t at = entry.find(line, file.size());
    if (at == std::string_view::npos)
        return false;
    size_t digits = at + line.size();
    const size_t first = digits;
    while (digits < entry.size() && std::isdigit(static_cast<unsigned char>(entry[digits])))
        ++digits;
    return digits > first && entry.substr(digits).starts_with(in) && entry.size() > digits + in.size();
}
