#pragma once
// The messages between git's callback program and the callback server, and
// what the server's transports share. Plain standard C++: the Windows
// transport and the callback program use it without Qt.
//
// A request is the facility name, one NUL and the parameter; a reply is the
// code in decimal immediately followed by the value; both UTF-8. On every
// channel a message travels in a frame (four bytes of big-endian length,
// then the message), so a reader knows when the whole message has arrived
// and two messages never run together.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr std::string_view ks_git_callback_askpass = "askpass";
inline constexpr std::string_view ks_git_callback_sequence_editor = "sequence-editor";
inline constexpr std::string_view ks_git_callback_editor = "editor";
// An askpass request of a git that carries a held login: the parameter is
// the login's key, a NUL, then the prompt.
inline constexpr std::string_view ks_git_callback_askpass_for = "askpass-for";

// The variable that names the channel of one running application (a
// folder on POSIX, a pipe name on Windows) to the callback program.
inline constexpr const char *ks_git_callback_channel_variable = "KS_GIT_CALLBACK_CHANNEL";

// The variable that names, to the callback program, the held login of the
// operation whose git runs it (ks_git_held_login.h); unset for none.
inline constexpr const char *ks_git_callback_login_variable = "KS_GIT_CALLBACK_LOGIN";

// Reply codes in use; a code is a single digit.
inline constexpr int ks_git_callback_answered = 0;
inline constexpr int ks_git_callback_not_answered = 1;

// The largest message a frame may carry; a longer length means the stream
// is not ours.
inline constexpr std::size_t ks_git_callback_max_message = std::size_t(1) << 20;

// The text before the first NUL and everything after it (a NUL in the
// second part stays). Without a NUL the whole text is the first part.
std::pair<std::string, std::string> ksGitCallbackSplitAtNul(std::string_view message);

std::string ksGitCallbackEncodeRequest(std::string_view facility, std::string_view parameter);

std::string ksGitCallbackEncodeReply(int code, std::string_view value);
struct KsGitCallbackReplyMessage {
    int code = ks_git_callback_not_answered;
    std::string value;
};
// No value when the message does not start with a code digit.
std::optional<KsGitCallbackReplyMessage> ksGitCallbackParseReply(std::string_view message);

std::string ksGitCallbackFrame(std::string_view message);

// Puts frames back together from pieces of any size. A frame whose length
// is over the maximum is refused: exactly its bytes are skipped as they
// arrive, so nothing inside it is ever taken for a frame, and its first
// bytes are kept so that the sender can be told.
class KsGitCallbackFrameReader {
public:
    // How much of a refused frame is kept: enough for a reply FIFO's name.
    static constexpr std::size_t refused_head = 256;

    // False when a frame was refused in these bytes.
    bool feed(std::string_view bytes);
    // The next complete message, in arrival order.
    std::optional<std::string> next();
    // The first bytes of the next refused frame, once they have arrived.
    std::optional<std::string> nextRefused();
    // Part of a frame has arrived, not yet all of it.
    bool partial() const { return !m_header.empty() || m_in_message || m_skip > 0; }

private:
    std::string m_header;
    bool m_in_message = false;
    std::size_t m_wanted = 0;  // bytes of the message still to come
    std::string m_message;
    std::uint64_t m_skip = 0;  // bytes of a refused frame still to drop
    std::string m_refused;     // the head of the frame being dropped
    bool m_refused_done = true;
    std::deque<std::string> m_ready;
    std::deque<std::string> m_ready_refused;
};

// Shell quoting for a word of a command line that git runs through the
// shell (the editors): single quotes, each single quote as '\''.
std::string ksGitCallbackShellQuote(std::string_view word);

// What the transports log; the server turns it into its log lines.
enum class KsGitCallbackLogLevel { Info, Error };
struct KsGitCallbackLogArg {
    KsGitCallbackLogArg(std::string t) : text(std::move(t)) {}
    KsGitCallbackLogArg(const char *t) : text(t) {}
    KsGitCallbackLogArg(unsigned long n) : number(static_cast<long long>(n)), is_number(true) {}
    std::string text;
    long long number = 0;
    bool is_number = false;
};
class KsGitCallbackLog {
public:
    virtual ~KsGitCallbackLog() = default;
    // format is a message-catalogue text with %s and %x placeholders.
    virtual void log(KsGitCallbackLogLevel level, const char *format, const std::vector<KsGitCallbackLogArg> &args) = 0;
};

// Answers one request message with one reply message.
class KsGitCallbackDispatcher {
public:
    virtual ~KsGitCallbackDispatcher() = default;
    virtual std::string dispatch(const std::string &request) = 0;
    // The same for a transport that can tell whether the program that asked
    // still waits: still_waits() turns false once it has gone, and what
    // asks the user for it may stop asking.
    virtual std::string dispatchWhile(const std::string &request, const std::function<bool()> &still_waits) {
        (void)still_waits;
        return dispatch(request);
    }
};

// One channel of the server: made on the thread that starts the server,
// served on the server's thread.
class KsGitCallbackTransport {
public:
    virtual ~KsGitCallbackTransport() = default;
    // Makes the channel; false (after logging why) when it cannot be made.
    virtual bool open() = 0;
    // What the callback program needs to find the channel.
    virtual std::string address() const = 0;
    // Files to remove when the application ends.
    virtual std::vector<std::string> pathsToRemove() const { return {}; }
    // Removes what callback programs left in the channel (one ended by a
    // signal leaves what it made), so that the channel can go. Any thread.
    virtual void removeLeftovers() {}
    // Serves one request at a time until stop().
    virtual void serve(KsGitCallbackDispatcher &dispatcher) = 0;
    // From any thread; serve() returns soon after.
    virtual void stop() = 0;
};

struct KsGitCallbackTransportOptions {
    // POSIX: the temporary folder the instance folder is made in (empty:
    // TMPDIR, else /tmp).
    std::string temp_folder;
};

// The transport of the platform this program is built for.
std::unique_ptr<KsGitCallbackTransport> ksMakeGitCallbackTransport(KsGitCallbackLog &log,
                                                                   const KsGitCallbackTransportOptions &options);

// The callback program's side: sends one request over the channel at
// address and waits for the reply, giving up when the server is gone.
struct KsGitCallbackClientResult {
    bool ok = false;
    std::string reply;  // the reply message when ok
    std::string error;  // why not, when not ok
};
KsGitCallbackClientResult ksGitCallbackClientRequest(const std::string &address, const std::string &request);

// The program's arguments as UTF-8 (Windows hands them in its code page).
std::vector<std::string> ksGitCallbackArguments(int argc, char **argv);
