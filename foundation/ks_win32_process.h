#pragma once
// Plain Win32 process and shell calls (no Qt), for the Windows shell module.

#include <optional>
#include <string>

namespace ks_win32 {
// CreateProcessW in a new console, with the file-system redirection of a
// 32-bit process switched off around it. No value on success, else the
// last error code.
std::optional<unsigned long> createProcess(const std::wstring &application, const std::wstring &command_line,
                                           const std::wstring &working_dir);
// ShellExecuteW "open"; its result code.
long long shellExecuteOpen(const std::wstring &file, const std::wstring &working_dir);
// The system's message for an error code, at most 256 characters.
std::optional<std::wstring> systemMessage(unsigned long code);
}  // namespace ks_win32
