// scm-kestrum-git-callback: the program git runs as its askpass program
// and its editors. It hands the request to the callback server of the
// application that started git and gives git the server's answer.
//
//   scm-kestrum-git-callback PROMPT                 askpass: the answer on standard output
//   scm-kestrum-git-callback FACILITY PARAMETER     sequence-editor or editor FILE
//
// Exit status 0 when answered, 1 otherwise (also when the server is not
// running or goes away while the program waits).
#include "git/ks_git_callback_protocol.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <csignal>
#endif

int main(int argc, char **argv) {
#if !defined(_WIN32)
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const std::vector<std::string> args = ksGitCallbackArguments(argc, argv);
    std::string facility;
    std::string parameter;
    if (args.size() == 2) {
        // Git gives its askpass program the prompt alone.
        facility = ks_git_callback_askpass;
        parameter = args[1];
    } else if (args.size() >= 3) {
        facility = args[1];
        parameter = args[2];
    } else {
        std::fprintf(stderr, "usage: scm-kestrum-git-callback PROMPT | FACILITY PARAMETER\n");
        return 1;
    }

    const bool askpass = facility == ks_git_callback_askpass;
    if (const char *login = std::getenv(ks_git_callback_login_variable); askpass && login && *login) {
        facility = ks_git_callback_askpass_for;
        parameter = std::string(login) + '\0' + parameter;
    }
    const char *channel = std::getenv(ks_git_callback_channel_variable);
    const KsGitCallbackClientResult result =
        ksGitCallbackClientRequest(channel ? channel : "", ksGitCallbackEncodeRequest(facility, parameter));
    if (!result.ok) {
        std::fprintf(stderr, "scm-kestrum-git-callback: %s\n", result.error.c_str());
        return 1;
    }
    const auto reply = ksGitCallbackParseReply(result.reply);
    if (!reply) {
        std::fprintf(stderr, "scm-kestrum-git-callback: the callback server's reply has no code\n");
        return 1;
    }
    if (reply->code != ks_git_callback_answered) {
        if (!reply->value.empty())
            std::fprintf(stderr, "%s\n", reply->value.c_str());
        return 1;
    }
    if (askpass) {
        std::fwrite(reply->value.data(), 1, reply->value.size(), stdout);
        std::fputc('\n', stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
