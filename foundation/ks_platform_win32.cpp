// Windows services of the platform layer: shell folders, the registry's
// time-zone key and the ANSI code page. Plain Win32, no Qt.
#include "foundation/ks_platform_win32.h"

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

// The header spells these numbers out so that it needs no Windows header, and shellFolderPath
// casts the enum straight to the CSIDL argument. A mismatch stops the build here instead of
// querying a different folder at run time.
static_assert(int(KsShellFolder::AppData) == CSIDL_APPDATA);
static_assert(int(KsShellFolder::Windows) == CSIDL_WINDOWS);
static_assert(int(KsShellFolder::ProgramFiles) == CSIDL_PROGRAM_FILES);

namespace {

const wchar_t time_zone_key[] = L"SYSTEM\\CurrentControlSet\\Control\\TimeZoneInformation";
const wchar_t time_zone_value[] = L"TimeZoneKeyName";

// Converts in two passes: the first call only measures, the second fills a string of exactly that
// size. The length is passed explicitly, so no terminator ends up in the result. Empty input
// returns early because the API rejects a length of zero.
std::string toUtf8(const std::wstring &text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::string systemMessage(unsigned long code) {
    wchar_t *buffer = nullptr;
    // Windows allocates the buffer here, so it is copied and then released with LocalFree.
    // IGNORE_INSERTS is needed because no arguments are supplied for placeholders in the message
    // text.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, DWORD(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text = (length != 0 && buffer != nullptr) ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (text.empty())
        return "error " + std::to_string(code);
    return toUtf8(text) + " (" + std::to_string(code) + ")";
}

// Closes the key on every way out of timeZoneKeyName, the throwing ones included. It is created
// only after a successful open, so it never holds a null key.
struct KeyCloser {
    HKEY key;
    ~KeyCloser() { RegCloseKey(key); }
};

class SystemServices final : public KsWin32Services {
public:
    std::wstring shellFolderPath(KsShellFolder folder) const override {
        wchar_t buffer[MAX_PATH] = {};
        const HRESULT result = SHGetFolderPathW(nullptr, int(folder), nullptr, SHGFP_TYPE_CURRENT, buffer);
        // A failed query leaves no usable path: say so instead of handing on
        // an empty folder that would put the preferences in the working folder.
        if (FAILED(result) || buffer[0] == L'\0')
            throw KsWin32Error("shell folder " + std::to_string(int(folder)) +
                                   " is not available: " + systemMessage(static_cast<unsigned long>(result)),
                               static_cast<unsigned long>(result));
        return buffer;
    }

    std::optional<std::wstring> timeZoneKeyName() const override {
        HKEY key = nullptr;
        LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, time_zone_key, 0, KEY_READ, &key);
        if (status != ERROR_SUCCESS)
            throw KsWin32Error("cannot open the time-zone key: " + systemMessage(static_cast<unsigned long>(status)),
                               static_cast<unsigned long>(status));
        KeyCloser closer{key};
        std::vector<wchar_t> data(64, L'\0');
        // Starts with 64 characters (128 bytes) and retries with the size the registry reports:
        // 200 bytes lead to 200 / 2 + 2 = 102 characters. It loops because the value may grow
        // between two calls, and size is set afresh each time because the call overwrites it.
        for (;;) {
            DWORD type = 0;
            DWORD size = DWORD(data.size() * sizeof(wchar_t));
            status =
                RegQueryValueExW(key, time_zone_value, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size);
            if (status == ERROR_MORE_DATA) {
                data.assign(size / sizeof(wchar_t) + 2, L'\0');
                continue;
            }
            if (status == ERROR_FILE_NOT_FOUND)
                return std::nullopt;
            if (status != ERROR_SUCCESS)
                throw KsWin32Error(
                    "cannot read the time-zone key: " + systemMessage(static_cast<unsigned long>(status)),
                    static_cast<unsigned long>(status));
            if (type != REG_SZ)
                return std::nullopt;
            // The size is in bytes: "UTC" stored with its terminator is 8 bytes, hence 4
            // characters, and the loop below trims it to 3.
            std::wstring text(data.data(), size / sizeof(wchar_t));
            // The stored data may or may not carry its terminator.
            while (!text.empty() && text.back() == L'\0')
                text.pop_back();
            return text;
        }
    }

    unsigned ansiCodePage() const override { return GetACP(); }
};

}  // namespace

// The object has no state of its own, so one shared instance, made on the first call, serves every
// caller.
const KsWin32Services &ksWin32Services() {
    static const SystemServices services;
    return services;
}

std::wstring ksWin32GetWindowsDir() { return ksWin32Services().shellFolderPath(KsShellFolder::Windows); }

std::wstring ksWin32GetProgramFilesDir() { return ksWin32Services().shellFolderPath(KsShellFolder::ProgramFiles); }
