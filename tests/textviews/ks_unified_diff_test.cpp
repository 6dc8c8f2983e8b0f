/*
 * Checks the unified diff output line by line against literal lists, first for line lists, then
 * for names and context given as options, and last for whole texts whose final line may lack a
 * newline. Two of the tests are tables: a loop runs each row through the function under test and
 * names the row on a mismatch. The rows share no state, so their order is free.
 */
#include "textviews/ks_unified_diff.h"
#include "tests/support/ks_test_util.h"

#include <gtest/gtest.h>

namespace {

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
        // Empty when the inputs are equal: then not even the two file header lines are expected.
        QStringList expected;
    };
    const QStringList six = numbered("c", 6);
    const QStringList seven = numbered("c", 7);
    const Case cases[] = {
        {"both empty", {}, {}, {}},
        {"equal", ks_test::L({"a", "b"}), ks_test::L({"a", "b"}), {}},
        {"empty against text", {}, ks_test::L({"a", "b"}), ks_test::L({"--- ", "+++ ", "@@ -0,0 +1,2 @@", "+a", "+b"})},
        {"text against empty", ks_test::L({"a"}), {}, ks_test::L({"--- ", "+++ ", "@@ -1 +0,0 @@", "-a"})},
        {"one line each", ks_test::L({"a"}), ks_test::L({"b"}),
         ks_test::L({"--- ", "+++ ", "@@ -1 +1 @@", "-a", "+b"})},
        {"one hunk", ks_test::L({"a", "b", "c"}), ks_test::L({"a", "x", "c"}),
         ks_test::L({"--- ", "+++ ", "@@ -1,3 +1,3 @@", " a", "-b", "+x", " c"})},
        {"context trimmed to three lines", numbered("l", 10) + ks_test::L({"old"}) + numbered("m", 10),
         numbered("l", 10) + ks_test::L({"new"}) + numbered("m", 10),
         ks_test::L({"--- ", "+++ ", "@@ -8,7 +8,7 @@", " l8", " l9", " l10", "-old", "+new", " m1", " m2", " m3"})},
        {"gap of six lines: one hunk", ks_test::L({"x"}) + six + ks_test::L({"y"}),
         ks_test::L({"X"}) + six + ks_test::L({"Y"}),
         ks_test::L(
             {"--- ", "+++ ", "@@ -1,8 +1,8 @@", "-x", "+X", " c1", " c2", " c3", " c4", " c5", " c6", "-y", "+Y"})},
        {"gap of seven lines: two hunks", ks_test::L({"x"}) + seven + ks_test::L({"y"}),
         ks_test::L({"X"}) + seven + ks_test::L({"Y"}),
         ks_test::L({"--- ", "+++ ", "@@ -1,4 +1,4 @@", "-x", "+X", " c1", " c2", " c3", "@@ -6,4 +6,4 @@", " c5",
                     " c6", " c7", "-y", "+Y"})},
        {"insertion", ks_test::L({"a", "b"}), ks_test::L({"a", "n", "b"}),
         ks_test::L({"--- ", "+++ ", "@@ -1,2 +1,3 @@", " a", "+n", " b"})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ksUnifiedDiff(c.old_lines, c.new_lines), c.expected) << c.name;
}

TEST(KsUnifiedDiff, NamesAndContext) {
    KsUnifiedDiffOptions options;
    options.from_file = QStringLiteral("a/f");
    options.to_file = QStringLiteral("b/f");
    options.context = 0;
    EXPECT_EQ(ksUnifiedDiff(ks_test::L({"a", "b", "c"}), ks_test::L({"a", "c"}), options),
              ks_test::L({"--- a/f", "+++ b/f", "@@ -2 +1,0 @@", "-b"}));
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
         ks_test::L({"--- ", "+++ ", "@@ -1,2 +1,2 @@", " a", "-b", "\\ No newline at end of file", "+b"})},
        {"line end removed", "a\nb\n", "a\nb",
         ks_test::L({"--- ", "+++ ", "@@ -1,2 +1,2 @@", " a", "-b", "+b", "\\ No newline at end of file"})},
        {"both without, last line changed", "a\nb", "a\nc",
         ks_test::L({"--- ", "+++ ", "@@ -1,2 +1,2 @@", " a", "-b", "\\ No newline at end of file", "+c",
                     "\\ No newline at end of file"})},
        {"both without, last line as context", "a\nb", "x\nb",
         ks_test::L({"--- ", "+++ ", "@@ -1,2 +1,2 @@", "-a", "+x", " b", "\\ No newline at end of file"})},
        {"both without, equal", "a\nb", "a\nb", {}},
        {"empty against an open line", "", "a",
         ks_test::L({"--- ", "+++ ", "@@ -0,0 +1 @@", "+a", "\\ No newline at end of file"})},
        {"open line far from the change", "x\n1\n2\n3\n4\n5\nz", "y\n1\n2\n3\n4\n5\nz",
         ks_test::L({"--- ", "+++ ", "@@ -1,4 +1,4 @@", "-x", "+y", " 1", " 2", " 3"})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ksUnifiedDiffTexts(QString::fromUtf8(c.old_text), QString::fromUtf8(c.new_text)), c.expected)
            << c.name;
}

}  // namespace
