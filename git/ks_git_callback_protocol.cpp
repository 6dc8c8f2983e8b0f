/*
 * Turns callback requests and replies into byte strings and back. A sender encodes a message and
 * puts a length in front of it; a receiver passes whatever bytes arrive to feed(), takes whole
 * messages from next(), and pulls them apart with the split or parse function. The reader carries
 * its state from one feed() to the next, so each stream of bytes needs a reader of its own.
 */
#include "git/ks_git_callback_protocol.h"

#include <algorithm>
#include <cstdint>

// Only the first NUL splits, so nested requests come apart in steps: "askpass-for", NUL, "key",
// NUL, "prompt" gives "askpass-for" and the rest, and splitting that rest gives "key" and
// "prompt".
std::pair<std::string, std::string> ksGitCallbackSplitAtNul(std::string_view message) {
    const std::size_t nul = message.find('\0');
    if (nul == std::string_view::npos)
        return {std::string(message), std::string()};
    return {std::string(message.substr(0, nul)), std::string(message.substr(nul + 1))};
}

// The facility must hold no NUL, or the receiver would split inside it; the parameter may hold
// some.
std::string ksGitCallbackEncodeRequest(std::string_view facility, std::string_view parameter) {
    std::string out(facility);
    out.push_back('\0');
    out.append(parameter);
    return out;
}

std::string ksGitCallbackEncodeReply(int code, std::string_view value) {
    // A code outside 0 to 9 is sent as not answered: 12 would take two characters, and the reader
    // would count the second one as part of the value.
    std::string out(1, static_cast<char>('0' + (code >= 0 && code <= 9 ? code : ks_git_callback_not_answered)));
    out.append(value);
    return out;
}

std::optional<KsGitCallbackReplyMessage> ksGitCallbackParseReply(std::string_view message) {
    // The code is one digit: the value may begin with digits itself (a
    // password "123..."), so reading more would take them for the code.
    if (message.empty() || message[0] < '0' || message[0] > '9')
        return std::nullopt;
    KsGitCallbackReplyMessage reply;
    reply.code = message[0] - '0';
    reply.value = std::string(message.substr(1));
    return reply;
}

std::string ksGitCallbackFrame(std::string_view message) {
    const auto size = static_cast<std::uint32_t>(message.size());
    std::string out;
    out.reserve(message.size() + 4);
    // Highest byte first: a message of 300 bytes (0x12c) gets the header 00 00 01 2c.
    out.push_back(static_cast<char>((size >> 24) & 0xff));
    out.push_back(static_cast<char>((size >> 16) & 0xff));
    out.push_back(static_cast<char>((size >> 8) & 0xff));
    out.push_back(static_cast<char>(size & 0xff));
    out.append(message);
    return out;
}

// Each pass is in one of three states: dropping a refused frame, filling a message, or collecting
// the header. Every pass uses up at least one byte, so the loop ends.
bool KsGitCallbackFrameReader::feed(std::string_view bytes) {
    bool refused = false;
    while (!bytes.empty()) {
        if (m_skip > 0) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(m_skip, bytes.size()));
            if (!m_refused_done)
                m_refused.append(bytes.substr(0, std::min(n, refused_head - m_refused.size())));
            m_skip -= n;
            bytes.remove_prefix(n);
            // The head is handed over once 256 bytes are in, without waiting for the rest of the
            // frame to be dropped.
            if (!m_refused_done && (m_refused.size() == refused_head || m_skip == 0)) {
                m_ready_refused.push_back(std::move(m_refused));
                m_refused.clear();
                m_refused_done = true;
            }
            continue;
        }
        if (m_in_message) {
            const std::size_t n = std::min(m_wanted, bytes.size());
            m_message.append(bytes.substr(0, n));
            m_wanted -= n;
            bytes.remove_prefix(n);
            if (m_wanted == 0) {
                m_ready.push_back(std::move(m_message));
                m_message.clear();
                m_in_message = false;
            }
            continue;
        }
        const std::size_t n = std::min<std::size_t>(4 - m_header.size(), bytes.size());
        m_header.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        if (m_header.size() < 4)
            continue;
        std::uint32_t length = 0;
        // The cast matters where char is signed: a byte such as 0xff would otherwise widen to
        // 0xffffffff and overwrite the higher bytes of the length.
        for (char c : m_header)
            length = (length << 8) | static_cast<unsigned char>(c);
        m_header.clear();
        if (length > ks_git_callback_max_message) {
            // Only the result is affected: the loop goes on, and good frames behind the refused
            // one are still delivered.
            refused = true;
            m_skip = length;
            m_refused_done = false;
        } else if (length == 0) {
            // An empty message has no bytes to wait for, so it is complete with its header.
            m_ready.emplace_back();
        } else {
            m_in_message = true;
            m_wanted = length;
        }
    }
    return !refused;
}

std::optional<std::string> KsGitCallbackFrameReader::next() {
    if (m_ready.empty())
        return std::nullopt;
    std::string message = std::move(m_ready.front());
    m_ready.pop_front();
    return message;
}

std::optional<std::string> KsGitCallbackFrameReader::nextRefused() {
    if (m_ready_refused.empty())
        return std::nullopt;
    std::string head = std::move(m_ready_refused.front());
    m_ready_refused.pop_front();
    return head;
}

// The word it's becomes 'it'\''s': close the quotes, add an escaped quote, open them again.
std::string ksGitCallbackShellQuote(std::string_view word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}
