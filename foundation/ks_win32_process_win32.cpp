/*
 * Starts processes, opens files through the shell and fetches system error texts by direct Win32
 * calls. The functions share no state. createProcess reports a failure as a last-error code, which
 * systemMessage can turn into text; shellExecuteOpen instead hands back ShellExecuteW's own
 * result, where a value above 32 means success.
 */
#include "foundation/ks_win32_process.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

namespace {
using Wow64Disable = BOOL(WINAPI *)(PVOID *);
using Wow64Revert = BOOL(WINAPI *)(PVOID);

template <typename F>
F kernelProc(const char *name) {
    // kernel32.dll is already loaded in a Win32 process, so no reference is taken or freed here. A
    // name it does not export gives null, which the caller must test.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(kernel, name))) : nullptr;
}
}  // namespace

std::optional<unsigned long> ks_win32::createProcess(const std::wstring &application, const std::wstring &command_line,
                                                     const std::wstring &working_dir) {
    PVOID redirection = nullptr;
    auto disable = kernelProc<Wow64Disable>("Wow64DisableWow64FsRedirection");
    auto revert = kernelProc<Wow64Revert>("Wow64RevertWow64FsRedirection");
    const bool disabled = disable && disable(&redirection);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into its command line, so it gets a terminated private copy.
    std::vector<wchar_t> line(command_line.begin(), command_line.end());
    line.push_back(L'\0');
    const BOOL ok = CreateProcessW(application.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr,
                                   FALSE, CREATE_NEW_CONSOLE, nullptr,
                                   working_dir.empty() ? nullptr : working_dir.c_str(), &startup, &info);
    // Read before CloseHandle and the revert, which can overwrite the thread's last error.
    const DWORD error = ok ? 0 : GetLastError();
    if (ok) {
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    if (disabled && revert)
        revert(redirection);
    if (ok)
        return std::nullopt;
    return static_cast<unsigned long>(error);
}

long long ks_win32::shellExecuteOpen(const std::wstring &file, const std::wstring &working_dir) {
    HINSTANCE result = ShellExecuteW(nullptr, L"open", file.c_str(), nullptr,
                                     working_dir.empty() ? nullptr : working_dir.c_str(), SW_SHOWNORMAL);
    return static_cast<long long>(reinterpret_cast<INT_PTR>(result));
}

std::optional<std::wstring> ks_win32::systemMessage(unsigned long code) {
    wchar_t buffer[257] = {};
    // IGNORE_INSERTS leaves marks such as %1 in the text, as there are no arguments to fill them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 256, nullptr);
    if (n == 0)
        return std::nullopt;
    std::wstring text(buffer, n);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
        text.pop_back();
    return text;
}
