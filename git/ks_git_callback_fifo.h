#pragma once
// The POSIX channel of the git callback server: named FIFOs in a folder of
// the application's own. The folder lies in the user's folder of the
// temporary folder (<tmp>/<login>/ScmKestrum-XXXXXX), is made 0700 and is
// used only while it is a real folder of the user that no one else can
// write. The server reads requests from one FIFO in it; each callback
// program makes a reply FIFO of its own there and names it in its request,
// so two programs waiting at once each get their own answer.

#include <string>
#include <string_view>

inline constexpr const char *ks_git_callback_request_fifo = ".ScmKestrum.gitCallbackServer";
inline constexpr const char *ks_git_callback_reply_fifo_prefix = ".ScmKestrum.gitCallbackClient.";
inline constexpr const char *ks_git_callback_lock_file = ".ScmKestrum.gitCallbackLock";

// Empty when path is a folder (not a link) of the effective user that
// group and others cannot write; else why not.
std::string ksGitCallbackCheckPrivateFolder(const std::string &path);

// A reply FIFO name a program may give: the prefix and then letters,
// digits, '-' or '_' only, so it can name nothing outside the folder.
bool ksGitCallbackIsReplyFifoName(std::string_view name);
