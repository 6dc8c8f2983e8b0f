#include "textviews/ks_unified_diff.h"
#include "ks_textviews_test_print.h"

#include <gtest/gtest.h>

namespace {

QStringList lines(std::initializer_list<const char *> texts) {
    QStringList out;
    for (const char *t : texts)
        out.append(QString::fromUtf8(t));
    return out;
}

// "p1" .. "pN"
QStringList numbered(const char *prefix, int n) {
    QStringList out;
    for (int k = 1; k <= n; ++k)
        out << QString::fromUtf8(prefix) + QString::number(k);
    return out;
}

TEST(KsUnifiedDiff, Hunks) {
    struct Case {
        const char *name;
        QStringList old_lines;
        QStringList new_lines;
        QStringList expected;
    };
    const QStringList six = numbered("c", 6);
    const QStringList seven = numbered("c", 7);
    const Case cases[] = {
        {"both empty", {}, {}, {}},
        {"equal", lines({"a", "b"}), lines({"a", "b"}), {}},
        {"empty against text", {}, lines({"a", "b"}), lines({"--- ", "+++ ", "@@ -0,0 +1,2 @@", "+a", "+b"})},
        {"text against empty", lines({"a"}), {}, lines({"--- ", "+++ ", "@@ -1 +0,0 @@", "-a"})},
        {"one line each", lines({"a"}), lines({"b"}), lines({"--- ", "+++ ", "@@ -1 +1 @@", "-a", "+b"})},
        {"one hunk", lines({"a", "b", "c"}), lines({"a", "x", "c"}),
         lines({"--- ", "+++ ", "@@ -1,3 +1,3 @@", " a", "-b", "+x", " c"})},
        {"context trimmed to three lines", numbered("l", 10) + lines({"old"}) + numbered("m", 10),
         numbered("l", 10) + lines({"new"}) + numbered("m", 10),
         lines({"--- ", "+++ ", "@@ -8,7 +8,7 @@", " l8", " l9", " l10", "-old", "+new", " m1", " m2", " m3"})},
        {"gap of six lines: one hunk", lines({"x"}) + six + lines({"y"}), lines({"X"}) + six + lines({"Y"}),
         lines({"--- ", "+++ ", "@@ -1,8 +1,8 @@", "-x", "+X", " c1", " c2", " c3", " c4", " c5", " c6", "-y",
                "+Y"})},
        {"gap of seven lines: two hunks", lines({"x"}) + seven + lines({"y"}), lines({"X"}) + seven + lines({"Y"}),
         lines({"--- ", "+++ ", "@@ -1,4 +1,4 @@", "-x", "+X", " c1", " c2", " c3", "@@ -6,4 +6,4 @@", " c5",
                " c6", " c7", "-y", "+Y"})},
        {"insertion", lines({"a", "b"}), lines({"a", "n", "b"}),
         lines({"--- ", "+++ ", "@@ -1,2 +1,3 @@", " a", "+n", " b"})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ksUnifiedDiff(c.old_lines, c.new_lines), c.expected) << c.name;
}

TEST(KsUnifiedDiff, NamesAndContext) {
    KsUnifiedDiffOptions options;
    options.from_file = QStringLiteral("a/f");
    options.to_file = QStringLiteral("b/f");
    options.context = 0;
    EXPECT_EQ(ksUnifiedDiff(lines({"a", "b", "c"}), lines({"a", "c"}), options),
              lines({"--- a/f", "+++ b/f", "@@ -2 +1,0 @@", "-b"}));
}

TEST(KsUnifiedDiff, NoNewlineAtEnd) {
    struct Case {
        const char *name;
        const char *old_text;
        const char *new_text;
        QStringList expected;
    };
    const Case cases[] = {
        {"line end added", "a\nb", "a\nb\n",
         lines({"--- ", "+++ ", "@@ -1,2 +1,2 @@", " a", "-b", "\\ No newline at end of file", "+b"})},
        {"line end removed", "a\nb\n", "a\nb",
         lines({"--- ", "+++ ", "@@ -1,2 +1,2 @@", " a", "-b", "+b", "\\ No newline at end of file"})},
        {"both without, last line changed", "a\nb", "a\nc",
         lines({"--- ", "+++ ", "@@ -1,2 +1,2 @@", " a", "-b", "\\ No newline at end of file", "+c",
                "\\ No newline at end of file"})},
        {"both without, last line as context", "a\nb", "x\nb",
         lines({"--- ", "+++ ", "@@ -1,2 +1,2 @@", "-a", "+x", " b", "\\ No newline at end of file"})},
        {"both without, equal", "a\nb", "a\nb", {}},
        {"empty against an open line", "", "a", lines({"--- ", "+++ ", "@@ -0,0 +1 @@", "+a", "\\ No newline at end of file"})},
        {"open line far from the change", "x\n1\n2\n3\n4\n5\nz", "y\n1\n2\n3\n4\n5\nz",
         lines({"--- ", "+++ ", "@@ -1,4 +1,4 @@", "-x", "+y", " 1", " 2", " 3"})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ksUnifiedDiffTexts(QString::fromUtf8(c.old_text), QString::fromUtf8(c.new_text)), c.expected)
            << c.name;
}

}  // namespace
