#include "git/ks_git_callback_protocol.h"

#include <cstdint>

std::pair<std::string, std::string> ksGitCallbackSplitAtNul(std::string_view message) {
    const std::size_t nul = message.find('\0');
    if (nul == std::string_view::npos)
        return {std::string(message), std::string()};
    return {std::string(message.substr(0, nul)), std::string(message.substr(nul + 1))};
}

std::string ksGitCallbackEncodeRequest(std::string_view facility, std::string_view parameter) {
    std::string out(facility);
    out.push_back('\0');
    out.append(parameter);
    return out;
}

std::string ksGitCallbackEncodeReply(int code, std::string_view value) {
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
    out.push_back(static_cast<char>((size >> 24) & 0xff));
    out.push_back(static_cast<char>((size >> 16) & 0xff));
    out.push_back(static_cast<char>((size >> 8) & 0xff));
    out.push_back(static_cast<char>(size & 0xff));
    out.append(message);
    return out;
}

namespace {

std::uint32_t frameLength(const std::string &buffer, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[at + i])); };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

}  // namespace

bool KsGitCallbackFrameReader::feed(std::string_view bytes) {
    m_buffer.append(bytes);
    // Every length that has arrived is checked, also those behind the first.
    std::size_t at = 0;
    while (at + 4 <= m_buffer.size()) {
        const std::size_t length = frameLength(m_buffer, at);
        if (length > ks_git_callback_max_message) {
            m_buffer.clear();
            return false;
        }
        at += 4 + length;
    }
    return true;
}

std::optional<std::string> KsGitCallbackFrameReader::next() {
    if (m_buffer.size() < 4)
        return std::nullopt;
    const std::size_t length = frameLength(m_buffer, 0);
    if (m_buffer.size() < 4 + length)
        return std::nullopt;
    std::string message = m_buffer.substr(4, length);
    m_buffer.erase(0, 4 + length);
    return message;
}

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
