// scm-kestrum-symbols: names the frames of the program's tracebacks.
//
// The program starts it once, holding nothing but the socket it talks on
// (standard input and output), and keeps it: the debug information is read
// here, once, and never weighs on the program itself.
//
// A request is one or more frames, each "MODULE\0OFFSET\0SYMBOL\0" (the
// module's path, the frame's address less the module's load address in hex,
// and the name the program's loader gives it, if any), then "\0". The answer
// is one report entry per frame, each ended by "\0". Before the first
// request it greets with the protocol's name, ended by "\0".
// Ends at the end of its input.

#include "foundation/ks_symbols_entry.h"

#include <backtrace.h>
#include <boost/core/demangle.hpp>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <unistd.h>

#if defined(KS_UNDEFINED_CHECK)
// A report of undefined behaviour ends it with a status the tests look at.
extern "C" const char *__ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
#endif

namespace {

void ignoreError(void *, const char *, int) {}

struct Found {
    std::string function;
    std::string file;
    int line = 0;
};

int onLine(void *data, uintptr_t, const char *file, int line, const char *function) {
    Found &found = *static_cast<Found *>(data);
    if (file)
        found.file = file;
    if (function)
        found.function = function;
    found.line = line;
    return 0;
}

void onSymbol(void *data, uintptr_t, const char *name, uintptr_t, uintptr_t) {
    if (name)
        static_cast<Found *>(data)->function = name;
}

// One reader per module, given the module as its program: this program is
// not position-independent, so the module is read at load address 0 and an
// offset into it is the address to ask for.
class Modules {
public:
    // Named as the stack reader names a frame of its own process: by the
    // loader's name, else the symbol table's, else the debug information's.
    std::string entry(const std::string &module, uintptr_t offset, const std::string &symbol) {
        backtrace_state *state = stateOf(module);
        Found line;
        Found named;
        if (state) {
            backtrace_pcinfo(state, offset, onLine, ignoreError, &line);
            if (symbol.empty())
                backtrace_syminfo(state, offset, onSymbol, ignoreError, &named);
        }
        std::string name = !symbol.empty() ? symbol : !named.function.empty() ? named.function : line.function;
        if (!name.empty())
            name = boost::core::demangle(name.c_str());
        return ksSymbolsEntry(name, line.file, std::size_t(line.line));
    }

private:
    backtrace_state *stateOf(const std::string &module) {
        auto it = m_states.find(module);
        if (it != m_states.end())
            return it->second;
        // The reader keeps the name for as long as it lives: the map's own
        // key, which stays where it is.
        it = m_states.emplace(module, nullptr).first;
        it->second = backtrace_create_state(it->first.c_str(), 0, ignoreError, nullptr);
        return it->second;
    }

    std::map<std::string, backtrace_state *> m_states;
};

class Input {
public:
    // The next "\0"-ended field; false at the end of the input.
    bool field(std::string &out) {
        out.clear();
        for (;;) {
            if (m_at < m_size) {
                const char *start = m_buffer + m_at;
                const void *end = std::memchr(start, '\0', m_size - m_at);
                if (end) {
                    out.append(start, static_cast<const char *>(end) - start);
                    m_at += static_cast<const char *>(end) - start + 1;
                    return true;
                }
                out.append(start, m_size - m_at);
                m_at = m_size;
            }
            const ssize_t n = ::read(0, m_buffer, sizeof m_buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            m_size = size_t(n);
            m_at = 0;
        }
    }

private:
    char m_buffer[8192];
    size_t m_size = 0;
    size_t m_at = 0;
};

bool writeAll(const std::string &text) {
    const char *data = text.data();
    size_t size = text.size();
    while (size > 0) {
        const ssize_t n = ::write(1, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

int main() {
    // A program that went away ends this one through a failed write.
    std::signal(SIGPIPE, SIG_IGN);
    if (!writeAll(std::string(ksSymbolsGreeting) + '\0'))
        return 0;
    Modules modules;
    Input input;
    std::string answer;
    std::string module;
    std::string offset;
    std::string symbol;
    for (;;) {
        if (!input.field(module))
            return 0;
        if (module.empty()) {
            if (!writeAll(answer))
                return 0;
            answer.clear();
            continue;
        }
        if (!input.field(offset) || !input.field(symbol))
            return 0;
        answer += modules.entry(module, uintptr_t(std::strtoull(offset.c_str(), nullptr, 16)), symbol);
        answer.push_back('\0');
    }
}
