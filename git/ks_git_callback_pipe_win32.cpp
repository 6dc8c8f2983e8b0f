// The Windows channel of the git callback server: a local named pipe of
// this application instance. Plain Win32 and standard C++.
#include "git/ks_git_callback_protocol.h"

#if defined(_WIN32)

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#ifndef PIPE_REJECT_REMOTE_CLIENTS
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008
#endif

namespace {

// What one instance's pipe names begin with; the process id and a tick
// count follow, so two instances never share a pipe.
const wchar_t kPipeNamePrefix[] = L"\\\\.\\pipe\\SCM kestrum GIT callback ";

// A client that connects and sends nothing is given up after this long.
constexpr DWORD kIoTimeoutMs = 10000;

std::wstring widen(const std::string &text) {
    // The first call only asks for the length, the second converts into a string of that size.
    // Empty input returns early because MultiByteToWideChar treats a length of 0 as an error. A
    // failed conversion gives an empty result.
    if (text.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring &text) {
    if (text.empty())
        return {};
    // Works like widen() in the other direction. For CP_UTF8 the last two arguments have to be
    // null.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The system's message for the last error.
std::string lastErrorText() {
    // The error is read before another call can overwrite it, and callers likewise have to come
    // here right after the failure. An error without a system message is shown as a number: 5
    // would become "error 0x00000005".
    const DWORD error = GetLastError();
    char buffer[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                   buffer, sizeof buffer, nullptr);
    if (n == 0) {
        std::snprintf(buffer, sizeof buffer, "error 0x%8.8lx", static_cast<unsigned long>(error));
        return buffer;
    }
    std::string text(buffer, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Server end with a single pipe instance: clients are served one after another, and the answer
// goes back over the same connection, so no reply name is needed. Transfers are overlapped so that
// they can be waited for together with m_stop and a time limit.
class PipeTransport : public KsGitCallbackTransport {
public:
    explicit PipeTransport(KsGitCallbackLog &log) : m_log(log) {}
    ~PipeTransport() override {
        // The two kinds of handle have different empty values: a failed CreateNamedPipeW gives
        // INVALID_HANDLE_VALUE, a failed CreateEventW gives null. This also cleans up after an
        // open() that got only part of the way.
        if (m_pipe != INVALID_HANDLE_VALUE)
            CloseHandle(m_pipe);
        for (HANDLE event : {m_stop, m_connect, m_io})
            if (event)
                CloseHandle(event);
    }

    bool open() override {
        m_stop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        // m_connect is cleared by the wait that sees it. m_io, made with manual reset, stays
        // signalled until the next transfer resets it, so GetOverlappedResult can still wait on
        // it.
        m_connect = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_io = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_name = kPipeNamePrefix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
        // FILE_FLAG_FIRST_PIPE_INSTANCE: a pipe of that name made by anyone
        // else first makes this fail instead of sharing the name.
        m_pipe =
            CreateNamedPipeW(m_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                             PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_REJECT_REMOTE_CLIENTS,
                             PIPE_UNLIMITED_INSTANCES, 0, 0, 100, nullptr);
        if (m_pipe == INVALID_HANDLE_VALUE || !m_stop || !m_connect || !m_io) {
            m_log.log(KsGitCallbackLogLevel::Error, "Failed to CreateNamedPipeW( %s ): %s",
                      {narrow(m_name), lastErrorText()});
            return false;
        }
        return true;
    }

    std::string address() const override { return narrow(m_name); }

    void serve(KsGitCallbackDispatcher &dispatcher) override {
        if (m_pipe == INVALID_HANDLE_VALUE)
            return;
        for (;;) {
            OVERLAPPED connect{};
            connect.hEvent = m_connect;
            if (!ConnectNamedPipe(m_pipe, &connect)) {
                const DWORD error = GetLastError();
                // The client connected before ConnectNamedPipe was called. No event is signalled
                // in that case, so it is set by hand and the wait below returns at once.
                if (error == ERROR_PIPE_CONNECTED) {
                    SetEvent(m_connect);
                } else if (error != ERROR_IO_PENDING) {
                    // A client that left before it was served: start over.
                    DisconnectNamedPipe(m_pipe);
                    // The pause keeps a repeated failure from spinning the loop.
                    if (WaitForSingleObject(m_stop, 100) == WAIT_OBJECT_0)
                        return;
                    continue;
                }
            }
            HANDLE events[2] = {m_stop, m_connect};
            // When both events are set the lower index is reported, so a stop takes precedence
            // over a new client.
            const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
            if (woke != WAIT_OBJECT_0 + 1) {
                if (woke != WAIT_OBJECT_0)
                    m_log.log(KsGitCallbackLogLevel::Error, "WaitForMultipleObjects returned 0x%x", {woke});
                CancelIo(m_pipe);
                return;
            }
            std::string request;
            if (readMessage(request)) {
                const std::string reply = dispatcher.dispatch(request);
                writeMessage(ksGitCallbackFrame(reply));
                // DisconnectNamedPipe discards bytes the client has not read yet, so the flush
                // first waits until the reply has been taken.
                FlushFileBuffers(m_pipe);
            }
            DisconnectNamedPipe(m_pipe);
        }
    }

    void stop() override {
        if (m_stop)
            SetEvent(m_stop);
    }

private:
    // Finishes one overlapped call; false when it failed, timed out or the
    // server is stopping. more_data: the message goes on.
    bool complete(BOOL started, OVERLAPPED &io, DWORD &done, bool &more_data) {
        // Has to be called straight after ReadFile or WriteFile, because it reads the error they
        // left. The transfer may have finished at once, finished with only part of a message, or
        // be pending; only a pending one is waited for.
        more_data = false;
        bool pending = false;
        if (!started) {
            const DWORD error = GetLastError();
            if (error == ERROR_MORE_DATA)
                more_data = true;
            else if (error == ERROR_IO_PENDING)
                pending = true;
            else
                return false;
        }
        if (pending) {
            HANDLE events[2] = {m_stop, m_io};
            if (WaitForMultipleObjects(2, events, FALSE, kIoTimeoutMs) != WAIT_OBJECT_0 + 1) {
                CancelIo(m_pipe);
                // CancelIo only asks for the end. io and the buffer belong to the caller, so this
                // waits until the system has finished with them before they go out of scope.
                GetOverlappedResult(m_pipe, &io, &done, TRUE);
                return false;
            }
        }
        if (!GetOverlappedResult(m_pipe, &io, &done, FALSE)) {
            if (GetLastError() != ERROR_MORE_DATA)
                return false;
            more_data = true;
        }
        return true;
    }

    // Reads until the whole frame has arrived, however the pipe cuts it.
    bool readMessage(std::string &message) {
        // With the 4096-byte buffer, a 6000-byte frame sent as one message arrives as 4096 bytes
        // with more set, then as 1904 bytes. A failed transfer, a frame the reader rejects or an
        // empty message returns false, and serve() then disconnects without an answer.
        KsGitCallbackFrameReader reader;
        std::vector<char> buffer(4096);
        for (;;) {
            OVERLAPPED io{};
            io.hEvent = m_io;
            ResetEvent(m_io);
            DWORD done = 0;
            bool more = false;
            const BOOL started = ReadFile(m_pipe, buffer.data(), DWORD(buffer.size()), nullptr, &io);
            if (!complete(started, io, done, more))
                return false;
            if (!reader.feed(std::string_view(buffer.data(), done)))
                return false;
            if (auto frame = reader.next()) {
                message = std::move(*frame);
                return true;
            }
            if (done == 0 && !more)
                return false;
        }
    }

    bool writeMessage(const std::string &bytes) {
        std::size_t written = 0;
        // A transfer may take fewer bytes than asked, so the loop goes on from written. Zero bytes
        // count as failure, or the loop might never end.
        while (written < bytes.size()) {
            OVERLAPPED io{};
            io.hEvent = m_io;
            ResetEvent(m_io);
            DWORD done = 0;
            bool more = false;
            const BOOL started = WriteFile(m_pipe, bytes.data() + written, DWORD(bytes.size() - written), nullptr, &io);
            if (!complete(started, io, done, more) || done == 0)
                return false;
            written += done;
        }
        return true;
    }

    KsGitCallbackLog &m_log;
    std::wstring m_name;
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    HANDLE m_stop = nullptr;
    HANDLE m_connect = nullptr;
    // Shared by reads and writes, so only one transfer may be under way at a time.
    HANDLE m_io = nullptr;
};

}  // namespace

std::unique_ptr<KsGitCallbackTransport> ksMakeGitCallbackTransport(KsGitCallbackLog &log,
                                                                   const KsGitCallbackTransportOptions &) {
    return std::make_unique<PipeTransport>(log);
}

std::vector<std::string> ksGitCallbackArguments(int, char **) {
    // argv holds the arguments in the system's code page, so it is ignored and the wide command
    // line is split again to get UTF-8. If the split fails the list is empty.
    std::vector<std::string> out;
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return out;
    for (int i = 0; i < count; ++i)
        out.push_back(narrow(wide[i]));
    LocalFree(wide);
    return out;
}

KsGitCallbackClientResult ksGitCallbackClientRequest(const std::string &address, const std::string &request) {
    KsGitCallbackClientResult result;
    const std::wstring name = widen(address);
    // rfind() limited to position 0 is a starts-with test. It turns away an empty address, and
    // other paths before CreateFileW could open them.
    if (name.rfind(kPipeNamePrefix, 0) != 0) {
        result.error = std::string("no callback pipe is set (") + ks_git_callback_channel_variable + ")";
        return result;
    }
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (;;) {
        // Identification only: the server may learn who we are, never act as us.
        pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            break;
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_BUSY) {
            // Another program is being served; wait for our turn for as long
            // as the server is there.
            if (!WaitNamedPipeW(name.c_str(), 250) && GetLastError() == ERROR_FILE_NOT_FOUND) {
                result.error = "the callback server has gone";
                return result;
            }
            // A successful wait reserves nothing: another program may connect first, so
            // CreateFileW is simply tried again.
            continue;
        }
        result.error = error == ERROR_FILE_NOT_FOUND ? std::string("the callback server is not running")
                                                     : "cannot open the callback pipe - " + lastErrorText();
        return result;
    }
    // A client handle starts in byte mode. In message mode a read that fills the buffer early
    // reports ERROR_MORE_DATA, which the loop below expects.
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);

    const std::string frame = ksGitCallbackFrame(request);
    DWORD written = 0;
    if (!WriteFile(pipe, frame.data(), DWORD(frame.size()), &written, nullptr) || written != frame.size()) {
        result.error = "cannot send the request - " + lastErrorText();
        CloseHandle(pipe);
        return result;
    }
    KsGitCallbackFrameReader reader;
    std::vector<char> buffer(4096);
    for (;;) {
        DWORD got = 0;
        const BOOL ok = ReadFile(pipe, buffer.data(), DWORD(buffer.size()), &got, nullptr);
        // ERROR_MORE_DATA means the buffer is full and the message goes on, so the bytes are kept.
        // Other failures, such as the server disconnecting, end the wait, which has no time limit
        // of its own.
        if (!ok && GetLastError() != ERROR_MORE_DATA) {
            result.error = "the callback server has gone";
            break;
        }
        if (!reader.feed(std::string_view(buffer.data(), got))) {
            result.error = "the callback server sent a reply that is too long";
            break;
        }
        if (auto reply = reader.next()) {
            result.ok = true;
            result.reply = std::move(*reply);
            break;
        }
    }
    CloseHandle(pipe);
    return result;
}

#endif
