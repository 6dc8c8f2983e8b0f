#pragma once
// Texts for the diff window benchmarks, made when they run: code-like lines
// with a few in a hundred edited at scattered places, and a minified file's
// one long line with words changed.

#include <QString>
#include <QStringList>

#include <cstddef>
#include <iterator>
#include <random>
#include <vector>

namespace ks_bench {

using namespace Qt::Literals::StringLiterals;

class DiffTexts {
public:
    // Indentation, a few words joined by operators.
    QString line() {
        static const char *const words[] = {"value", "count", "index", "result", "buffer", "offset", "length",
                                            "name",  "path",  "item",  "node",   "state",  "flags",  "size"};
        static const char *const ops[] = {" = ", " + ", " - ", " == ", ", ", "->"};
        QString out(int(pick(4)) * 4, u' ');
        const int tokens = 2 + int(pick(5));
        for (int t = 0; t < tokens; ++t) {
            if (t)
                out += QString::fromLatin1(ops[pick(std::size(ops))]);
            out += QString::fromLatin1(words[pick(std::size(words))]);
            if (pick(3) == 0)
                out += u'_' + QString::number(pick(1000));
        }
        return out + u';';
    }

    QStringList lines(int count) {
        QStringList out;
        out.reserve(count);
        for (int k = 0; k < count; ++k)
            out << line();
        return out;
    }

    // Of every hundred lines two are edited: mostly changed within, some
    // deleted, some with a new line before them.
    QStringList edited(const QStringList &from) {
        QStringList out;
        out.reserve(from.size() + from.size() / 100);
        for (const QString &line : from) {
            if (pick(100) >= 2) {
                out << line;
                continue;
            }
            switch (pick(4)) {
            case 0:
                break;
            case 1:
                out << this->line() << line;
                break;
            default:
                out << QString(line).insert(line.size() - 1, u" + extra"_s);
            }
        }
        return out;
    }

    // A minified script of about `size` characters on one line: short
    // names and keywords of a dozen letters, and strings of CJK words, and
    // the same line with `changes` names replaced by others.
    std::pair<QString, QString> minified(int size, int changes) {
        static const char *const keywords[] = {"return", "is", "else", "this", "in", "do", "on", "let", "not", "case"};
        static const char *const punctuation[] = {";", "."};
        const QString letters = u"etaoinsrhldcu"_s;
        std::vector<QString> names;
        for (int k = 0; k < 5000; ++k) {
            QString name;
            for (std::size_t c = 0, n = 1 + pick(8); c < n; ++c)
                name += letters[int(pick(std::size_t(letters.size())))];
            names.push_back(name);
        }
        QStringList tokens;
        std::vector<int> name_tokens;
        for (int length = 0; length < size;) {
            QString token;
            switch (pick(8)) {
            case 0:
            case 1:
                token = QString::fromLatin1(keywords[pick(std::size(keywords))]);
                break;
            case 6:
                token = QString::fromLatin1(punctuation[pick(std::size(punctuation))]);
                break;
            case 7:
                token = u"\""_s + QChar(char16_t(0x4e00 + pick(3000))) + QChar(char16_t(0x4e00 + pick(3000))) + u"\""_s;
                break;
            default:
                name_tokens.push_back(int(tokens.size()));
                token = names[pick(names.size())];
            }
            tokens << token;
            length += int(token.size());
        }
        QStringList changed = tokens;
        for (int k = 0; k < changes; ++k) {
            const int at = name_tokens[pick(name_tokens.size())];
            changed[at] = names[pick(names.size())] + u"Changed"_s;
        }
        return {tokens.join(QString()), changed.join(QString())};
    }

    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_rng); }

private:
    std::mt19937 m_rng{2024};
};

// Whether the window has every line: a window that fills after it opens
// says so, one filled while it is built has them all.
template <typename Window>
bool diffWindowLoaded(const Window *window) {
    if constexpr (requires { window->isLoaded(); })
        return window->isLoaded();
    else
        return true;
}

}  // namespace ks_bench
