#pragma once
// The few Windows system services the platform layer needs, as plain C++:
// the Windows code is built without Qt, and the rules that use these
// services take the interface so that they can run anywhere with a fake.

#include <optional>
#include <stdexcept>
#include <string>

// Shell-folder identifiers, as the shell-folder query takes them.
enum class KsShellFolder : int { AppData = 26, Windows = 36, ProgramFiles = 38 };

// A system call that failed; the message is UTF-8.
class KsWin32Error : public std::runtime_error {
public:
    KsWin32Error(const std::string &message, unsigned long code) : std::runtime_error(message), m_code(code) {}
    unsigned long code() const { return m_code; }

private:
    unsigned long m_code;
};

class KsWin32Services {
public:
    virtual ~KsWin32Services() = default;
    // The folder's current path; throws KsWin32Error when the query fails.
    virtual std::wstring shellFolderPath(KsShellFolder folder) const = 0;
    // The data of the registry value "TimeZoneKeyName", or none when the value
    // is missing or holds no text; throws KsWin32Error when the time-zone key
    // cannot be opened or read.
    virtual std::optional<std::wstring> timeZoneKeyName() const = 0;
    // The ANSI code page of the system (1252 and the like).
    virtual unsigned ansiCodePage() const = 0;
};

// The real services (Windows builds only).
const KsWin32Services &ksWin32Services();

// For the Windows shell commands: the Windows folder and the program-files folder.
std::wstring ksWin32GetWindowsDir();
std::wstring ksWin32GetProgramFilesDir();
