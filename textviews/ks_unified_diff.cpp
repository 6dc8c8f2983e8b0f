/*
 * Compares two line lists and writes their differences as unified-diff lines. Whole texts are
 * first split at LF, noting for each side whether the last line lacks its line end. Each line is
 * then turned into an integer id, so the matcher compares numbers, and its edit script is cut into
 * hunks with limited context. The ids serve only the comparison: the output takes its text from
 * the original lists by index.
 */
#include "textviews/ks_unified_diff.h"

#include "textviews/ks_sequence_matcher.h"

#include <algorithm>

namespace {

using namespace Qt::Literals::StringLiterals;

// A count of 1 is the start alone; an empty range names the line before it.
QString range(int lo, int hi) {
    // lo and hi are zero-based with hi excluded, while the output counts from 1: 4 to 7 gives
    // "5,3", 4 to 5 gives "5", and 4 to 4 gives "4,0".
    const int count = hi - lo;
    if (count == 1)
        return QString::number(lo + 1);
    if (count == 0)
        return QString::number(lo) + u",0"_s;
    return QString::number(lo + 1) + u',' + QString::number(count);
}

// Hunks of the edit script: changes with up to `n` lines of context
// around them; changes less than 2 n + 1 equal lines apart share a hunk.
std::vector<std::vector<KsOpcode>> hunks(std::vector<KsOpcode> codes, int n) {
    std::vector<std::vector<KsOpcode>> out;
    if (codes.empty())
        return out;
    if (codes.front().tag == KsOpTag::Equal) {
        KsOpcode &c = codes.front();
        c.a1 = std::max(c.a1, c.a2 - n);
        c.b1 = std::max(c.b1, c.b2 - n);
    }
    if (codes.back().tag == KsOpTag::Equal) {
        KsOpcode &c = codes.back();
        c.a2 = std::min(c.a2, c.a1 + n);
        c.b2 = std::min(c.b2, c.b1 + n);
    }
    std::vector<KsOpcode> group;
    for (KsOpcode c : codes) {
        if (c.tag == KsOpTag::Equal && c.a2 - c.a1 > 2 * n) {
            group.push_back({KsOpTag::Equal, c.a1, std::min(c.a2, c.a1 + n), c.b1, std::min(c.b2, c.b1 + n)});
            out.push_back(std::move(group));
            group.clear();
            c.a1 = std::max(c.a1, c.a2 - n);
            c.b1 = std::max(c.b1, c.b2 - n);
        }
        group.push_back(c);
    }
    // Equal lists come down to a lone equal entry, which is dropped here so that no hunk is made.
    if (!group.empty() && !(group.size() == 1 && group.front().tag == KsOpTag::Equal))
        out.push_back(std::move(group));
    return out;
}

}  // namespace

QStringList ksUnifiedDiff(const QStringList &old_lines, const QStringList &new_lines,
                          const KsUnifiedDiffOptions &options) {
    const int la = int(old_lines.size());
    const int lb = int(new_lines.size());
    const bool old_open = options.old_missing_newline && la > 0;
    const bool new_open = options.new_missing_newline && lb > 0;

    // A last line without its line end gets an id of its own, shared only
    // with the same text also without one.
    KsTextIds ids;
    ids.reserve(la + lb);
    std::vector<int> a;
    std::vector<int> b;
    // The -1 only holds the place of an open last line: its id is offset by ids.size(), which is
    // not final until both lists are through.
    for (int i = 0; i < la; ++i)
        a.push_back(old_open && i == la - 1 ? -1 : ids.id(old_lines[i]));
    for (int j = 0; j < lb; ++j)
        b.push_back(new_open && j == lb - 1 ? -1 : ids.id(new_lines[j]));
    KsTextIds open_ids;
    // With 5 ordinary ids, an open old line gets 5; an open new line gets 5 if its text is the
    // same, otherwise 6.
    if (old_open)
        a.back() = ids.size() + open_ids.id(old_lines.back());
    if (new_open)
        b.back() = ids.size() + open_ids.id(new_lines.back());

    KsSequenceMatcher matcher;
    matcher.setSeqs(a, b, ids.size() + open_ids.size());
    const auto groups = hunks(matcher.opcodes(), std::max(0, options.context));

    QStringList out;
    if (groups.empty())
        return out;
    out << u"--- "_s + options.from_file << u"+++ "_s + options.to_file;
    const QString no_newline = u"\\ No newline at end of file"_s;
    for (const auto &group : groups) {
        out << u"@@ -"_s + range(group.front().a1, group.back().a2) + u" +"_s +
                   range(group.front().b1, group.back().b2) + u" @@"_s;
        for (const KsOpcode &c : group) {
            if (c.tag == KsOpTag::Equal) {
                for (int i = c.a1; i < c.a2; ++i) {
                    out << u' ' + old_lines[i];
                    // An open line equals only another open line, so testing the old side covers
                    // both.
                    if (old_open && i == la - 1)
                        out << no_newline;
                }
                continue;
            }
            // Removed lines come before added ones; a side with an empty range writes nothing, so
            // the other tags need no cases of their own.
            for (int i = c.a1; i < c.a2; ++i) {
                out << u'-' + old_lines[i];
                if (old_open && i == la - 1)
                    out << no_newline;
            }
            for (int j = c.b1; j < c.b2; ++j) {
                out << u'+' + new_lines[j];
                if (new_open && j == lb - 1)
                    out << no_newline;
            }
        }
    }
    return out;
}

QStringList ksUnifiedDiffTexts(const QString &old_text, const QString &new_text, KsUnifiedDiffOptions options) {
    auto split = [](const QString &text, bool &missing_newline) {
        // "a\nb\n" splits into a, b and an empty piece that is dropped; an empty text gives one
        // empty piece, so its list ends up empty.
        QStringList lines = text.split(u'\n');
        missing_newline = !text.isEmpty() && !text.endsWith(u'\n');
        if (!missing_newline)
            lines.removeLast();  // the empty piece after the last LF
        return lines;
    };
    // The split overwrites both newline flags in the local copy of the options, so values passed
    // in for them have no effect.
    const QStringList a = split(old_text, options.old_missing_newline);
    const QStringList b = split(new_text, options.new_missing_newline);
    return ksUnifiedDiff(a, b, options);
}
